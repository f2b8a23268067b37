// The mastering library as a window would drive it: a request in, an outcome out, an observer
// told of the work from the worker's thread, and a cancel from another thread that ends the
// run as an interrupted one ends (nothing of it left, an existing output as it was).
#include "AlbumRender.h"
#include "FileRender.h"
#include "PassProgress.h"
#include "PlotData.h"
#include "RenderPicture.h"
#include "RenderObserver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct Folder
{
    Folder() : dir (juce::File::createTempFile ("delivery-test"))
    {
        dir.createDirectory();
    }
    ~Folder() { dir.deleteRecursively(); }
    std::string path (const char* name) const { return dir.getChildFile (name).getFullPathName().toStdString(); }
    juce::StringArray names() const
    {
        juce::StringArray n;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*"))
            n.add (f.getFileName());
        n.sort (false);
        return n;
    }
    juce::File dir;
};

// Four seconds of a chord with a beat, quiet enough that a loud target takes a search.
void writeMix (const std::string& path, double seconds, double amplitude)
{
    const double rate = 44100.0;
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double beat = std::exp (-12.0 * std::fmod (t, 0.5));
            b.setSample (ch, i, (float) (amplitude * (0.5 * std::sin (2 * M_PI * 220.0 * t) + 0.3 * std::sin (2 * M_PI * (330.0 + ch) * t)
                                                      + 0.4 * beat * std::sin (2 * M_PI * 60.0 * t))));
        }
    juce::File file (path);
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    ASSERT_NE (w, nullptr);
    ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, frames));
}

// Records what it is told; sets the cancel flag once the given pass has started.
struct Recorder : RenderObserver
{
    void note (int track, const std::string& line) override
    {
        std::lock_guard<std::mutex> hold (lock);
        notes.push_back (std::to_string (track) + " " + line);
    }
    void passStarted (int, const std::string&, int64_t, double, int) override
    {
        if (++passes == cancelAtPass)
            cancel = true;
    }
    void passProgress (int, int64_t) override { ++progress; }
    void tryMeasured (int, double, double, bool, double lufs, double) override
    {
        std::lock_guard<std::mutex> hold (lock);
        tries.push_back (lufs);
    }
    void trackDone (int track, const std::string& error) override
    {
        std::lock_guard<std::mutex> hold (lock);
        done.push_back (std::to_string (track) + (error.empty() ? "" : ": " + error));
    }

    RenderRun run() { return { this, &cancel, -1 }; }

    int cancelAtPass = 0;
    std::atomic<bool> cancel { false };
    std::atomic<int> passes { 0 }, progress { 0 };
    std::mutex lock;
    std::vector<std::string> notes, done;
    std::vector<double> tries;
};

RenderOptions targetOf (const std::string& input, const std::string& output)
{
    RenderOptions o;
    o.inputPath = input;
    o.inputPaths = { input };
    o.outputPath = output;
    o.hasTarget = true;
    o.targetLufs = -12.0;
    o.hasCeiling = true;
    o.ceilingDb = -1.0;
    return o;
}

bool fileHolds (const std::string& path, const std::string& text)
{
    return juce::File (path).loadFileAsString().toStdString() == text;
}
} // namespace

TEST (DeliveryLibrary, ARenderIsToldToItsObserverAndPrintsNothing)
{
    Folder folder;
    writeMix (folder.path ("mix.wav"), 4.0, 0.2);
    Recorder told;
    RenderOutcome out;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto error = runRender (targetOf (folder.path ("mix.wav"), folder.path ("mix-out.wav")), out, {}, told.run());
    const auto printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ (error, "");
    EXPECT_EQ (printed, "");
    EXPECT_NEAR (out.after.integratedLufs, -12.0, 0.1);
    EXPECT_LE (out.after.truePeakDbtp, -1.0);
    EXPECT_EQ (out.way, "up");
    // Every try the report lists was told as it was measured, and the passes as they ran.
    EXPECT_GE (told.tries.size(), 1u);
    EXPECT_EQ (told.tries.size() + 1, out.tries.size());
    EXPECT_GE (told.passes.load(), 2);
    EXPECT_GT (told.progress.load(), 0);
    ASSERT_FALSE (told.notes.empty());
    EXPECT_EQ (told.notes.front().rfind ("-1 search: pass 1, Level ", 0), 0u) << told.notes.front();
    EXPECT_EQ (folder.names().joinIntoString (" "), "mix-out.wav mix.wav");
}

TEST (DeliveryLibrary, ACancelEndsTheRunAsAnInterruptionDoes)
{
    struct Case
    {
        const char* what;
        bool album;
    };
    for (const auto& c : { Case { "one file", false }, Case { "an album", true } })
    {
        SCOPED_TRACE (c.what);
        Folder folder;
        writeMix (folder.path ("a.wav"), 4.0, 0.2);
        writeMix (folder.path ("b.wav"), 3.0, 0.1);
        // The outputs of an earlier run, which a cancelled run must leave as they were.
        ASSERT_TRUE (juce::File (folder.path ("a-out.wav")).replaceWithText ("an earlier master"));
        ASSERT_TRUE (juce::File (folder.path ("b-out.wav")).replaceWithText ("another earlier master"));

        Recorder told;
        told.cancelAtPass = 2;
        std::string error;
        std::vector<BatchFile> tracks;
        if (c.album)
        {
            auto album = targetOf (folder.path ("a.wav"), {});
            album.album = true;
            for (const char* name : { "a", "b" })
            {
                BatchFile t;
                t.options = targetOf (folder.path ((std::string (name) + ".wav").c_str()), folder.path ((std::string (name) + "-out.wav").c_str()));
                t.options.album = true;
                tracks.push_back (t);
            }
            error = renderAlbum (album, tracks, 2, told.run()).error;
        }
        else
        {
            RenderOutcome out;
            error = runRender (targetOf (folder.path ("a.wav"), folder.path ("a-out.wav")), out, {}, told.run());
        }
        EXPECT_NE (error.find (renderCancelled), std::string::npos) << error;
        EXPECT_GE (told.passes.load(), 2);
        for (const auto& t : tracks)
            EXPECT_NE (t.error, "");
        EXPECT_TRUE (fileHolds (folder.path ("a-out.wav"), "an earlier master"));
        EXPECT_TRUE (fileHolds (folder.path ("b-out.wav"), "another earlier master"));
        EXPECT_EQ (folder.names().joinIntoString (" "), "a-out.wav a.wav b-out.wav b.wav");
    }
}

TEST (DeliveryLibrary, TwoRunsInOneProcessKeepApart)
{
    // A window may render one set while another is being set up: nothing one run holds is
    // the other's. Two renders at once, each told to its own observer.
    Folder folder;
    writeMix (folder.path ("a.wav"), 3.0, 0.2);
    writeMix (folder.path ("b.wav"), 3.0, 0.05);
    Recorder first, second;
    RenderOutcome outA, outB;
    std::string errorA, errorB;
    std::thread other ([&] { errorB = runRender (targetOf (folder.path ("b.wav"), folder.path ("b-out.wav")), outB, {}, second.run()); });
    errorA = runRender (targetOf (folder.path ("a.wav"), folder.path ("a-out.wav")), outA, {}, first.run());
    other.join();
    EXPECT_EQ (errorA, "");
    EXPECT_EQ (errorB, "");
    EXPECT_NEAR (outA.after.integratedLufs, -12.0, 0.1);
    EXPECT_NEAR (outB.after.integratedLufs, -12.0, 0.1);
    EXPECT_EQ (first.tries.size() + 1, outA.tries.size());
    EXPECT_EQ (second.tries.size() + 1, outB.tries.size());
}

// A picture kept for a window (no file drawn) shows the chain's reduction, also where the render
// of the settings found replays the last try's signal instead of running the chain: one file's,
// and every track of an album, whose tracks keep their tries' signals in shared spools.
TEST (DeliveryLibrary, AKeptPictureShowsTheChainWhereTheRenderReplaysATry)
{
    for (const bool album : { false, true })
    {
        SCOPED_TRACE (album ? "an album" : "one file");
        Folder folder;
        writeMix (folder.path ("a.wav"), 4.0, 0.2);
        writeMix (folder.path ("b.wav"), 3.0, 0.1);
        std::vector<BatchFile> tracks;
        for (const char* name : { "a", "b" })
        {
            BatchFile t;
            t.options = targetOf (folder.path ((std::string (name) + ".wav").c_str()), folder.path ((std::string (name) + "-out.wav").c_str()));
            t.options.keepPlot = true;
            t.options.album = album;
            tracks.push_back (t);
        }
        if (album)
            ASSERT_EQ (renderAlbum (tracks[0].options, tracks, 2).error, "");
        else
            for (auto& t : tracks)
                ASSERT_EQ (runRender (t.options, t.outcome), "");
        for (const auto& t : tracks)
        {
            SCOPED_TRACE (t.options.inputPath);
            ASSERT_TRUE (t.outcome.chainRun);
            ASSERT_NE (t.outcome.picture, nullptr);
            EXPECT_TRUE (t.outcome.picture->data.hasChain());
        }
    }
}
