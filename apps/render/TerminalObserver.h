#pragma once

#include "ProgressDisplay.h"
#include "RenderObserver.h"

#include <memory>
#include <mutex>
#include <string>

// What the terminal shows of a run on standard error: the account of a single file or of an
// album as a whole, and its progress (a bar on a terminal, a line per tenth in a log; a
// search's try, of which one is kept, on a terminal only). A batch's files and an album's
// tracks are told of by the report, not here. -q shows nothing.
class TerminalObserver : public RenderObserver
{
public:
    explicit TerminalObserver (bool showsNothing) : quiet (showsNothing) {}

    void note (int track, const std::string& line) override;
    void passStarted (int track, const std::string& label, int64_t frames, double rate, int kind) override;
    void passProgress (int track, int64_t framesDone) override;
    void passFinished (int track) override;

private:
    bool shows (int track) const { return ! quiet && track < 0; }

    bool quiet;
    std::mutex lock;
    std::string label;  // the pass shown, which the display names
    std::unique_ptr<ProgressDisplay> display;
};
