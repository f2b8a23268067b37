/*
 * Removes one registered file and exits with 128 plus the signal number when SIGINT, SIGTERM or
 * SIGHUP arrives, after a one-line notice on stderr. install() sets the handler up and ignores
 * SIGPIPE and SIGXFSZ, so those write failures come back as errors. watch() and forget() set and
 * clear the file, and a Held blocks the three signals until it is destroyed.
 */
#include "InterruptCleanup.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Read by the handler; written only while the signals are held.
volatile int watchedDir = -1;
char watchedName[64];
bool progressOnTerminal = false;

const int interrupting[] = { SIGINT, SIGTERM, SIGHUP };

void onInterrupt (int signal)
{
    if (watchedDir >= 0)
        ::unlinkat (watchedDir, watchedName, 0);

    // A progress bar may be half-drawn on the terminal; start a fresh line.
    static const char message[] = "\nvelmor-render: interrupted\n";
    const char* text = progressOnTerminal ? message : message + 1;
    // With no bar on screen the text starts one byte later and is one byte shorter, dropping the
    // leading newline.
    const auto length = (size_t) (sizeof (message) - 1 - (progressOnTerminal ? 0 : 1));
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
    ::_exit (128 + signal);
}
} // namespace

namespace InterruptCleanup
{
void install()
{
    progressOnTerminal = ::isatty (STDERR_FILENO) != 0;

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    for (int s : interrupting)
        sigaddset (&action.sa_mask, s);
    for (int s : interrupting)
        sigaction (s, &action, nullptr);

    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGXFSZ, SIG_IGN);
}

void watch (int dirFd, const char* name)
{
    // A name of 64 bytes or more is cut to 63 and ended by hand, since strncpy adds no terminator
    // when it truncates.
    std::strncpy (watchedName, name, sizeof (watchedName) - 1);
    watchedName[sizeof (watchedName) - 1] = '\0';
    watchedDir = dirFd;
}

void forget() { watchedDir = -1; }

Held::Held()
{
    sigset_t set;
    sigemptyset (&set);
    for (int s : interrupting)
        sigaddset (&set, s);
    sigprocmask (SIG_BLOCK, &set, &previous);
}

Held::~Held() { sigprocmask (SIG_SETMASK, &previous, nullptr); }
}
