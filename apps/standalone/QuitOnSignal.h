#pragma once

#include <functional>

#if ! defined (_WIN32)
 #include <csignal>
#endif

// Turns a request to quit from outside the window into a call on the message thread.
// Linux: SIGTERM and SIGINT. The handler only writes one byte into a pipe (all a signal
// handler may safely do); the message loop watches the pipe's other end and calls `onSignal`
// there. After the first signal the previous handlers are back, so a second signal ends a
// stuck program at once.
// Windows: the console's Ctrl-C, Ctrl-Break, close, log-off and shut-down events, when the
// program has a console. Windows runs the handler on a thread of its own; it hands the call to
// the message thread and, for the events after which Windows ends the process anyway, waits
// (a few seconds at most) for the quit to finish. Closing the window and ending the session
// take the framework's normal close path; a close message to the framework's hidden message
// window (taskkill sends one to every window) is taken as a request to quit too.
class QuitOnSignal
{
public:
    explicit QuitOnSignal (std::function<void()> onSignal);
    ~QuitOnSignal();

    QuitOnSignal (const QuitOnSignal&) = delete;
    QuitOnSignal& operator= (const QuitOnSignal&) = delete;

    // Message thread: runs `onSignal`.
    void deliver();

private:
    std::function<void()> onSignal;

#if ! defined (_WIN32)
    void restoreHandlers();

    int readEnd = -1, writeEnd = -1;
    struct sigaction previousTerm {}, previousInt {};
    bool installed = false;
#endif
};
