// The loaded VST3 and the offline renderer run the same processor: for the same settings at
// the same block size their output must agree to the bit. (The render tests hold the LV2
// bundle under lv2file to the renderer the same way.)
#include <gtest/gtest.h>

#include "HostedBundle.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Two channels of a 55 Hz sine plus a 440 Hz sine that swells under a slow sin(3t). Each channel
// gets its own uniform noise of ±0.05. The right channel carries 0.8 of the left's music. The
// fixed seed 7 makes every run produce the same samples.
juce::AudioBuffer<float> testSignal (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::Random random (7);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / 48000.0;
        const auto music = 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t)
                           + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t) * std::sin (3.0 * t);
        b.setSample (0, i, (float) (music + 0.1 * (random.nextFloat() - 0.5f)));
        b.setSample (1, i, (float) (0.8 * music + 0.1 * (random.nextFloat() - 0.5f)));
    }
    return b;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // The old file is deleted first because a JUCE FileOutputStream writes onto the end of an
    // existing file instead of replacing it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // Passing true gives the reader ownership of the stream. If the file cannot be read, an empty
    // buffer comes back, and the sample-count assertion below then fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Compares each name cut to 100 characters and returns the first match, or nullptr when no
// parameter has that name.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}
} // namespace

TEST (Host, Vst3MatchesTheRenderer)
{
    struct Setting
    {
        float level;
        bool turbo, safe, monitor;
    };

    // Four settings between them turn each switch both on and off, at different levels.
    const Setting settings[] = { { 0.5f, false, false, false }, { 1.0f, true, false, false },
                                 { 0.8f, true, true, false }, { 0.35f, false, true, true } };

    const auto dir = juce::File::createTempFile ("velmor-host");
    dir.createDirectory();
    const auto input = dir.getChildFile ("in.wav");
    const int blockSize = 512;
    // 48300 samples make 94 full blocks of 512 and a last block of 172, so a short final block is
    // compared too.
    const auto signal = testSignal (48000 + 300); // not a whole number of blocks
    writeWav (input, signal);

    for (const auto& s : settings)
    {
        SCOPED_TRACE ("level " + std::to_string (s.level) + " turbo " + std::to_string (s.turbo) + " safe "
                      + std::to_string (s.safe) + " monitor " + std::to_string (s.monitor));

        const auto output = dir.getChildFile ("render.wav");
        juce::ChildProcess render;
        const juce::StringArray args { VELMOR_RENDER_PATH, input.getFullPathName(), "-o", output.getFullPathName(),
                                       "--level", juce::String (s.level), "--turbo", s.turbo ? "on" : "off",
                                       "--safe", s.safe ? "on" : "off", "--monitor", s.monitor ? "on" : "off",
                                       "--bits", "32", "--block", juce::String (blockSize), "-q" };
        ASSERT_TRUE (render.start (args));
        // This waits for the renderer to finish, and its text is printed if the exit code is not
        // zero.
        const auto renderText = render.readAllProcessOutput();
        ASSERT_EQ (render.getExitCode(), 0u) << renderText;
        const auto rendered = readWav (output);
        ASSERT_EQ (rendered.getNumSamples(), signal.getNumSamples());

        juce::String error;
        // A fresh instance for each setting keeps filter state from one run out of the next.
        auto instance = HostedBundle::load (HostedBundle::builtBundlePath(), 48000.0, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        // The values are in the normalised 0 to 1 range that setValueNotifyingHost takes, and they
        // are set before prepareToPlay.
        parameterNamed (*instance, "Level")->setValueNotifyingHost (s.level);
        parameterNamed (*instance, "Turbo")->setValueNotifyingHost (s.turbo ? 1.0f : 0.0f);
        parameterNamed (*instance, "Safe")->setValueNotifyingHost (s.safe ? 1.0f : 0.0f);
        parameterNamed (*instance, "Monitor")->setValueNotifyingHost (s.monitor ? 1.0f : 0.0f);
        instance->prepareToPlay (48000.0, blockSize);

        juce::MidiBuffer midi;
        float worst = 0.0f;
        // Each block is copied out of the signal and processed in place. It is then compared with
        // the rendered file at the same offset. worst keeps the largest absolute difference, so a
        // single check covers every sample.
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, signal, ch, start, n);
            instance->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    worst = std::max (worst, std::abs (block.getSample (ch, i) - rendered.getSample (ch, start + i)));
        }
        instance->releaseResources();
        // Exact equality: any difference at all fails the setting.
        EXPECT_EQ (worst, 0.0f);
    }

    dir.deleteRecursively();
}
