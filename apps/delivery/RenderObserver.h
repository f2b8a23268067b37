#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// What a front end hears of a run while it works. Every call comes from the thread doing
// that piece of work: an album or a batch works on several tracks at once, so the calls for
// different tracks may overlap. `track` is the index of the batch's file or the album's
// track the call is about, -1 for a single file or for an album as a whole.
class RenderObserver
{
public:
    virtual ~RenderObserver() = default;

    // A line of the run's account, ending in a newline: a search's try, what a codec check
    // found, where an album stands.
    virtual void note (int /*track*/, const std::string& /*line*/) {}

    // A pass over the signal began: `label` names it ("rendering", "gapless album"), `frames`
    // at `rate` are its length (not above 0: unknown); `kind` is a PassProgress::Kind.
    virtual void passStarted (int /*track*/, const std::string& /*label*/, int64_t /*frames*/, double /*rate*/,
                              int /*kind*/) {}
    virtual void passProgress (int /*track*/, int64_t /*framesDone*/) {}
    virtual void passFinished (int /*track*/) {}

    // A search's try measured: the settings tried (the chain at `level`, then `gainDb`; or the
    // gain alone) and the loudness they give, against the loudness aimed at.
    virtual void tryMeasured (int /*track*/, double /*level*/, double /*gainDb*/, bool /*chain*/, double /*lufs*/,
                              double /*target*/) {}

    // A batch's file or an album's track ended: rendered (an empty error) or not.
    virtual void trackDone (int /*track*/, const std::string& /*error*/) {}
};

// What a piece of work is told of its run: whom to tell, which track it is, and whether
// the run was cancelled (a flag another thread may set at any time).
struct RenderRun
{
    RenderObserver* observer = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    int track = -1;

    void note (const std::string& line) const
    {
        if (observer != nullptr && ! line.empty())
            observer->note (track, line);
    }
    bool cancelled() const { return cancel != nullptr && cancel->load (std::memory_order_relaxed); }
    RenderRun forTrack (int index) const { return { observer, cancel, index }; }
};

// What a cancelled run fails with: it ends as an interrupted run does, nothing of it left.
inline const std::string renderCancelled = "cancelled";
