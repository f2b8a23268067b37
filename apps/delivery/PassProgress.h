#pragma once

#include "RenderObserver.h"

#include <cstdint>
#include <string>

// One pass over the signal as its run's observer hears of it: started when made, its
// position as it goes, finished when done. It also carries the run's cancel flag into the
// pass, which stops at the next block once it is set.
class PassProgress
{
public:
    enum class Kind
    {
        render,     // a render that is written (or may be)
        searchTry,  // a search's try rendered to a file, of which one is kept
        estimate,   // a search's try that only measures, nothing written
        reading     // the input read once, measured and kept for the tries
    };

    PassProgress (const RenderRun& runTold, const std::string& label, int64_t frames, double rate, Kind kind)
        : run (runTold)
    {
        if (run.observer != nullptr)
            run.observer->passStarted (run.track, label, frames, rate, (int) kind);
    }
    ~PassProgress() { finish(); }
    PassProgress (const PassProgress&) = delete;
    PassProgress& operator= (const PassProgress&) = delete;

    void update (int64_t framesDone)
    {
        if (run.observer != nullptr)
            run.observer->passProgress (run.track, framesDone);
    }
    void finish()
    {
        if (run.observer != nullptr && ! finished)
            run.observer->passFinished (run.track);
        finished = true;
    }
    bool cancelled() const { return run.cancelled(); }

private:
    RenderRun run;
    bool finished = false;
};
