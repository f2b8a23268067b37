#pragma once

#include "AlbumRender.h"
#include "RenderObserver.h"
#include "RunNames.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Where one file of a run stands, as the window shows it.
struct FileProgress
{
    juce::String state;        // "waiting", "searching", "rendering", "done", "skipped", "cancelled", or the error
    double fraction = 0.0;     // of the pass under way, 0..1
    bool finished = false;
    bool failed = false;
};

// Drives the mastering library on a thread of its own, as velmor-render drives it: a batch
// (each file on its own, a failure leaves the others going), an album or a gapless album.
// The library tells it of passes and ends from its worker threads; the window reads the
// progress with progressNow() from the message thread. cancel() stops the run as Ctrl-C stops
// velmor-render: nothing of an unfinished output is left and outputs that were there stay.
class MasteringWorker : private juce::Thread, private RenderObserver
{
public:
    // `done` is called on the message thread once the run has ended (not when the worker is
    // destroyed first).
    MasteringWorker (RenderOptions options, std::vector<PlannedNames> names, std::function<void()> done);
    ~MasteringWorker() override;

    void start();
    void cancel();
    bool running() const { return isThreadRunning(); }

    std::vector<FileProgress> progressNow() const;

    // Once ended: the files with their outcomes, and the album's result.
    const std::vector<BatchFile>& files() const { return batch; }
    const AlbumResult& album() const { return albumResult; }
    bool wasCancelled() const { return cancelFlag.load(); }

private:
    void run() override;

    void passStarted (int track, const std::string& label, int64_t frames, double rate, int kind) override;
    void passProgress (int track, int64_t framesDone) override;
    void trackDone (int track, const std::string& error) override;

    RenderOptions options;
    std::vector<BatchFile> batch;
    AlbumResult albumResult;
    std::atomic<bool> cancelFlag { false };
    std::function<void()> onDone;

    mutable std::mutex lock;
    std::vector<FileProgress> progress;
    std::vector<int64_t> passFrames;
    int64_t programmeFrames = 0;  // an album's pass over every track (track -1)

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
