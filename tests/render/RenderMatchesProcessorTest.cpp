// The renderer is the processor and nothing else: its float output equals
// VelmorAudioProcessor run in-process on the same data with the same settings
// and block size.
#include "RenderTestSupport.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace RenderTest;

TEST (RenderMatchesProcessor, BitExactForEachSettingAndBlockSize)
{
    struct Case { Settings settings; int blockSize; };
    const std::vector<Case> cases {
        { { 0.5f,   true, false, false, false }, 512 },
        { { 1.0f,   true, true,  false, false }, 512 },
        { { 0.737f, true, true,  true,  false }, 100 },
        { { 0.25f,  true, false, true,  true  }, 4096 },
        { { 0.9f,   true, false, false, true  }, 1 },
        { { 0.6f,   false, true, false, false }, 333 },
    };

    for (int channels : { 1, 2 })
    {
        const double rate = channels == 1 ? 44100.0 : 48000.0;
        const auto signal = makeSignal (channels, channels == 1 ? 9000 : 30000, rate, 7);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("channels " + std::to_string (channels) + ", level " + std::to_string (c.settings.level)
                          + ", block " + std::to_string (c.blockSize));
            TempDir tmp;
            writeAudio (tmp.file ("in.wav"), signal, rate, 32);

            auto args = settingsArgs (c.settings);
            args.insert (args.end(), { "in.wav", "-o", "out.wav", "--bits", "32", "-q", "--block", std::to_string (c.blockSize) });
            const auto r = runRender (args, tmp.dir);
            ASSERT_EQ (r.exitCode, 0) << r.err;

            const auto rendered = readAudio (tmp.file ("out.wav")).buffer;
            const auto expected = processInProcess (signal, rate, c.settings, c.blockSize);
            EXPECT_EQ (maxDifference (rendered, expected), 0.0f);

            // And it really was processed whenever Enable is on.
            if (c.settings.enable)
            {
                EXPECT_GT (maxDifference (rendered, signal), 1.0e-3f);
            }
        }
    }
}

// --drive-db is the same control as --level, scaled by 18.
TEST (RenderMatchesProcessor, DriveDbIsLevelTimesEighteen)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 20000, 48000.0), 48000.0, 32);
    ASSERT_EQ (runRender ({ "in.wav", "-q", "--bits", "32", "-o", "a.wav", "--drive-db", "13.5" }, tmp.dir).exitCode, 0);
    ASSERT_EQ (runRender ({ "in.wav", "-q", "--bits", "32", "-o", "b.wav", "--level", "0.75" }, tmp.dir).exitCode, 0);
    EXPECT_TRUE (tmp.file ("a.wav").hasIdenticalContentTo (tmp.file ("b.wav")));
}

// A 24-bit output without dither is the nearest step of the signal in doubles, rounded once:
// the processor's own double output, and a 64-bit float input as it is (--enable off). Through a
// float on the way, a quarter of the samples near full scale would land a step off.
TEST (RenderMatchesProcessor, TwentyFourBitsAreTheNearestStepOfTheDoubleSignal)
{
    const double rate = 48000.0, scale = 8388608.0;
    const int frames = 24000, blockSize = 512;
    auto nearestStep = [scale] (double v) { return std::clamp (std::nearbyint (v * scale), -scale, scale - 1.0) / scale; };
    auto wrongSamples = [&] (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<double>& exact)
    {
        int wrong = rendered.getNumSamples() == exact.getNumSamples() ? 0 : -1;
        for (int ch = 0; ch < exact.getNumChannels() && wrong >= 0; ++ch)
            for (int i = 0; i < exact.getNumSamples(); ++i)
                wrong += (double) rendered.getSample (ch, i) != nearestStep (exact.getSample (ch, i));
        return wrong;
    };

    // The chain: the processor run here on doubles, as the renderer runs it.
    {
        TempDir tmp;
        const auto signal = makeSignal (2, frames, rate, 3);
        writeAudio (tmp.file ("in.wav"), signal, rate, 32);
        const Settings settings { 0.8f, true, false, false, false };
        auto args = settingsArgs (settings);
        args.insert (args.end(), { "in.wav", "-o", "out.wav", "--bits", "24", "--dither", "off", "-q", "--block", std::to_string (blockSize) });
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        VelmorAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        p.setBusesLayout (layout);
        p.dbMain->setValueNotifyingHost (settings.level);
        p.setRateAndBufferSizeDetails (rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<double> exact (2, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                exact.setSample (ch, i, signal.getSample (ch, i));
        juce::MidiBuffer midi;
        for (int pos = 0; pos < frames; pos += blockSize)
        {
            juce::AudioBuffer<double> view (exact.getArrayOfWritePointers(), 2, pos, std::min (blockSize, frames - pos));
            p.processBlock (view, midi);
        }
        EXPECT_EQ (wrongSamples (readAudio (tmp.file ("out.wav")).buffer, exact), 0);
    }

    // A 64-bit float input near full scale, rendered as it is.
    {
        TempDir tmp;
        juce::AudioBuffer<double> exact (1, frames);
        std::vector<double> samples ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            exact.setSample (0, i, samples[(size_t) i] = 0.89 * std::sin (2.0 * 3.14159265358979323846 * 997.0 * i / rate));
        SF_INFO info {};
        info.samplerate = (int) rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
        SNDFILE* f = sf_open (tmp.file ("in.wav").getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (f, nullptr);
        ASSERT_EQ (sf_writef_double (f, samples.data(), frames), frames);
        sf_close (f);
        const auto r = runRender ({ "in.wav", "-o", "out.wav", "--enable", "off", "--bits", "24", "--dither", "off", "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (wrongSamples (readAudio (tmp.file ("out.wav")).buffer, exact), 0);
    }
}
