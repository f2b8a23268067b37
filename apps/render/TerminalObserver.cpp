#include "TerminalObserver.h"

#include "PassProgress.h"

#include <cstdio>
#include <unistd.h>

void TerminalObserver::note (int track, const std::string& line)
{
    if (shows (track))
        std::fputs (line.c_str(), stderr);
}

void TerminalObserver::passStarted (int track, const std::string& name, int64_t frames, double rate, int kind)
{
    // What a search estimates and the input's first reading go by without a bar: the
    // search's own lines say enough.
    if (kind == (int) PassProgress::Kind::estimate || kind == (int) PassProgress::Kind::reading)
        return;
    // A bar on a terminal; in a log, the search's own lines say enough.
    const bool searchTry = kind == (int) PassProgress::Kind::searchTry;
    std::lock_guard<std::mutex> hold (lock);
    label = name;
    display = std::make_unique<ProgressDisplay> (frames, rate, shows (track) && (! searchTry || isatty (STDERR_FILENO) != 0),
                                                 label.c_str());
}

void TerminalObserver::passProgress (int track, int64_t done)
{
    std::lock_guard<std::mutex> hold (lock);
    if (shows (track) && display != nullptr)
        display->update (done);
}

void TerminalObserver::passFinished (int track)
{
    std::lock_guard<std::mutex> hold (lock);
    if (shows (track) && display != nullptr)
    {
        display->finish();
        display.reset();
    }
}
