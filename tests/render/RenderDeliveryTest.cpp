// What the delivery options make of a render: the output's rate with its length kept and
// the ceiling held there, dither that is the same on every run, presets and what overrides
// them, measuring without writing, and what the picture and report say about it.
#include "PlotData.h"
#include "ChainGain.h"
#include "CommandLine.h"
#include "FileRender.h"
#include "RenderCaption.h"
#include "RenderJob.h"
#include "RenderPlot.h"
#include "RenderReport.h"
#include "RenderTestSupport.h"
#include "TargetSearch.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace RenderTest;

// The converter sits before the ceiling stage: the ceiling holds on the file at the rate
// delivered (where new inter-sample peaks would otherwise appear), the length in time is
// kept to the sample, and a target is met as measured at that rate.
TEST (RenderDelivery, RateConversionKeepsTheLengthTheCeilingAndTheTarget)
{
    TempDir tmp;
    struct Case { double from; int to; int frames; std::vector<std::string> more; };
    const Case cases[] = {
        { 96000.0, 44100, 96000 * 3 + 7, { "--level", "1" } },
        { 44100.0, 48000, 44100 * 3 + 1, { "--level", "1", "--bits", "16" } },
        { 48000.0, 8000, 48000 * 2 + 5, { "--level", "1" } },
        { 96000.0, 48000, 96000 * 4, { "--target-lufs", "-12" } },
    };
    for (const auto& c : cases)
    {
        const auto in = "in" + std::to_string ((int) c.from) + ".wav";
        const auto out = "out" + std::to_string (c.to) + ".wav";
        SCOPED_TRACE (in + " -> " + out);
        auto signal = makeSignal (2, c.frames, c.from, 5);
        signal.applyGain (1.8f);  // into the ceiling at any Level
        writeAudio (tmp.file (in), signal, c.from, 24);

        std::vector<std::string> args { in, "--rate", std::to_string (c.to), "--ceiling", "-1", "--json", "-q", "-o", out };
        args.insert (args.end(), c.more.begin(), c.more.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto written = readAudio (tmp.file (out));
        EXPECT_EQ (written.sampleRate, (double) c.to);
        EXPECT_EQ (written.buffer.getNumSamples(), (int) std::llround ((double) c.frames * c.to / c.from));
        const auto f = measureFile (tmp.file (out));
        EXPECT_LE (f.truePeakDbtp, -1.0 + 0.005);

        const auto v = parseJson (r.out);
        EXPECT_EQ ((double) v["sampleRate"], (double) c.to);
        EXPECT_EQ ((double) v["inputSampleRate"], c.from);
        EXPECT_EQ ((int) v["samples"], written.buffer.getNumSamples());
        if (v.hasProperty ("target"))
        {
            EXPECT_NEAR (f.integratedLufs, -12.0, 0.1);
        }
    }
}

// Dither is on by default where samples become 16-bit integers and only there; it is seeded
// per channel, so the same render gives the same bytes on every run and in a batch on
// several threads.
TEST (RenderDelivery, DitherIsWhereAskedAndTheSameBytesEveryTime)
{
    TempDir tmp;
    writeAudio (tmp.file ("a.wav"), makeSignal (2, 48000 * 2, 48000.0, 9), 48000.0, 32);
    ASSERT_TRUE (tmp.file ("a.wav").copyFileTo (tmp.file ("b.wav")));

    struct Case { std::vector<std::string> args; const char* dither; };
    const Case cases[] = {
        { { "--bits", "16" }, "tpdf" },
        { { "--bits", "24" }, "off" },
        { { "--bits", "32" }, "none" },
        { { "--bits", "16", "--dither", "off" }, "off" },
        { { "--bits", "24", "--dither", "tpdf" }, "tpdf" },
        { { "--bits", "16", "--dither", "shaped" }, "shaped" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[1] + " bits, " + c.dither);
        std::vector<std::string> args { "a.wav", "-q", "--json", "-o", "one.wav" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (parseJson (r.out)["dither"].toString(), juce::String (c.dither));

        args[4] = "two.wav";
        ASSERT_EQ (runRender (args, tmp.dir).exitCode, 0);
        EXPECT_TRUE (sameBytes (tmp.file ("one.wav"), tmp.file ("two.wav")));
    }

    // The shaping filter is made for 44.1 and 48 kHz: elsewhere a one-line refusal.
    const auto names = tmp.names();
    const auto refused = runRender ({ "a.wav", "-q", "--bits", "16", "--dither", "shaped", "--rate", "96000", "-o", "x.wav" }, tmp.dir);
    EXPECT_EQ (refused.exitCode, 1);
    ASSERT_EQ (refused.errLines().size(), 1u) << refused.err;
    EXPECT_NE (refused.err.find ("--dither shaped is made for 44100 and 48000 Hz outputs"), std::string::npos) << refused.err;
    EXPECT_EQ (tmp.names(), names);

    // Two files at once on two threads: each the same bytes as rendered alone.
    ASSERT_EQ (runRender ({ "a.wav", "-q", "--bits", "16", "--dither", "shaped", "-o", "alone.wav" }, tmp.dir).exitCode, 0);
    ASSERT_EQ (runRender ({ "a.wav", "b.wav", "-q", "--bits", "16", "--dither", "shaped", "--jobs", "2", "-O", "batch" }, tmp.dir).exitCode, 0);
    EXPECT_TRUE (sameBytes (tmp.file ("alone.wav"), tmp.file ("batch/a-velmor.wav")));
    EXPECT_TRUE (sameBytes (tmp.file ("alone.wav"), tmp.file ("batch/b-velmor.wav")));
}

// A preset fills in what its destination fixes; whatever the command line says explicitly
// wins, before or after it.
TEST (RenderDelivery, PresetsSetTheDestinationsValuesAndExplicitOptionsWin)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 44100 * 2, 44100.0, 4), 44100.0, 24);

    struct Case { std::vector<std::string> args; double target; double ceiling; int rate; int bits; };
    const Case cases[] = {
        { { "--preset", "streaming" }, -16.0, -1.0, 44100, 24 },
        { { "--preset", "podcast" }, -18.0, -1.0, 44100, 24 },
        { { "--preset", "broadcast-ebu" }, -23.0, -1.0, 48000, 24 },
        { { "--preset", "broadcast-atsc" }, -24.0, -2.0, 48000, 24 },
        { { "--preset", "cd" }, NAN, 0.0, 44100, 16 },
        { { "--target-lufs", "-20", "--preset", "broadcast-ebu", "--rate", "44100", "--bits", "16" }, -20.0, -1.0, 44100, 16 },
        { { "--preset", "broadcast-atsc", "--ceiling", "-3" }, -24.0, -3.0, 48000, 24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[1]);
        std::vector<std::string> args { "in.wav", "-q", "--json", "-o", "out.wav" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto v = parseJson (r.out);
        EXPECT_EQ ((int) v["sampleRate"], c.rate);
        EXPECT_EQ ((int) v["bitDepth"], c.bits);
        EXPECT_DOUBLE_EQ ((double) v["ceiling"]["dbtp"], c.ceiling);
        EXPECT_EQ (v.hasProperty ("target"), ! std::isnan (c.target));
        if (! std::isnan (c.target))
        {
            EXPECT_DOUBLE_EQ ((double) v["target"]["lufs"], c.target);
        }
        EXPECT_EQ (readAudio (tmp.file ("out.wav")).sampleRate, (double) c.rate);
    }

    // A preset without a target keeps the sound as it is under its ceiling: no Level asked
    // for, so the chain is left out (the default Level would drive it 9 dB); a Level given runs it.
    const double input = measureFile (tmp.file ("in.wav")).integratedLufs;
    auto r = runRender ({ "in.wav", "-q", "--json", "-o", "kept.wav", "--preset", "cd" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_FALSE ((bool) parseJson (r.out)["settings"]["maximised"]);
    EXPECT_NEAR (measureFile (tmp.file ("kept.wav")).integratedLufs, input, 0.1);
    r = runRender ({ "in.wav", "-q", "--json", "-o", "driven.wav", "--preset", "cd", "--level", "0.5" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE ((bool) parseJson (r.out)["settings"]["maximised"]);
    EXPECT_GT (measureFile (tmp.file ("driven.wav")).integratedLufs, input + 3.0);
}

// --measure reports each input and writes nothing; a bad file among good ones gets its
// error and the others are still measured.
TEST (RenderDelivery, MeasureReportsEachInputAndWritesNothing)
{
    TempDir tmp;
    writeAudio (tmp.file ("a.wav"), makeSignal (2, 48000 * 5, 48000.0, 2), 48000.0, 24);
    writeAudio (tmp.file ("b.flac"), makeSignal (1, 44100 * 4, 44100.0, 3), 44100.0, 16);
    tmp.file ("bad.wav").replaceWithText ("RIFF, but not a sound");
    const auto before = tmp.names();

    const auto r = runRender ({ "--measure", "--json", "a.wav", "bad.wav", "b.flac" }, tmp.dir);
    EXPECT_EQ (r.exitCode, 1);
    ASSERT_EQ (r.errLines().size(), 1u) << r.err;
    EXPECT_NE (r.err.find ("bad.wav"), std::string::npos);
    const auto v = parseJson (r.out);
    ASSERT_EQ (v.size(), 3);
    for (int i : { 0, 2 })
    {
        const auto f = measureFile (tmp.file (v[i]["input"].toString()));
        EXPECT_NEAR ((double) v[i]["integratedLufs"], f.integratedLufs, 0.02);
        EXPECT_NEAR ((double) v[i]["samplePeakDbfs"], f.samplePeakDbfs, 0.01);
        EXPECT_NEAR ((double) v[i]["truePeakDbtp"], f.truePeakDbtp, 0.01);
        // Short-term and momentary windows are parts of the programme: never quieter at
        // their loudest than the whole, and the shorter window reads at least as high.
        EXPECT_GE ((double) v[i]["maxShortTermLufs"], f.integratedLufs);
        EXPECT_GE ((double) v[i]["maxMomentaryLufs"], (double) v[i]["maxShortTermLufs"]);
    }
    EXPECT_TRUE (v[1].hasProperty ("error"));
    EXPECT_EQ (tmp.names(), before);

    const auto text = runRender ({ "--measure", "b.flac" }, tmp.dir);
    ASSERT_EQ (text.exitCode, 0) << text.err;
    for (const char* line : { "integrated loudness", "loudness range", "sample peak", "true peak",
                              "max short-term loudness", "max momentary loudness", "44100 Hz, mono" })
        EXPECT_NE (text.out.find (line), std::string::npos) << line;
    EXPECT_EQ (tmp.names(), before);
}

namespace
{
// A float WAV of `channels` channels, WAVE_FORMAT_EXTENSIBLE with `mask` when it is not 0.
void writeMultichannelWav (const juce::File& file, const juce::AudioBuffer<float>& b, int mask)
{
    const int channels = b.getNumChannels(), frames = b.getNumSamples();
    const auto bytes = (juce::uint32) (frames * channels * 4);
    const int fmtSize = mask != 0 ? 40 : 16;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (juce::uint32) (20 + (juce::uint32) fmtSize + bytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (fmtSize);
    out.writeShort ((short) (mask != 0 ? 0xFFFE : 3));
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * 4 * channels);
    out.writeShort ((short) (4 * channels));
    out.writeShort (32);
    if (mask != 0)
    {
        static const unsigned char floatGuid[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
        out.writeShort (22);
        out.writeShort (32);
        out.writeInt (mask);
        out.write (floatGuid, 16);
    }
    out.write ("data", 4);
    out.writeInt ((int) bytes);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeFloat (b.getSample (ch, i));
    file.replaceWithData (out.getData(), out.getDataSize());
}

// ffmpeg's integrated loudness and true peak of a file, at full precision.
bool ffmpegLoudness (const TempDir& tmp, const std::string& name, double& lufs, double& truePeakDb)
{
    const auto r = run ("/usr/bin/ffmpeg", { "-hide_banner", "-nostats", "-i", name, "-af",
                                             "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-", "-f", "null", "-" },
                        tmp.dir);
    if (r.exitCode != 0)
        return false;
    double peak = 0.0;
    bool any = false;
    juce::StringArray lines;
    lines.addLines (juce::String (r.out));
    for (const auto& line : lines)
    {
        if (line.startsWith ("lavfi.r128.I="))
        {
            lufs = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
            any = true;
        }
        else if (line.startsWith ("lavfi.r128.true_peaks_ch"))
            peak = std::max (peak, line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
    }
    truePeakDb = 20.0 * std::log10 (peak);
    return any;
}
} // namespace

// --measure reads any number of channels, each weighed by the speaker it feeds as BS.1770 has
// it (the LFE left out, the surrounds +1.5 dB): the WAV's channel mask says which, else the
// layout other readers take for the count (L R C LFE Ls Rs for six), FLAC's own order for a
// FLAC. Each channel at its own level, the LFE loudest, so a wrong weight shows. Rendering
// them stays refused: the maximiser is mono and stereo.
TEST (RenderDelivery, MeasureWeighsSurroundChannelsAsFfmpegDoes)
{
    struct Case
    {
        const char* name;
        int channels;
        int mask;    // 0: none
        bool flac;   // encoded from the WAV by ffmpeg
    };
    const Case cases[] = {
        { "5.1 masked", 6, 0x3F, false },
        { "5.1(side) masked", 6, 0x60F, false },
        { "6.0 masked (no LFE)", 6, 0x707, false },
        { "6 channels, no mask", 6, 0, false },
        { "7.1 masked", 8, 0x63F, false },
        { "8 channels, no mask", 8, 0, false },
        { "3.0 masked", 3, 0x7, false },
        { "3 channels, no mask", 3, 0, false },
        { "5.1 FLAC", 6, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        auto signal = makeSignal (c.channels, 48000 * 6, 48000.0, 7);
        for (int ch = 0; ch < c.channels; ++ch)
            signal.applyGain (ch, 0, signal.getNumSamples(), ch == 3 ? 1.0f : 0.2f + 0.1f * (float) ch);
        writeMultichannelWav (tmp.file ("mc.wav"), signal, c.mask);
        std::string name = "mc.wav";
        if (c.flac)
        {
            ASSERT_EQ (run ("/usr/bin/ffmpeg", { "-v", "error", "-i", "mc.wav", "-c:a", "flac", "-sample_fmt", "s32", "mc.flac" },
                            tmp.dir).exitCode, 0);
            name = "mc.flac";
        }
        double lufs = 0.0, truePeak = 0.0;
        ASSERT_TRUE (ffmpegLoudness (tmp, name, lufs, truePeak));

        const auto r = runRender ({ "--measure", "--json", name }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto v = parseJson (r.out);
        EXPECT_EQ ((int) v["channels"], c.channels);
        EXPECT_NEAR ((double) v["integratedLufs"], lufs, 0.1);
        EXPECT_NEAR ((double) v["truePeakDbtp"], truePeak, 0.1);

        const auto text = runRender ({ "--measure", name }, tmp.dir);
        EXPECT_NE (text.out.find (std::to_string (c.channels) + " channels"), std::string::npos) << text.out;

        const auto render = runRender ({ name, "-o", "out.wav" }, tmp.dir);
        EXPECT_EQ (render.exitCode, 1);
        EXPECT_NE (render.err.find ("channels; the maximiser renders mono and stereo only"), std::string::npos) << render.err;
        EXPECT_FALSE (tmp.file ("out.wav").exists());
    }
}

// The picture and report say what was delivered and what was done: a turned-down render
// shows its gain (not "Level 0.000 (drive +0.0 dB)"), and rate, dither and format are named.
TEST (RenderDelivery, CaptionAndReportNameGainRateDitherAndFormat)
{
    RenderOptions o;
    o.hasTarget = true;
    o.targetLufs = -23.0;
    o.hasCeiling = true;
    o.ceilingDb = -1.0;
    o.bitDepth = 16;
    RenderOutcome r;
    r.inputName = "loud.wav";
    r.outputPath = "/tmp/loud-velmor.wav";
    r.outputFormat = "wav";
    r.bitDepth = 16;
    r.sampleRate = 44100.0;
    r.inputRate = 96000.0;
    r.dither = "tpdf";
    r.numChannels = 2;
    r.numSamples = 44100;
    r.chainRun = false;
    r.way = "down";
    r.gainDb = -15.0;
    r.hasCeiling = true;
    r.ceilingDb = -1.0;
    r.stageCeilingDb = -1.0;

    const auto c = plotCaption (o, r);
    EXPECT_NE (c.settings.find ("chain not run: gain -15.00 dB"), std::string::npos) << c.settings;
    EXPECT_EQ (c.settings.find ("Level 0.000"), std::string::npos) << c.settings;
    EXPECT_NE (c.settings.find ("stage's final -1.00"), std::string::npos) << c.settings;
    EXPECT_NE (c.title.find ("WAV 16-bit, 44100 Hz from 96000 Hz, TPDF dither"), std::string::npos) << c.title;

    const auto text = formatTextReport (o, r);
    EXPECT_NE (text.find ("(96000 Hz, stereo"), std::string::npos) << text;
    EXPECT_NE (text.find ("(WAV 16-bit, 44100 Hz (converted from 96000 Hz), TPDF dither)"), std::string::npos) << text;
    EXPECT_NE (text.find ("turned down by 15.00 dB"), std::string::npos) << text;
    EXPECT_NE (text.find ("the stage's final ceiling -1.00 dBTP"), std::string::npos) << text;
}

// The picture's columns cover the same time on both sides when the output has another rate:
// every column from 3 s on (where short-term loudness is defined) has a reading on both
// sides, none before, and the stage's marks land in the column of their time.
TEST (RenderDelivery, PictureColumnsLineUpAcrossRates)
{
    const double inRate = 48000.0, outRate = 44100.0;
    const int64_t inFrames = 48000 * 12;  // where column ends once fell between the two roundings
    const int64_t outFrames = std::llround ((double) inFrames * outRate / inRate);
    PlotData plot (inFrames, inRate, outRate);

    auto feed = [&] (double rate, int64_t frames, bool after)
    {
        LoudnessMeter meter (1, rate, LoudnessMeter::TruePeak::skipped);
        std::vector<float> x (8192);
        for (int64_t pos = 0; pos < frames;)
        {
            const int n = (int) std::min<int64_t> (8192, frames - pos);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = (float) (0.3 * std::sin (2.0 * 3.14159265358979 * 440.0 * (double) (pos + i) / rate));
            const float* ch[] = { x.data() };
            if (after)
                plot.addAfter (ch, 1, n, meter);
            else
                plot.addBefore (ch, 1, n, meter);
            pos += n;
        }
    };
    feed (inRate, inFrames, false);
    feed (outRate, outFrames, true);

    // A dip of the stage's gain at 7 s of the output.
    std::vector<float> gains ((size_t) outFrames, 1.0f);
    gains[(size_t) (7.0 * outRate)] = 0.5f;
    plot.addStage (gains.data(), nullptr, (int) outFrames);

    const auto& cols = plot.columns();
    const double perColumn = plot.secondsPerColumn();
    for (size_t c = 0; c < cols.size(); ++c)
    {
        SCOPED_TRACE (c);
        const double end = std::min ((double) (c + 1) * perColumn, (double) inFrames / inRate);
        const bool defined = end >= 3.0 + perColumn;  // well past 3 s on both sides' rounding
        if (defined)
        {
            EXPECT_GT (cols[c].shortTermBefore, -999.0f);
            EXPECT_GT (cols[c].shortTermAfter, -999.0f);
        }
        else if (end < 3.0 - perColumn)
        {
            EXPECT_EQ (cols[c].shortTermBefore, -1000.0f);
            EXPECT_EQ (cols[c].shortTermAfter, -1000.0f);
        }
        const bool dip = c == (size_t) (7.0 / perColumn);
        EXPECT_EQ (cols[c].gain, dip ? 0.5f : 1.0f);
    }
}

// The render of the settings a search found starts from the last try's signal into the
// ceiling stage instead of running the chain again: it must be the very file the chain
// makes at those settings, with and without a rate conversion.
TEST (RenderDelivery, TargetRenderIsTheChainsRenderAtTheSettingsFound)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 44100 * 3, 44100.0, 9), 44100.0, 24);
    const std::vector<std::vector<std::string>> variants { { "--bits", "32" }, { "--rate", "48000" } };
    for (const auto& more : variants)
    {
        SCOPED_TRACE (more.front());
        auto options = [&] (const std::string& output)
        {
            std::vector<std::string> args { tmp.path ("in.wav"), "--target-lufs", "-12", "--ceiling", "-1", "-q", "-o", tmp.path (output) };
            args.insert (args.end(), more.begin(), more.end());
            auto parsed = parseRenderOptions (args);
            EXPECT_EQ (parsed.error, "");
            return parsed.options;
        };

        RenderJob searched (options ("searched.wav"));
        ASSERT_EQ (searched.open(), "");
        RenderOutcome found;
        RenderAttempt kept;
        ASSERT_EQ (renderToTarget (searched, found, kept), "");
        ASSERT_EQ (searched.keep (kept, found), "");

        RenderJob direct (options ("direct.wav"));
        ASSERT_EQ (direct.open(), "");
        ASSERT_EQ (direct.decodeInput(), "");
        RenderAttempt again;
        again.gainDb = kept.gainDb;
        again.chain = kept.chain;
        ASSERT_EQ (direct.attempt (kept.level, RenderJob::Pass::only, "rendering", again), "");
        RenderOutcome rendered;
        ASSERT_EQ (direct.keep (again, rendered), "");

        EXPECT_TRUE (sameBytes (tmp.file ("searched.wav"), tmp.file ("direct.wav")));
    }
}

// The chain's gain reduction is read against the gain it gives a quiet signal: that gain must
// be the chain's own, in every chain and with Monitor and Enable, or a picture would show
// reduction where there is none (or hide some).
TEST (RenderDelivery, ChainQuietGainIsWhatTheChainGivesAQuietSignal)
{
    struct Case { bool enable, turbo, safe, monitor; };
    const Case cases[] = { { true, false, false, false }, { true, false, true, false }, { true, true, false, false },
                           { true, true, true, false },   { true, false, true, true },  { true, true, false, true },
                           { false, true, true, false } };
    const double rate = 48000.0;
    const int frames = 48000, block = 512;
    for (const auto& c : cases)
        for (double level : { 0.5, 1.0 })
        {
            SCOPED_TRACE (juce::String::formatted ("enable %d turbo %d safe %d monitor %d level %.1f", c.enable, c.turbo, c.safe,
                                                   c.monitor, level).toStdString());
            VelmorAudioProcessor p;
            const auto& range = p.dbMain->getNormalisableRange();
            p.dbMain->setValueNotifyingHost (range.convertTo0to1 ((float) level));
            *p.dbEnable = c.enable;
            *p.dbTurbo = c.turbo;
            *p.dbSafe = c.safe;
            *p.dbMonitor = c.monitor;
            p.setRateAndBufferSizeDetails (rate, block);
            p.prepareToPlay (rate, block);
            // -70 dBFS: driven by 18 dB it stays below where any stage (or Turbo's saturation) acts.
            const auto sine = makeSine (2, frames, rate, 1000.0, std::pow (10.0, -70.0 / 20.0));
            juce::AudioBuffer<double> x (2, block);
            juce::MidiBuffer midi;
            double in = 0.0, out = 0.0;
            for (int pos = 0; pos < frames; pos += block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        x.setSample (ch, i, sine.getSample (ch, pos + i));
                p.processBlock (x, midi);
                if (pos >= frames / 2)  // past the filters' start
                    for (int i = 0; i < block; ++i)
                    {
                        in += (double) sine.getSample (0, pos + i) * sine.getSample (0, pos + i);
                        out += x.getSample (0, i) * x.getSample (0, i);
                    }
            }
            EXPECT_NEAR (10.0 * std::log10 (out / in), chainQuietGainDb (p.dbMain->get(), c.enable, c.turbo, c.safe, c.monitor), 0.05);
        }
}

// A strong drive shows as the chain's reduction of about the drive's size on the peaks (not
// as the ceiling stage's share of it), also where the render replays a search's try instead
// of running the chain; and each legend names only what its panel draws.
TEST (RenderDelivery, PictureShowsTheChainsReductionAndOnlyWhatItDraws)
{
    TempDir tmp;
    auto signal = makeSignal (2, 48000 * 6, 48000.0, 3);
    signal.applyGain (1.0f / signal.getMagnitude (0, signal.getNumSamples()));  // peaks at full scale
    writeAudio (tmp.file ("in.wav"), signal, 48000.0, 24);
    auto options = [&] (std::vector<std::string> more)
    {
        std::vector<std::string> args { tmp.path ("in.wav"), "-q", "-o", tmp.path ("out.wav"), "--plot", tmp.path ("p.png") };
        args.insert (args.end(), more.begin(), more.end());
        auto parsed = parseRenderOptions (args);
        EXPECT_EQ (parsed.error, "");
        return parsed.options;
    };
    auto chainReadings = [] (const PlotData& plot)
    {
        std::vector<float> db;
        for (const auto& c : plot.columns())
            if (c.chainMeasured)
                db.push_back (c.chainDb);
        std::sort (db.begin(), db.end());
        return db;
    };
    // A target render kept as the program keeps it.
    auto renderTarget = [] (const RenderOptions& o, RenderOutcome& out, RenderAttempt& kept)
    {
        RenderJob job (o);
        ASSERT_EQ (job.open(), "");
        ASSERT_EQ (renderToTarget (job, out, kept), "");
        ASSERT_EQ (job.keep (kept, out), "");
    };
    auto has = [] (const std::vector<std::string>& legend, const std::string& start)
    {
        return std::any_of (legend.begin(), legend.end(), [&] (const std::string& s) { return s.rfind (start, 0) == 0; });
    };

    {
        SCOPED_TRACE ("drive +14 dB, no ceiling stage");
        const auto o = options ({ "--drive-db", "14" });
        RenderJob job (o);
        ASSERT_EQ (job.open(), "");
        RenderAttempt a;
        ASSERT_EQ (job.attempt (o.level, RenderJob::Pass::only, "rendering", a), "");
        RenderOutcome out;
        ASSERT_EQ (job.keep (a, out), "");
        ASSERT_NE (a.plot, nullptr);
        const auto db = chainReadings (*a.plot);
        ASSERT_GT (db.size(), a.plot->columns().size() * 9 / 10);
        EXPECT_LT (db.front(), -12.0f);                // the loudest columns: about the drive
        EXPECT_GT (db.front(), -16.0f);
        EXPECT_LT (db[db.size() / 2], -6.0f);          // and much of it throughout
        const auto legends = renderPlotLegends (*a.plot, plotCaption (o, out));
        EXPECT_TRUE (has (legends[2], "maximiser chain, on its peaks (of its +14.0 dB)"));
        EXPECT_FALSE (has (legends[2], "ceiling stage"));
        EXPECT_FALSE (has (legends[0], "ceiling"));
        // The chain holds its output under full scale on the sample, not between samples.
        const bool over = std::any_of (a.plot->columns().begin(), a.plot->columns().end(),
                                       [] (const PlotData::Column& c) { return c.peak > 1.0f; });
        EXPECT_EQ (has (legends[0], "true peak over 0.0 dBTP"), over);
    }
    {
        SCOPED_TRACE ("a target under a ceiling: the render replays the last try");
        const auto o = options ({ "--target-lufs", "-9", "--ceiling", "-1" });
        RenderOutcome out;
        RenderAttempt kept;
        ASSERT_NO_FATAL_FAILURE (renderTarget (o, out, kept));
        ASSERT_NE (kept.plot, nullptr);
        const auto db = chainReadings (*kept.plot);
        ASSERT_FALSE (db.empty());
        EXPECT_LT (db.front(), -3.0f);
        const auto legends = renderPlotLegends (*kept.plot, plotCaption (o, out));
        EXPECT_TRUE (has (legends[2], "maximiser chain"));
        EXPECT_TRUE (has (legends[2], "ceiling stage"));
        EXPECT_TRUE (has (legends[0], "ceiling -1.0 dBTP"));
    }
    {
        SCOPED_TRACE ("turned down by a plain gain, far under the ceiling");
        const auto o = options ({ "--target-lufs", "-40", "--ceiling", "-1" });
        RenderOutcome out;
        RenderAttempt kept;
        ASSERT_NO_FATAL_FAILURE (renderTarget (o, out, kept));
        ASSERT_FALSE (out.chainRun);
        ASSERT_NE (kept.plot, nullptr);
        EXPECT_FALSE (kept.plot->hasChain());
        const auto legends = renderPlotLegends (*kept.plot, plotCaption (o, out));
        EXPECT_FALSE (has (legends[2], "maximiser chain"));
        EXPECT_FALSE (has (legends[0], "true peak over"));  // nothing went over, nothing is marked
        EXPECT_TRUE (has (legends[0], "ceiling -1.0 dBTP"));
    }
}

// A search of one pass says so; an album's track says which of how many it is, and its
// picture tells the album's target, the album and the track apart.
TEST (RenderDelivery, CaptionCountsPassesAndPlacesAnAlbumsTrack)
{
    RenderOptions o;
    o.hasTarget = true;
    o.targetLufs = -11.0;
    RenderOutcome r;
    r.inputName = "b.wav";
    r.outputPath = "/tmp/b-velmor.wav";
    r.outputFormat = "wav";
    r.bitDepth = 24;
    r.sampleRate = 48000.0;
    r.passes = 1;
    EXPECT_NE (plotCaption (o, r).settings.find ("(1 pass)"), std::string::npos) << plotCaption (o, r).settings;
    r.passes = 3;
    EXPECT_NE (plotCaption (o, r).settings.find ("(3 passes)"), std::string::npos);

    o.album = true;
    r.albumTrack = 2;
    r.albumTracks = 5;
    r.albumLufs = -11.02;
    r.after.integratedLufs = -12.4;
    const auto c = plotCaption (o, r);
    EXPECT_NE (c.title.find ("track 2 of 5 of the album"), std::string::npos) << c.title;
    PlotData plot (48000, 48000.0);
    const auto legend = renderPlotLegends (plot, c)[1];
    ASSERT_EQ (legend.size(), 4u);
    EXPECT_EQ (legend[2], "album target -11.0 LUFS (the 5 tracks together: -11.02)");
    EXPECT_EQ (legend[3], "track 2 of 5 alone -12.4 LUFS");
}
