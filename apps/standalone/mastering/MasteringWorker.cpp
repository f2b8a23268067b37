/*
 * Runs one mastering request on a low-priority juce::Thread. The library's observer callbacks are
 * copied into a per-file FileProgress table under a mutex, and the message thread copies that
 * table through progressNow. The constructor plans the batch, and run renders it gapless, as an
 * album or file by file, then posts onDone to the message thread. A shared alive flag lets the
 * destructor silence that posted call.
 */
#include "MasteringWorker.h"

#include "BatchRender.h"
#include "FileRender.h"
#include "Parallel.h"
#include "GaplessRender.h"
#include "PassProgress.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <thread>

MasteringWorker::MasteringWorker (RenderOptions o, std::vector<PlannedNames> names, std::function<void()> done)
    : juce::Thread ("Velmor mastering"), options (std::move (o)), onDone (std::move (done))
{
    // progress and passFrames match the batch's size and are not resized afterwards, so a track
    // index checked against progress.size() is also valid for passFrames.
    batch = batchFiles (options, names);
    progress.resize (batch.size());
    passFrames.assign (batch.size(), 0);
    for (auto& p : progress)
        p.state = "waiting";
}

MasteringWorker::~MasteringWorker()
{
    // alive is cleared first so that a done call already queued on the message thread does
    // nothing; stopThread(-1) then waits with no time limit.
    alive->store (false);
    cancel();
    stopThread (-1);  // the library stops at its next block once cancelled
}

void MasteringWorker::start()
{
    // Below the audio and message threads: the app keeps playing and answering while it works.
    startThread (juce::Thread::Priority::low);
}

void MasteringWorker::cancel()
{
    cancelFlag.store (true);
}

std::vector<FileProgress> MasteringWorker::progressNow() const
{
    std::lock_guard<std::mutex> hold (lock);
    return progress;
}

void MasteringWorker::run()
{
    // The job count below gives 7 with 8 hardware threads, and 1 when the count is 1 or reported
    // as 0.
    const RenderRun told { this, &cancelFlag };
    // One core is left to the audio and the window.
    const int jobs = std::max (1, (int) std::thread::hardware_concurrency() - 1);

    if (options.album || options.gapless)
    {
        albumResult = options.gapless ? renderGapless (options, batch, told) : renderAlbum (options, batch, jobs, told);
        std::lock_guard<std::mutex> hold (lock);
        for (size_t i = 0; i < batch.size(); ++i)
        {
            auto& p = progress[i];
            // A file with no error of its own takes the album's error if the album did not render;
            // an earlier per-file error wins.
            const auto& error = batch[i].error.empty() && ! albumResult.rendered ? albumResult.error : batch[i].error;
            p.finished = true;
            p.failed = ! error.empty();
            p.fraction = p.failed ? 0.0 : 1.0;
            p.state = p.failed ? juce::String (error) : juce::String ("done");
        }
    }
    else
    {
        // renderEachFile's loop, with a word for the file as it begins: a search first reads and
        // measures the whole input, a pass no bar follows.
        forEachInParallel ((int) batch.size(), jobs, [&] (int i)
        {
            {
                std::lock_guard<std::mutex> hold (lock);
                // "reading" shows until the library's first passStarted for this file.
                progress[(size_t) i].state = "reading";
            }
            auto& f = batch[(size_t) i];
            // A file that already failed is not rendered but still goes through trackDone, so it
            // ends as failed.
            if (f.error.empty())
                f.error = runRender (f.options, f.outcome, {}, told.forTrack (i));
            trackDone (i, f.error);
        });
    }

    // The lambda holds its own copies of alive and onDone, so it stays valid after the worker is
    // destroyed.
    juce::MessageManager::callAsync ([alive = alive, done = onDone]
    {
        if (alive->load() && done)
            done();
    });
}

void MasteringWorker::passStarted (int track, const std::string& label, int64_t frames, double, int kind)
{
    std::lock_guard<std::mutex> hold (lock);
    // Track -1 is a pass over the whole programme: every unfinished file shows the same label and
    // later the same fraction.
    if (track < 0)
    {
        programmeFrames = frames;
        for (auto& p : progress)
            if (! p.finished)
                p.state = label, p.fraction = 0.0;
        return;
    }
    if ((size_t) track >= progress.size())
        return;
    passFrames[(size_t) track] = frames;
    auto& p = progress[(size_t) track];
    // Any kind other than render or reading is shown as searching.
    p.state = kind == (int) PassProgress::Kind::render    ? juce::String ("rendering")
            : kind == (int) PassProgress::Kind::reading ? juce::String ("reading")
                                                        : juce::String ("searching");
    p.fraction = 0.0;
}

void MasteringWorker::passProgress (int track, int64_t done)
{
    std::lock_guard<std::mutex> hold (lock);
    if (track < 0)
    {
        // For example, 30000 of 120000 programme frames gives 0.25 to each unfinished file; a
        // frame count of zero gives 0 instead of dividing.
        const double f = programmeFrames > 0 ? juce::jlimit (0.0, 1.0, (double) done / (double) programmeFrames) : 0.0;
        for (auto& p : progress)
            if (! p.finished)
                p.fraction = f;
        return;
    }
    // A track whose pass length is 0 keeps the fraction 0.
    if ((size_t) track < progress.size() && passFrames[(size_t) track] > 0)
        progress[(size_t) track].fraction = juce::jlimit (0.0, 1.0, (double) done / (double) passFrames[(size_t) track]);
}

void MasteringWorker::trackDone (int track, const std::string& error)
{
    std::lock_guard<std::mutex> hold (lock);
    if (track < 0 || (size_t) track >= progress.size())
        return;
    auto& p = progress[(size_t) track];
    p.finished = true;
    p.failed = ! error.empty();
    p.fraction = p.failed ? 0.0 : 1.0;
    // A cancelled file shows "cancelled" but still counts as failed.
    p.state = error.empty() ? juce::String ("done") : error == renderCancelled ? juce::String ("cancelled") : juce::String (error);
}
