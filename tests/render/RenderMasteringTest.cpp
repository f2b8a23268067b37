// Mastering to a target with velmor-render: the Level search, the ceiling stage
// as seen in the written files, batches (interrupted too), albums and the picture.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RenderTest;

namespace
{
int temporaries (const TempDir& tmp)
{
    int count = 0;
    for (const auto& name : tmp.names())
        count += name.rfind (".velmor-", 0) == 0 ? 1 : 0;
    return count;
}
} // namespace

TEST (RenderMastering, SearchHitsTheTargetOnTheWrittenFile)
{
    TempDir tmp;
    auto quiet = makeSignal (1, 44100 * 8, 44100.0, 3);
    quiet.applyGain (0.5f);
    writeAudio (tmp.file ("mono44.wav"), quiet, 44100.0, 24);

    struct Case { std::vector<std::string> args; const char* output; double target; bool ceiling; };
    const Case cases[] = {
        { { "--target-lufs", "-14", "--ceiling", "-1", "-o", "demo.wav" }, "demo.wav", -14.0, true },
        { { "mono44.wav", "--target-lufs", "-11.5", "--turbo", "on", "-o", "mono.flac", "--bits", "16" }, "mono.flac", -11.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        auto args = c.args;
        args.push_back ("--json");
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        // Measured here, on the file as written.
        const auto written = measureFile (tmp.file (c.output));
        EXPECT_NEAR (written.integratedLufs, c.target, 0.1);
        if (c.ceiling)
        {
            EXPECT_LE (written.truePeakDbtp, -1.0 + 0.005);
        }

        const auto v = parseJson (r.out);
        const auto target = v["target"];
        const int passes = (int) target["passes"];
        EXPECT_GE (passes, 2);
        EXPECT_LE (passes, 6) << "the search should aim, not bisect";
        EXPECT_EQ (target["trials"].size(), passes);
        EXPECT_DOUBLE_EQ ((double) target["levelFound"], (double) v["settings"]["level"]);
        // The file written is the try closest to the target, and what it measured then is what it
        // is, within what the render's full ceiling stage takes beyond the tries' quick one (energy
        // at 0.93-0.98 of Nyquist, which only the full detector reads in full: 0.027 LU on the demo).
        int closest = 0;
        for (int i = 1; i < passes; ++i)
            if (std::fabs ((double) target["trials"][i]["integratedLufs"] - c.target)
                < std::fabs ((double) target["trials"][closest]["integratedLufs"] - c.target))
                closest = i;
        EXPECT_DOUBLE_EQ ((double) target["trials"][closest]["level"], (double) target["levelFound"]);
        EXPECT_NEAR ((double) target["trials"][closest]["integratedLufs"], written.integratedLufs, 0.03);
        // The tries skip the true-peak meter; the report's figure is the kept file's.
        EXPECT_NEAR ((double) v["after"]["truePeakDbtp"], written.truePeakDbtp, 0.005);

        // The search is shown on stderr, a line per trial.
        EXPECT_NE (r.err.find ("search: pass 1, Level"), std::string::npos) << r.err;
    }
}

// Every target is reached from either side of the file's own loudness: louder by the
// maximiser (past Level 1 by gain into the ceiling), quieter by a plain gain down.
TEST (RenderMastering, TargetsAboveAndBelowTheFilesOwnLoudness)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 48000 * 4, 48000.0), 48000.0, 24);
    const double own = measureFile (tmp.file ("in.wav")).integratedLufs;

    struct Case { double target; bool ceiling; const char* way; bool maximised; };
    const Case cases[] = {
        { -70.0, true, "down", false },
        { own - 6.0, true, "down", false },
        { own - 0.5, false, "down", false },
        { own + 3.0, true, "up", true },
        { -6.0, true, "up", true },      // past Level 1: gain into the ceiling
        { 0.0, false, "", false },       // past Level 1 without a ceiling: refused
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "target " << c.target << (c.ceiling ? " with ceiling" : ""));
        std::vector<std::string> args { "in.wav", "--target-lufs", juce::String (c.target, 2).toStdString(), "--json", "-q",
                                        "--bits", "32", "-o", "out.wav" };
        if (c.ceiling)
            for (const char* a : { "--ceiling", "-1" })
                args.push_back (a);
        tmp.file ("out.wav").deleteFile();
        const auto r = runRender (args, tmp.dir);
        if (std::string (c.way).empty())
        {
            EXPECT_EQ (r.exitCode, 1);
            EXPECT_NE (r.err.find ("out of reach: Level 0 to 1 gives "), std::string::npos) << r.err;
            EXPECT_NE (r.err.find ("--ceiling"), std::string::npos) << r.err;
            EXPECT_FALSE (tmp.file ("out.wav").exists());
            continue;
        }
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto written = measureFile (tmp.file ("out.wav"));
        EXPECT_NEAR (written.integratedLufs, c.target, 0.1);
        if (c.ceiling)
        {
            EXPECT_LE (written.truePeakDbtp, -1.0 + 0.05);
        }
        const auto v = parseJson (r.out);
        EXPECT_EQ (v["target"]["way"].toString(), juce::String (c.way));
        EXPECT_EQ ((bool) v["target"]["maximised"], c.maximised);
        // Each pass as it was run: a gain into the ceiling at Level 1, a plain gain at no Level.
        const auto trials = v["target"]["trials"];
        for (int i = 0; i < trials.size(); ++i)
        {
            SCOPED_TRACE (i);
            const bool maximised = trials[i]["maximised"];
            if (! maximised)
            {
                EXPECT_TRUE (trials[i]["level"].isVoid());
            }
            else if ((double) trials[i]["gainDb"] > 0.0)
            {
                EXPECT_EQ ((double) trials[i]["level"], 1.0);
            }
        }
        // Near -70 LUFS the gate drops the quietest blocks, which takes more than the gap.
        if (std::string (c.way) == "down" && c.target > -60.0)
        {
            EXPECT_NEAR ((double) v["target"]["gainDb"], c.target - own, 0.3);
        }
    }
}

// Steady signals have the same loudness in every 400 ms block. The search reads them as
// they are (a meter rounding each block to 0.1 LU read -22.95 or -23.05 and never -23), so
// every target is reached from either side, or refused with the range where the signal
// cannot get there (an impulse train is held by its peaks).
TEST (RenderMastering, SteadySignalsReachEveryTarget)
{
    TempDir tmp;
    const int n = 48000 * 3;
    const auto wave = [&] (const char* name, double amplitude, double (*shape) (int i))
    {
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, (float) (amplitude * shape (i)));
        writeAudio (tmp.file (name), b, 48000.0, 24);
    };
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    const auto sine = [] (int i) { return std::sin (twoPi * 1000.0 * i / 48000.0); };
    const auto square = [] (int i) { return (i / 24) % 2 == 0 ? 1.0 : -1.0; };
    const auto sawtooth = [] (int i) { return 2.0 * ((i % 218) / 218.0) - 1.0; };
    const auto impulses = [] (int i) { return i % 480 == 0 ? 1.0 : 0.0; };
    wave ("sine.wav", 0.707946, sine);          // -3 dBFS
    wave ("square.wav", 0.5, square);
    wave ("sawtooth.wav", 0.5, sawtooth);
    wave ("impulses.wav", 0.5, impulses);
    wave ("quiet-sine.wav", 0.04, sine);        // -28 dBFS: the Level search, not a gain down
    wave ("quiet-square.wav", 0.04, square);

    for (const char* input : { "sine.wav", "square.wav", "sawtooth.wav", "impulses.wav", "quiet-sine.wav", "quiet-square.wav" })
        for (const double target : { -24.0, -23.0, -20.0, -18.0, -12.0 })
        {
            SCOPED_TRACE (testing::Message() << input << " to " << target);
            tmp.file ("out.wav").deleteFile();
            const auto r = runRender ({ input, "--target-lufs", juce::String (target, 1).toStdString(), "--json", "-q",
                                        "-o", "out.wav" }, tmp.dir);
            if (std::string (input) == "impulses.wav" && target > -21.0)
            {
                EXPECT_EQ (r.exitCode, 1);
                EXPECT_NE (r.err.find ("out of reach: Level 0 to 1 gives"), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ (r.exitCode, 0) << r.err;
            const auto written = measureFile (tmp.file ("out.wav"));
            EXPECT_NEAR (written.integratedLufs, target, 0.05);
            const auto v = parseJson (r.out);
            EXPECT_NEAR ((double) v["after"]["integratedLufs"], written.integratedLufs, 0.006);
            EXPECT_LE ((int) v["target"]["passes"], 6);
        }
}

// A file already louder than the target, with peaks far over the ceiling: a plain gain
// through the ceiling loses more than the gap, but the maximiser under the same ceiling
// lifts the body of the signal. Every target some Level and gain give is reached.
TEST (RenderMastering, LoudInputTheCeilingHoldsDownIsMaximisedInstead)
{
    TempDir tmp;
    auto signal = makeSignal (2, 48000 * 3, 48000.0, 7);
    signal.applyGain (4.0f);  // peaks near +6 dBFS, kept by the float file
    writeAudio (tmp.file ("hot.wav"), signal, 48000.0, 32);
    const double own = measureFile (tmp.file ("hot.wav")).integratedLufs;

    // What a plain gain of 0 dB through the ceiling gives (Enable off passes the chain by).
    const auto plain = runRender ({ "hot.wav", "--enable", "off", "--ceiling", "-1", "--bits", "32", "--json", "-q",
                                    "-o", "plain.wav" }, tmp.dir);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    const double reach = parseJson (plain.out)["after"]["integratedLufs"];
    ASSERT_LT (reach, own - 0.4) << "the fixture needs a ceiling that takes more than the gap";

    for (const double target : { reach + 0.2, 0.5 * (reach + own) })
    {
        SCOPED_TRACE (target);
        tmp.file ("out.wav").deleteFile();
        const auto r = runRender ({ "hot.wav", "--target-lufs", juce::String (target, 2).toStdString(), "--ceiling", "-1",
                                    "--json", "-q", "--bits", "32", "-o", "out.wav" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto written = measureFile (tmp.file ("out.wav"));
        EXPECT_NEAR (written.integratedLufs, target, 0.1);
        EXPECT_LE (written.truePeakDbtp, -1.0 + 0.05);
        const auto v = parseJson (r.out)["target"];
        EXPECT_TRUE ((bool) v["maximised"]);
        EXPECT_TRUE (v["note"].toString().startsWith ("a plain gain through the ceiling gives at most ")) << v["note"].toString();
    }
}

TEST (RenderMastering, TurnDownIsAPlainGainAndSaysSo)
{
    TempDir tmp;
    writeAudio (tmp.file ("hot.wav"), makeSignal (2, 48000 * 3, 48000.0, 6), 48000.0, 32);
    const double own = measureFile (tmp.file ("hot.wav")).integratedLufs;

    const auto r = runRender ({ "hot.wav", "--target-lufs", juce::String (own - 10.0, 2).toStdString(), "--bits", "32",
                                "--level", "0.7", "--turbo", "on", "-o", "down.wav" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_NE (r.out.find ("turned down by "), std::string::npos) << r.out;
    EXPECT_NE (r.out.find ("no maximising"), std::string::npos) << r.out;
    // The chain's settings asked for are named, not dropped in silence.
    EXPECT_NE (r.out.find ("not used, as the chain did not run: --level 0.7, --turbo on\n"), std::string::npos) << r.out;
    // The chain did not run, so the settings line gives no Level as if it had.
    EXPECT_NE (r.out.find ("settings: chain not run"), std::string::npos) << r.out;
    EXPECT_EQ (r.out.find ("settings: level"), std::string::npos) << r.out;

    // No ceiling asked for: every sample is the input's times one gain.
    const auto in = readAudio (tmp.file ("hot.wav")), out = readAudio (tmp.file ("down.wav"));
    ASSERT_EQ (in.buffer.getNumSamples(), out.buffer.getNumSamples());
    const double gain = out.buffer.getSample (0, 1000) / in.buffer.getSample (0, 1000);
    EXPECT_NEAR (20.0 * std::log10 (gain), -10.0, 0.1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.buffer.getNumSamples(); i += 97)
            ASSERT_NEAR (out.buffer.getSample (ch, i), in.buffer.getSample (ch, i) * gain, 1e-6) << i;
}

// A gain down that the ceiling stage would leave alone is worked out from the input's own
// measurement: one pass, landing as a try would. Where the stage would act, or a converter
// comes between, the gain is tried first as before.
TEST (RenderMastering, TurnDownUnderTheCeilingNeedsNoTry)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 48000 * 6, 48000.0), 48000.0, 24);  // peaks near -6 dBFS
    auto hot = makeSignal (2, 48000 * 6, 48000.0);
    hot.applyGain (4.0f);  // peaks over 0 dBFS
    writeAudio (tmp.file ("hot.wav"), hot, 48000.0, 32);
    const double own = measureFile (tmp.file ("in.wav")).integratedLufs;
    const auto hotOwn = measureFile (tmp.file ("hot.wav"));
    // Turned down to peak half a dB over the ceiling: the stage takes a little, not the gap.
    const double hotTarget = hotOwn.integratedLufs - 0.5 - hotOwn.truePeakDbtp;

    struct Case { const char* input; double target; const char* output; std::vector<std::string> more; bool tried; };
    const Case cases[] = {
        { "in.wav", own - 4.0, "out.wav", {}, false },
        { "in.wav", own - 4.0, "out.mp3", {}, false },  // the codec's probe still runs, on the input turned down
        { "in.wav", own - 4.0, "out.wav", { "--rate", "44100" }, true },
        { "hot.wav", hotTarget, "out.wav", {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.input << " -> " << c.output << (c.more.empty() ? "" : " " + c.more[0]));
        std::vector<std::string> args { c.input, "--target-lufs", juce::String (c.target, 2).toStdString(), "--ceiling", "-1",
                                        "--json", "-o", c.output };
        args.insert (args.end(), c.more.begin(), c.more.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto v = parseJson (r.out);
        EXPECT_EQ (v["target"]["way"].toString(), juce::String ("down"));
        // A lossy output may search again for the decoded file's loudness: passes, not tries.
        if (std::string (c.output) != "out.mp3")
            EXPECT_EQ ((int) v["target"]["passes"] > 1, c.tried) << r.err;
        EXPECT_EQ (r.err.find ("from the input's own measurement") == std::string::npos, c.tried) << r.err;
        EXPECT_NEAR ((double) v["after"]["integratedLufs"], c.target, 0.05);
        if (std::string (c.output) == "out.wav")
        {
            EXPECT_NEAR (measureFile (tmp.file (c.output)).integratedLufs, c.target, 0.05);
        }
    }
}

TEST (RenderMastering, SearchIsDeterministicAndSilenceIsRefused)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 44100 * 3, 44100.0, 9), 44100.0, 24);
    for (const char* out : { "a.wav", "b.wav" })
    {
        const auto r = runRender ({ "in.wav", "--target-lufs", "-12", "--ceiling", "-1", "-q", "-o", out }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
    }
    EXPECT_TRUE (sameBytes (tmp.file ("a.wav"), tmp.file ("b.wav")));

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    writeAudio (tmp.file ("silence.wav"), silence, 48000.0, 24);
    const auto r = runRender ({ "silence.wav", "--target-lufs", "-14", "-q" }, tmp.dir);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_NE (r.err.find ("silent"), std::string::npos) << r.err;
}

TEST (RenderMastering, BelowTheCeilingTheOutputIsTheChainsOutput)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 48000 * 3, 48000.0), 48000.0, 24);

    const auto plain = runRender ({ "in.wav", "--level", "0.15", "-q", "--json", "--bits", "32", "-o", "plain.wav" }, tmp.dir);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_LT ((double) parseJson (plain.out)["after"]["truePeakDbtp"], -1.0) << "the chain alone must stay below the ceiling here";

    const std::vector<std::vector<std::string>> variants {
        { "--ceiling", "-0.5", "-o", "ceiling.wav" },
        { "--ceiling", "0", "--plot", "p.png", "-o", "plotted.wav" },
    };
    for (auto args : variants)
    {
        const auto output = args.back();
        SCOPED_TRACE (output);
        for (const char* a : { "in.wav", "--level", "0.15", "-q", "--bits", "32" })
            args.push_back (a);
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (sameBytes (tmp.file ("plain.wav"), tmp.file (juce::String (output))));
    }
}

TEST (RenderMastering, BatchGoesOnPastABadFile)
{
    TempDir tmp;
    writeAudio (tmp.file ("one.wav"), makeSignal (2, 48000 * 2, 48000.0, 1), 48000.0, 24);
    writeAudio (tmp.file ("three.flac"), makeSignal (1, 44100 * 2, 44100.0, 2), 44100.0, 16);
    tmp.file ("two.wav").replaceWithText ("RIFF but not really a wave file");
    tmp.file ("out").createDirectory();

    const auto r = runRender ({ "one.wav", "two.wav", "three.flac", "-O", "out", "--jobs", "2", "--json", "-q",
                                "--ceiling", "-1", "--plot", "out/p.png" }, tmp.dir);
    EXPECT_EQ (r.exitCode, 1);
    const auto v = parseJson (r.out);
    ASSERT_TRUE (v.isArray());
    ASSERT_EQ (v.size(), 3);

    EXPECT_EQ (v[0]["input"].toString(), "one.wav");
    EXPECT_EQ (v[0]["output"].toString(), tmp.file ("out/one-velmor.wav").getFullPathName());
    EXPECT_TRUE (v[1]["error"].toString().contains ("two.wav")) << v[1]["error"].toString();
    EXPECT_EQ (v[2]["output"].toString(), tmp.file ("out/three-velmor.wav").getFullPathName());
    EXPECT_EQ ((int) v[2]["channels"], 1);
    EXPECT_TRUE (tmp.file ("out/one-p.png").existsAsFile());
    EXPECT_TRUE (tmp.file ("out/three-p.png").existsAsFile());
    EXPECT_FALSE (tmp.file ("out/two-velmor.wav").exists());
    EXPECT_NE (r.err.find ("two.wav"), std::string::npos);

    // Each file of the batch is what it would be on its own.
    const auto single = runRender ({ "three.flac", "-q", "--ceiling", "-1", "-o", "three-alone.wav" }, tmp.dir);
    ASSERT_EQ (single.exitCode, 0) << single.err;
    EXPECT_TRUE (sameBytes (tmp.file ("three-alone.wav"), tmp.file ("out/three-velmor.wav")));

    // The text form ends with the summary table.
    const auto text = runRender ({ "one.wav", "two.wav", "-O", "out", "-q" }, tmp.dir);
    EXPECT_EQ (text.exitCode, 1);
    EXPECT_NE (text.out.find ("summary: 2 files, 1 rendered, 1 failed"), std::string::npos) << text.out;

    // All good: success.
    EXPECT_EQ (runRender ({ "one.wav", "three.flac", "-O", "out", "-q" }, tmp.dir).exitCode, 0);
}

TEST (RenderMastering, AlbumKeepsTheDifferencesBetweenTracks)
{
    TempDir tmp;
    auto loud = makeSignal (2, 48000 * 6, 48000.0, 4);
    auto soft = makeSignal (2, 48000 * 4, 48000.0, 5);
    soft.applyGain (0.35f);  // about 9 dB softer
    writeAudio (tmp.file ("loud.wav"), loud, 48000.0, 24);
    writeAudio (tmp.file ("soft.wav"), soft, 48000.0, 24);

    const auto r = runRender ({ "loud.wav", "soft.wav", "--album", "--target-lufs", "-16", "--ceiling", "-1", "--json", "-q" },
                              tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto v = parseJson (r.out)["tracks"];
    ASSERT_EQ (v.size(), 2);
    EXPECT_DOUBLE_EQ ((double) v[0]["settings"]["level"], (double) v[1]["settings"]["level"]);

    // Both written files gated together as one programme hit the target.
    const auto a = readAudio (tmp.file ("loud-velmor.wav")), b = readAudio (tmp.file ("soft-velmor.wav"));
    LoudnessMeter ma (2, 48000.0), mb (2, 48000.0);
    ma.add (a.buffer.getArrayOfReadPointers(), a.buffer.getNumSamples());
    mb.add (b.buffer.getArrayOfReadPointers(), b.buffer.getNumSamples());
    EXPECT_NEAR (LoudnessMeter::combinedIntegratedLufs ({ &ma, &mb }), -16.0, 0.1);

    // The soft track stays clearly softer (each on its own would be brought to -16).
    const double before = (double) v[0]["before"]["integratedLufs"] - (double) v[1]["before"]["integratedLufs"];
    const double after = ma.figures().integratedLufs - mb.figures().integratedLufs;
    EXPECT_GT (before, 8.0);
    EXPECT_GT (after, 0.6 * before) << "before " << before << " LU apart, after " << after;
}

TEST (RenderMastering, PlotHasItsSizeAndShowsTheRender)
{
    TempDir tmp;
    const auto r = runRender ({ "--level", "1", "--ceiling", "-1", "--plot", "demo.png", "-q", "-o", "demo.wav" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto image = juce::ImageFileFormat::loadFrom (tmp.file ("demo.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1400);
    EXPECT_EQ (image.getHeight(), 900);

    // Count the drawn colours: ink, the after envelope (blue), the marks of overs (red) and
    // the gain reduction (orange) must all be there.
    int dark = 0, blue = 0, red = 0, orange = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto c = image.getPixelAt (x, y);
            const int rr = c.getRed(), gg = c.getGreen(), bb = c.getBlue();
            dark += rr < 80 && gg < 80 && bb < 80;
            blue += bb > 150 && rr < 120;
            red += rr > 180 && gg < 80 && bb < 90;
            orange += rr > 180 && gg > 80 && gg < 140 && bb < 60;
        }
    EXPECT_GT (dark, 1000);     // text and frames
    EXPECT_GT (blue, 20000);    // a maximised waveform fills much of its panel
    EXPECT_GT (red, 50);
    EXPECT_GT (orange, 200);
}

// Short files keep several jobs drawing their pictures at the same moment: the text drawing
// behind them shares font state, and drawing from two threads at once corrupted the heap
// (crashes, aborts, a closed output descriptor) in about one batch in ten, so this catches a
// regression in a fair share of runs, not in every one.
TEST (RenderMastering, BatchDrawsItsPicturesOnSeveralThreads)
{
    TempDir tmp;
    std::vector<std::string> args { "--jobs", "4", "-O", "out", "-q", "--plot", "out/p.png" };
    for (int i = 0; i < 12; ++i)
    {
        const auto name = "t" + std::to_string (i) + ".wav";
        writeAudio (tmp.file (name), makeSignal (2, 48000 / 4, 48000.0, (unsigned) i + 1), 48000.0, 16);
        args.push_back (name);
    }
    tmp.file ("out").createDirectory();

    for (int round = 0; round < 2; ++round)
    {
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        for (int i = 0; i < 12; ++i)
        {
            const auto picture = juce::ImageFileFormat::loadFrom (tmp.file ("out/t" + juce::String (i) + "-p.png"));
            EXPECT_EQ (picture.getWidth(), 1400) << "t" << i;
        }
    }
}

// Interrupted while several files of a batch are being written: every temporary goes.
TEST (RenderMastering, InterruptedBatchLeavesNoTemporaries)
{
    TempDir tmp;
    writeAudio (tmp.file ("a.wav"), makeSignal (2, 48000 * 90, 48000.0), 48000.0, 16);
    ASSERT_TRUE (tmp.file ("a.wav").copyFileTo (tmp.file ("b.wav")));
    ASSERT_TRUE (tmp.file ("a.wav").copyFileTo (tmp.file ("c.wav")));

    const pid_t pid = startRenderInBackground ({ "-q", "a.wav", "b.wav", "c.wav", "--jobs", "3", "--ceiling", "-1",
                                                 "--target-lufs", "-12" },
                                               tmp.dir);
    ASSERT_GT (pid, 0);

    for (int waited = 0; waited < 2000 && temporaries (tmp) < 3; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (temporaries (tmp), 3) << "the batch never had three files under way";

    ::kill (pid, SIGINT);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGINT);
    EXPECT_EQ (temporaries (tmp), 0);
    EXPECT_FALSE (tmp.file ("a-velmor.wav").exists());
}
