// Albums: any target by the ways a file has, the album refused as a whole, gapless
// programmes cut at their boundaries, and runs of many tracks (descriptors, interruption).
#include "RenderTestSupport.h"
#include "mastering/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RenderTest;

namespace
{
int temporaries (const TempDir& tmp, const juce::String& sub = {})
{
    int count = 0;
    for (const auto& f : (sub.isEmpty() ? tmp.dir : tmp.file (sub)).findChildFiles (juce::File::findFiles, false, ".velmor-*"))
        count += f.exists() ? 1 : 0;
    return count;
}

juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, int from, int n)
{
    juce::AudioBuffer<float> s (b.getNumChannels(), n);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        s.copyFrom (ch, 0, b, ch, from, n);
    return s;
}

// Short tracks of different loudness: an album's worth for the runs of many tracks.
std::vector<std::string> writeShortTracks (const TempDir& tmp, int count)
{
    const auto source = makeSignal (2, 48000 / 2, 48000.0, 7);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        auto t = source;
        t.applyGain (0.2f + 0.6f * (float) (i % 5) / 4.0f);
        names.push_back ("s" + std::to_string (i) + ".wav");
        writeAudio (tmp.file (names.back()), t, 48000.0, 16);
    }
    return names;
}
} // namespace

// Every way a file reaches its target, for an album gated as one programme: the tracks keep
// their differences where the way is a plain gain, and the ceiling holds on every track.
TEST (RenderAlbum, ReachesAnyTargetByTheWaysOfAFile)
{
    TempDir tmp;
    auto loud = makeSignal (2, 48000 * 4, 48000.0, 4);
    auto soft = makeSignal (2, 48000 * 3, 48000.0, 5);
    soft.applyGain (0.3f);
    auto mono = makeSignal (1, 44100 * 2, 44100.0, 6);
    mono.applyGain (0.6f);
    writeAudio (tmp.file ("loud.wav"), loud, 48000.0, 24);
    writeAudio (tmp.file ("soft.wav"), soft, 48000.0, 24);
    writeAudio (tmp.file ("mono.flac"), mono, 44100.0, 16);
    const char* names[] = { "loud", "soft", "mono" };

    struct Case { double target; bool ceiling; const char* way; bool maximised; bool gainKeepsDifferences; };
    const Case cases[] = {
        { -45.0, false, "down", false, true },
        { -23.0, true, "down", false, true },
        { -12.0, true, "up", true, false },    // the Level search
        { -7.3, true, "up", true, false },     // Level 1 and gain into the ceiling
        { 0.0, false, nullptr, false, false }, // past Level 1 without a ceiling: refused
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "target " << c.target << (c.ceiling ? " with ceiling" : ""));
        tmp.file ("out").deleteRecursively();
        std::vector<std::string> args { "loud.wav", "soft.wav", "mono.flac", "--album", "--target-lufs",
                                        juce::String (c.target, 1).toStdString(), "-O", "out", "--json", "-q", "--bits", "32" };
        if (c.ceiling)
            for (const char* a : { "--ceiling", "-1" })
                args.push_back (a);
        const auto r = runRender (args, tmp.dir);
        const auto v = parseJson (r.out);
        if (c.way == nullptr)
        {
            EXPECT_EQ (r.exitCode, 1);
            EXPECT_NE (r.err.find ("out of reach"), std::string::npos) << r.err;
            EXPECT_FALSE ((bool) v["album"]["rendered"]);
            EXPECT_EQ (tmp.file ("out").findChildFiles (juce::File::findFiles, false).size(), 0);
            continue;
        }
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (v["album"]["way"].toString(), c.way);
        EXPECT_EQ ((bool) v["album"]["maximised"], c.maximised);

        std::vector<std::unique_ptr<LoudnessMeter>> meters;
        std::vector<const LoudnessMeter*> all;
        for (int i = 0; i < 3; ++i)
        {
            const auto a = readAudio (tmp.file ("out/" + juce::String (names[i]) + "-velmor.wav"));
            meters.push_back (std::make_unique<LoudnessMeter> (a.buffer.getNumChannels(), a.sampleRate));
            meters.back()->add (a.buffer.getArrayOfReadPointers(), a.buffer.getNumSamples());
            all.push_back (meters.back().get());
            const auto track = v["tracks"][i];
            EXPECT_EQ ((double) track["target"]["gainDb"], (double) v["album"]["gainDb"]);
            EXPECT_EQ ((double) track["settings"]["level"], (double) v["album"]["level"]);
            if (c.ceiling)
            {
                EXPECT_LE (meters.back()->figures().truePeakDbtp, -1.0 + 0.05) << names[i];
            }
        }
        EXPECT_NEAR (LoudnessMeter::combinedIntegratedLufs (all), c.target, 0.1);
        if (c.gainKeepsDifferences)
            for (int i = 1; i < 3; ++i)
            {
                const double before = (double) v["tracks"][0]["before"]["integratedLufs"] - (double) v["tracks"][i]["before"]["integratedLufs"];
                const double after = meters[0]->figures().integratedLufs - meters[(size_t) i]->figures().integratedLufs;
                EXPECT_NEAR (after, before, 0.02) << names[i];
            }

        // The report gives the spread between the loudest and quietest track, before and as
        // written: kept by a gain, narrowed by the chain (which limits the loud track more).
        double lowBefore = HUGE_VAL, highBefore = -HUGE_VAL, lowAfter = HUGE_VAL, highAfter = -HUGE_VAL;
        for (int i = 0; i < 3; ++i)
        {
            const double b = v["tracks"][i]["before"]["integratedLufs"], a = meters[(size_t) i]->figures().integratedLufs;
            lowBefore = std::min (lowBefore, b);
            highBefore = std::max (highBefore, b);
            lowAfter = std::min (lowAfter, a);
            highAfter = std::max (highAfter, a);
        }
        const double spreadBefore = v["album"]["loudnessSpreadBeforeLu"], spreadAfter = v["album"]["loudnessSpreadAfterLu"];
        EXPECT_NEAR (spreadBefore, highBefore - lowBefore, 0.02);
        EXPECT_NEAR (spreadAfter, highAfter - lowAfter, 0.02);
        if (c.maximised)
            EXPECT_LT (spreadAfter, spreadBefore - 0.3);
        else
            EXPECT_NEAR (spreadAfter, spreadBefore, 0.02);
        args.erase (std::find (args.begin(), args.end(), "--json"));
        const auto text = runRender (args, tmp.dir).out;
        char line[160];
        std::snprintf (line, sizeof (line), "loudness spread between tracks: %.1f LU before, %.1f LU after (%s)\n", spreadBefore,
                       spreadAfter, c.maximised ? "the maximiser limits louder tracks more" : "one gain keeps it");
        EXPECT_NE (text.find (line), std::string::npos) << text;
    }
}

// The settings depend on every track, so a track that cannot be read (or is refused) refuses
// the album before anything is rendered, naming the track; earlier outputs stay.
TEST (RenderAlbum, OneBadTrackRefusesTheAlbumBeforeRendering)
{
    TempDir tmp;
    writeAudio (tmp.file ("a.wav"), makeSignal (2, 48000 * 2, 48000.0, 1), 48000.0, 24);
    writeAudio (tmp.file ("c.wav"), makeSignal (2, 48000 * 2, 48000.0, 2), 48000.0, 24);
    tmp.file ("b.wav").replaceWithText ("RIFF but not really a wave file");
    std::vector<float> nan (2 * 48000, 0.1f);
    nan[4000] = std::nanf ("");
    writeFloatWav (tmp.file ("n.wav"), nan);
    tmp.file ("a-velmor.wav").replaceWithText ("earlier output");

    for (const char* bad : { "b.wav", "n.wav" })
        for (const char* gapless : { "", "--gapless" })
        {
            SCOPED_TRACE (std::string (bad) + " " + gapless);
            std::vector<std::string> args { "a.wav", bad, "c.wav", "--album", "--target-lufs", "-14", "-q" };
            if (*gapless != '\0')
                args.push_back (gapless);
            const auto r = runRender (args, tmp.dir);
            EXPECT_EQ (r.exitCode, 1);
            ASSERT_EQ (r.errLines().size(), 1u) << r.err;
            EXPECT_NE (r.err.find ("album is refused: " + std::string (bad)), std::string::npos) << r.err;
            EXPECT_EQ (tmp.file ("a-velmor.wav").loadFileAsString(), "earlier output");
            EXPECT_FALSE (tmp.file ("c-velmor.wav").exists());
            EXPECT_EQ (temporaries (tmp), 0);
        }
}

// A gapless album is one programme: its outputs joined are, sample for sample, the joined
// input rendered as one file, at fixed settings and at a target; boundaries fall inside the
// processor's blocks and one track is a single frame.
TEST (RenderAlbum, GaplessTracksJoinedAreTheJoinedInputRendered)
{
    TempDir tmp;
    const auto whole = makeSignal (2, 48000 * 9, 48000.0, 11);
    const int cuts[] = { 0, 48000 * 3 + 77, 48000 * 3 + 78, 48000 * 6 + 1001, whole.getNumSamples() };
    std::vector<std::string> tracks;
    for (int i = 0; i + 1 < 5; ++i)
    {
        tracks.push_back ("g" + std::to_string (i) + ".wav");
        writeAudio (tmp.file (tracks.back()), slice (whole, cuts[i], cuts[i + 1] - cuts[i]), 48000.0, 24);
    }
    writeAudio (tmp.file ("joined.wav"), whole, 48000.0, 24);

    const std::vector<std::vector<std::string>> settings {
        { "--level", "0.8", "--ceiling", "-1", "--bits", "32" },
        { "--target-lufs", "-11", "--ceiling", "-1", "--bits", "32" },
        { "--target-lufs", "-30", "--bits", "24" },
        { "--level", "0.6", "--turbo", "on", "--safe", "on", "--block", "100", "--bits", "16" },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (juce::StringArray ([&] { juce::StringArray a; for (auto& x : s) a.add (x); return a; }()).joinIntoString (" "));
        tmp.file ("out").deleteRecursively();
        auto args = tracks;
        for (const char* a : { "--gapless", "-O", "out", "-q", "--json" })
            args.push_back (a);
        args.insert (args.end(), s.begin(), s.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        // Each track's report counts its own samples.
        const auto reports = parseJson (r.out)["tracks"];
        ASSERT_EQ (reports.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ ((int) reports[i]["samples"], cuts[i + 1] - cuts[i]) << "track " << i;

        auto one = s;
        for (const char* a : { "joined.wav", "-o", "one.wav", "-q" })
            one.push_back (a);
        const auto single = runRender (one, tmp.dir);
        ASSERT_EQ (single.exitCode, 0) << single.err;

        const auto expected = readAudio (tmp.file ("one.wav")).buffer;
        int at = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto piece = readAudio (tmp.file ("out/g" + juce::String (i) + "-velmor.wav")).buffer;
            ASSERT_EQ (piece.getNumSamples(), cuts[i + 1] - cuts[i]) << "track " << i;
            EXPECT_EQ (maxDifference (piece, slice (expected, at, piece.getNumSamples())), 0.0f) << "track " << i;
            at += piece.getNumSamples();
        }
    }

    // One programme needs one rate and one channel layout.
    writeAudio (tmp.file ("other.wav"), makeSignal (2, 44100, 44100.0, 3), 44100.0, 24);
    writeAudio (tmp.file ("mono.wav"), makeSignal (1, 48000, 48000.0, 3), 48000.0, 24);
    for (const char* odd : { "other.wav", "mono.wav" })
    {
        const auto r = runRender ({ "g0.wav", odd, "--gapless", "-O", "out2", "-q" }, tmp.dir);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_NE (r.err.find ("--gapless needs every track at one rate and channel count"), std::string::npos) << r.err;
        EXPECT_FALSE (tmp.file ("out2/g0-velmor.wav").exists());
    }
}

// At another output rate (--rate, or Opus' 48 kHz from 44.1 kHz tracks) the programme is
// converted as one signal and cut where the converted inputs meet: each track's length is its
// converted boundaries' difference (each track's own length converted would round three times
// here and come out a frame long), the tracks add up to the converted programme, and a WAV
// album joined is the joined input rendered at that rate. The Opus outputs are read by ffmpeg.
TEST (RenderAlbum, GaplessAtAnotherRateCutsAtTheConvertedBoundaries)
{
    TempDir tmp;
    // 52 frames past whole seconds: 0.6 of a frame over at 48 kHz each time.
    const int lengths[] = { 44100 + 52, 2 * 44100 + 52, 44100 / 2 + 52 };
    const auto whole = makeSignal (2, lengths[0] + lengths[1] + lengths[2], 44100.0, 5);
    std::vector<std::string> tracks;
    std::vector<int64_t> converted;  // each track's length at 48 kHz
    for (int i = 0, at = 0; i < 3; at += lengths[i], ++i)
    {
        tracks.push_back ("t" + std::to_string (i) + ".wav");
        writeAudio (tmp.file (tracks.back()), slice (whole, at, lengths[i]), 44100.0, 24);
        const int64_t end = at + lengths[i];
        converted.push_back ((end * 48000 + 22050) / 44100 - (at * (int64_t) 48000 + 22050) / 44100);
    }
    writeAudio (tmp.file ("joined.wav"), whole, 44100.0, 24);
    const int64_t programme = ((int64_t) whole.getNumSamples() * 48000 + 22050) / 44100;
    ASSERT_EQ (converted[0] + converted[1] + converted[2], programme);

    struct Case
    {
        const char* format;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        { "wav", { "--rate", "48000", "--level", "0.8", "--ceiling", "-1", "--bits", "32" } },
        { "wav", { "--rate", "48000", "--target-lufs", "-14", "--ceiling", "-1", "--bits", "32" } },
        { "opus", { "--level", "0.8", "--ceiling", "-1" } },
        { "opus", { "--target-lufs", "-14", "--ceiling", "-1" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.format) + " " + c.args[0] + " " + c.args[1] + " " + c.args[2]);
        tmp.file ("out").deleteRecursively();
        auto args = tracks;
        for (const char* a : { "--gapless", "-O", "out", "-q", "--json", "--format" })
            args.push_back (a);
        args.push_back (c.format);
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto reports = parseJson (r.out)["tracks"];
        ASSERT_EQ (reports.size(), 3);

        const bool wav = std::string (c.format) == "wav";
        juce::AudioBuffer<float> expected;
        if (wav)
        {
            auto one = c.args;
            for (const char* a : { "joined.wav", "-o", "one.wav", "-q" })
                one.push_back (a);
            const auto single = runRender (one, tmp.dir);
            ASSERT_EQ (single.exitCode, 0) << single.err;
            expected = readAudio (tmp.file ("one.wav")).buffer;
            ASSERT_EQ (expected.getNumSamples(), programme);
        }
        int64_t at = 0;
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE ("track " + std::to_string (i));
            EXPECT_EQ ((int64_t) (juce::int64) reports[i]["samples"], converted[(size_t) i]);
            EXPECT_EQ ((double) reports[i]["sampleRate"], 48000.0);
            const auto name = "out/t" + std::to_string (i) + "-velmor." + c.format;
            const auto decoded = run ("/usr/bin/ffmpeg", { "-v", "error", "-i", name, "-f", "f32le", "-ac", "1", "-" }, tmp.dir);
            ASSERT_EQ (decoded.exitCode, 0) << decoded.err;
            EXPECT_EQ ((int64_t) decoded.out.size() / 4, converted[(size_t) i]);
            if (wav)
            {
                const auto piece = readAudio (tmp.file (name)).buffer;
                ASSERT_EQ (piece.getNumSamples(), converted[(size_t) i]);
                EXPECT_EQ (maxDifference (piece, slice (expected, (int) at, piece.getNumSamples())), 0.0f);
            }
            at += converted[(size_t) i];
        }
    }
}

// Descriptors do not grow with the tracks: an album and a batch of more tracks than the
// limit allows descriptors.
TEST (RenderAlbum, ManyTracksUnderALowDescriptorLimit)
{
    TempDir tmp;
    const auto names = writeShortTracks (tmp, 150);
    for (const bool album : { true, false })
    {
        SCOPED_TRACE (album ? "album" : "batch");
        tmp.file ("out").deleteRecursively();
        auto args = names;
        for (const char* a : { "-O", "out", "-q", "--jobs", "2", "--ceiling", "-1", "--target-lufs", "-14" })
            args.push_back (a);
        if (album)
            args.push_back ("--album");
        const auto r = runRender (args, tmp.dir, "ulimit -n 40");
        ASSERT_EQ (r.exitCode, 0) << r.err.substr (0, 2000);
        EXPECT_EQ (tmp.file ("out").findChildFiles (juce::File::findFiles, false, "*-velmor.wav").size(), 150);
    }
}

// An album whose outputs cannot be written (a full disk, here a file size limit) names the
// write's failure, not a later "too many open files": a track that fails lets go of its
// unfinished file at once, and the tracks after it are not rendered. Nothing is left behind.
TEST (RenderAlbum, FullDiskFailsWithItsOwnCauseUnderALowDescriptorLimit)
{
    TempDir tmp;
    const auto names = writeShortTracks (tmp, 150);
    for (const bool gapless : { false, true })
    {
        SCOPED_TRACE (gapless ? "gapless" : "album");
        tmp.file ("out").deleteRecursively();
        auto args = names;
        for (const char* a : { "-O", "out", "-q", "--jobs", "2", "--target-lufs", "-14", gapless ? "--gapless" : "--album" })
            args.push_back (a);
        RunOptions limited;
        limited.fileSizeLimit = 16 * 1024;  // less than any track's output
        const auto r = run (VELMOR_RENDER_PATH, args, tmp.dir, "ulimit -n 40", limited);
        EXPECT_EQ (r.exitCode, 1);
        const auto said = r.out + r.err;  // the album's table and its error line
        EXPECT_EQ (said.find ("Too many open files"), std::string::npos) << said.substr (0, 3000);
        EXPECT_NE (r.err.find ("File too large"), std::string::npos) << r.err.substr (0, 2000);
        EXPECT_EQ (tmp.file ("out").findChildFiles (juce::File::findFiles, false).size(), 0);
    }
}

// An album holds every track's unfinished file until the last is done: interrupted then,
// every one goes, however many (a fixed table of 512 names left the rest behind).
TEST (RenderAlbum, InterruptedAlbumLeavesNothing)
{
    TempDir tmp;
    const auto names = writeShortTracks (tmp, 300);
    tmp.file ("out").createDirectory();
    std::vector<std::string> args { "-q", "--album", "--target-lufs", "-14", "-O", "out", "--jobs", "2" };
    args.insert (args.end(), names.begin(), names.end());
    const pid_t pid = startRenderInBackground (args, tmp.dir);
    ASSERT_GT (pid, 0);

    for (int waited = 0; waited < 6000 && temporaries (tmp, "out") < 200; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_GE (temporaries (tmp, "out"), 200) << "the album never had 200 tracks under way";

    ::kill (pid, SIGINT);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGINT);
    EXPECT_EQ (temporaries (tmp, "out"), 0);
    EXPECT_EQ (tmp.file ("out").findChildFiles (juce::File::findFiles, false).size(), 0);
}

// An output its owner may not read (mode 0200 or 0000) is replaced by an album as by a plain
// render, its mode kept. Run as an ordinary user: root reads any file.
TEST (RenderAlbum, ReplacesOutputsItsUserCannotRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    TempDir tmp;
    ::chmod (tmp.dir.getFullPathName().toRawUTF8(), 0777);
    writeAudio (tmp.file ("a.wav"), makeSignal (2, 48000 * 2, 48000.0, 1), 48000.0, 24);
    writeAudio (tmp.file ("b.wav"), makeSignal (2, 48000 * 2, 48000.0, 2), 48000.0, 24);
    const uid_t nobody = 65534;
    for (const mode_t mode : { (mode_t) 0200, (mode_t) 0000 })
    {
        SCOPED_TRACE (mode);
        for (const char* out : { "a-velmor.wav", "b-velmor.wav" })
        {
            const auto path = tmp.path (out);
            tmp.file (out).replaceWithText ("old");
            ASSERT_EQ (::chown (path.c_str(), nobody, nobody), 0);
            ASSERT_EQ (::chmod (path.c_str(), mode), 0);
        }
        const auto r = run ("/usr/bin/setpriv", { "--reuid=65534", "--regid=65534", "--clear-groups", VELMOR_RENDER_PATH,
                                                  "a.wav", "b.wav", "--album", "--target-lufs", "-14", "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        for (const char* out : { "a-velmor.wav", "b-velmor.wav" })
        {
            struct stat st {};
            ASSERT_EQ (::stat (tmp.path (out).c_str(), &st), 0);
            EXPECT_EQ (st.st_mode & 0777, mode) << out;
            EXPECT_GT (st.st_size, 1000) << out;
        }
    }
}
