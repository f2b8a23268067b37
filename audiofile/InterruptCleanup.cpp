#include "audiofile/InterruptCleanup.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

// The watched names form a list that only grows at its head; an entry, once in the list,
// stays there for the run and is reused for later names. The handler may run on any thread
// while others watch and forget, so each entry is a sequence lock: an odd count while it
// is free or its name being written, even while it holds a name. The handler copies the
// name and keeps the copy only when the count did not move meanwhile. Everything it
// touches is a lock-free atomic.
namespace InterruptCleanup
{
struct Entry
{
    std::atomic<unsigned> sequence { 1 };
    std::atomic<bool> taken { true };
    Entry* next = nullptr;  // fixed before the entry is published
    size_t capacity = 0;
    std::atomic<char>* name = nullptr;
};
}

namespace
{
using InterruptCleanup::Entry;

std::atomic<Entry*> head { nullptr };
std::atomic<bool> interrupted { false };
std::atomic<int> creating { 0 };
static_assert (std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
               && std::atomic<char>::is_always_lock_free && std::atomic<Entry*>::is_always_lock_free);
bool progressOnTerminal = false;

const int interrupting[] = { SIGINT, SIGTERM, SIGHUP };

void removeWatched (Entry& e)
{
    char copy[PATH_MAX];
    // A name is rewritten only after its file was removed or became the output; a few
    // rereads cover a reuse that races with this copy.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const unsigned before = e.sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            return;
        size_t i = 0;
        for (; i + 1 < sizeof (copy) && i < e.capacity; ++i)
            if ((copy[i] = e.name[i].load (std::memory_order_relaxed)) == '\0')
                break;
        std::atomic_thread_fence (std::memory_order_acquire);
        if (e.sequence.load (std::memory_order_relaxed) != before)
            continue;
        if (i < sizeof (copy) && copy[i] == '\0')
            ::unlink (copy);
        return;
    }
}

void onInterrupt (int signal)
{
    // No file is made from here on; one being made on another thread is waited for (it
    // takes microseconds; the bound only keeps a stuck file system from holding the exit).
    interrupted.store (true);
    for (long spins = 0; creating.load() > 0 && spins < (1L << 30); ++spins)
    {
    }
    for (Entry* e = head.load (std::memory_order_acquire); e != nullptr; e = e->next)
        removeWatched (*e);

    // A progress bar may be half-drawn on the terminal; start a fresh line.
    static const char message[] = "\nvelmor-render: interrupted\n";
    const char* text = progressOnTerminal ? message : message + 1;
    const auto length = (size_t) (sizeof (message) - 1 - (progressOnTerminal ? 0 : 1));
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
    ::_exit (128 + signal);
}

void writeName (Entry& e, const char* path, size_t length)
{
    for (size_t i = 0; i <= length; ++i)
        e.name[i].store (path[i], std::memory_order_relaxed);
    e.sequence.fetch_add (1, std::memory_order_release);  // even: holds a name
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

Entry* watch (const char* path)
{
    const size_t length = std::strlen (path);
    if (length + 1 > PATH_MAX)
        return nullptr;

    for (Entry* e = head.load (std::memory_order_acquire); e != nullptr; e = e->next)
    {
        bool expected = false;
        if (e->capacity > length && e->taken.compare_exchange_strong (expected, true))
        {
            writeName (*e, path, length);
            return e;
        }
    }

    auto* e = new (std::nothrow) Entry;
    if (e == nullptr)
        return nullptr;
    // Room for the usual name under a long folder, so entries are reused across folders.
    e->capacity = std::max<size_t> (length + 1, 256);
    e->name = new (std::nothrow) std::atomic<char>[e->capacity];
    if (e->name == nullptr)
    {
        delete e;
        return nullptr;
    }
    writeName (*e, path, length);
    Entry* first = head.load (std::memory_order_relaxed);
    do
        e->next = first;
    while (! head.compare_exchange_weak (first, e, std::memory_order_release, std::memory_order_relaxed));
    return e;
}

void forget (Entry* e)
{
    if (e == nullptr)
        return;
    e->sequence.fetch_add (1, std::memory_order_release);  // odd: the name no longer counts
    e->taken.store (false, std::memory_order_release);
}

Creating::Creating()
{
    creating.fetch_add (1);
    permitted = ! interrupted.load();
}

Creating::~Creating() { creating.fetch_sub (1); }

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
