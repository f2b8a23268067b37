#pragma once

#include <csignal>
#include <functional>

// Turns SIGTERM and SIGINT into a call on the message thread. The handler only writes one
// byte into a pipe (all a signal handler may safely do); the message loop watches the
// pipe's other end and calls `onSignal` there. After the first signal the previous
// handlers are back, so a second signal ends a stuck program at once.
class QuitOnSignal
{
public:
    explicit QuitOnSignal (std::function<void()> onSignal);
    ~QuitOnSignal();

    QuitOnSignal (const QuitOnSignal&) = delete;
    QuitOnSignal& operator= (const QuitOnSignal&) = delete;

private:
    void restoreHandlers();

    std::function<void()> onSignal;
    int readEnd = -1, writeEnd = -1;
    struct sigaction previousTerm {}, previousInt {};
    bool installed = false;
};
