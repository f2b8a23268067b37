// What the delivery options make of a render: the output's rate with its length kept and
// the ceiling held there, dither that is the same on every run, presets and what overrides
// them, measuring without writing, and what the picture and report say about it.
#include "PlotData.h"
#include "RenderJob.h"
#include "RenderPlot.h"
#include "RenderReport.h"
#include "RenderTestSupport.h"
#include "TargetSearch.h"

#include <gtest/gtest.h>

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
