/*
 * On Linux, the constructor makes a non-blocking pipe, has the event loop watch its read end, and
 * installs a SIGTERM/SIGINT handler that writes one byte to the write end. The loop's callback
 * drains the pipe, puts back the previous handlers and then calls onSignal on the message thread.
 * If the pipe cannot be made, no handler is installed.
 */
#include "QuitOnSignal.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The pipe the handler writes to; set before the handler is installed.
volatile std::sig_atomic_t signalPipe = -1;

extern "C" void writeToSignalPipe (int)
{
    // write may change errno under the code the signal interrupted, so errno is put back.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing more to do.
    [[maybe_unused]] const auto written = ::write (signalPipe, &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitOnSignal::QuitOnSignal (std::function<void()> callback) : onSignal (std::move (callback))
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    signalPipe = writeEnd;

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        char buffer[64];
        // Every byte is read, so that several signals yield one callback and the descriptor stops
        // reading as ready.
        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {
        }

        restoreHandlers();
        deliver();
    });

    struct sigaction action {};
    action.sa_handler = writeToSignalPipe;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, &previousTerm);
    ::sigaction (SIGINT, &action, &previousInt);
    // Set only after both handlers are in. restoreHandlers clears it, so the callback and the
    // destructor restore the handlers once between them.
    installed = true;
}

QuitOnSignal::~QuitOnSignal()
{
    restoreHandlers();

    // readEnd is non-negative only when the pipe was made and registered.
    if (readEnd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
        ::close (readEnd);
        ::close (writeEnd);
    }
}

void QuitOnSignal::deliver()
{
    if (onSignal != nullptr)
        onSignal();
}

void QuitOnSignal::restoreHandlers()
{
    if (! installed)
        return;

    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGINT, &previousInt, nullptr);
    installed = false;
}
