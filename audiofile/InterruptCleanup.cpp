#include "audiofile/InterruptCleanup.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Read by the handler. A slot is claimed atomically, its name written, and only then
// its folder set; forgetting clears the folder first. The atomics are lock-free, so the
// handler may read them on any thread.
struct Watched
{
    std::atomic<bool> taken { false };
    std::atomic<int> dir { -1 };
    char name[64] {};
};
constexpr int maxWatched = 512;
Watched watched[maxWatched];
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
bool progressOnTerminal = false;

const int interrupting[] = { SIGINT, SIGTERM, SIGHUP };

void onInterrupt (int signal)
{
    for (auto& w : watched)
        if (const int dir = w.dir.load(); dir >= 0)
            ::unlinkat (dir, w.name, 0);

    // A progress bar may be half-drawn on the terminal; start a fresh line.
    static const char message[] = "\nvelmor-render: interrupted\n";
    const char* text = progressOnTerminal ? message : message + 1;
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

int watch (int dirFd, const char* name)
{
    for (int i = 0; i < maxWatched; ++i)
    {
        bool expected = false;
        if (! watched[i].taken.compare_exchange_strong (expected, true))
            continue;
        std::strncpy (watched[i].name, name, sizeof (watched[i].name) - 1);
        watched[i].name[sizeof (watched[i].name) - 1] = '\0';
        watched[i].dir.store (dirFd);
        return i;
    }
    return -1;
}

void forget (int slot)
{
    if (slot < 0 || slot >= maxWatched)
        return;
    watched[slot].dir.store (-1);
    watched[slot].taken.store (false);
}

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
