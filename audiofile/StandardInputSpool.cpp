/*
 * Copies standard input once into an unnamed temporary file and hands out a fresh descriptor to
 * that copy on each call. Up to 12 leading bytes are read and sniffed before any file is made. The
 * data then streams in blocks of up to 1 MiB. When a folder fails, the bytes written so far move
 * to the next candidate folder. A mutex-guarded Spool records the outcome, failure included, so
 * standard input is read at most once per process.
 */
#include "audiofile/StandardInputSpool.h"

#include "audiofile/UnnamedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{
bool writeAll (int fd, const char* p, size_t bytes)
{
    while (bytes > 0)
    {
        const ssize_t n = ::write (fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that returns 0 sets errno to ENOSPC, so the caller's errno-based message has
            // a cause.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        bytes -= (size_t) n;
    }
    return true;
}

// Retries only after a signal. A short count is returned as is, so callers loop for more.
ssize_t readSome (int fd, char* into, size_t bytes)
{
    for (;;)
    {
        const ssize_t n = ::read (fd, into, bytes);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// WAV/RF64/BW64, AIFF, CAF, W64, AU, FLAC, Ogg, an ID3v2 tag (MP3, or FLAC behind one), or an
// MPEG audio sync.
bool startsLikeAudio (const char* p, size_t n)
{
    // Each magic needs 4 bytes, but 3 bytes can still pass as "ID3". An MPEG sync is 0xFF followed
    // by a byte whose top three bits are set, giving 11 set bits.
    const auto is = [&] (const char* magic) { return n >= 4 && std::memcmp (p, magic, 4) == 0; };
    if (is ("RIFF") || is ("RIFX") || is ("RF64") || is ("BW64") || is ("FORM") || is ("caff") || is ("riff") || is (".snd")
        || is ("fLaC") || is ("OggS"))
        return true;
    if (n >= 3 && std::memcmp (p, "ID3", 3) == 0)
        return true;
    return n >= 2 && (unsigned char) p[0] == 0xFF && ((unsigned char) p[1] & 0xE0) == 0xE0;
}

// Moves the first `bytes` of `from` into `to` (the first folder ran out of room).
bool copyFile (int from, int to, off_t bytes)
{
    std::vector<char> buffer (1 << 16);
    for (off_t at = 0; at < bytes;)
    {
        // Uses pread from offset 0, so the source's file offset is not moved. The destination is
        // new, so writes start at its beginning.
        const ssize_t n = ::pread (from, buffer.data(), (size_t) std::min<off_t> ((off_t) buffer.size(), bytes - at), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (! writeAll (to, buffer.data(), (size_t) n))
            return false;
        at += n;
    }
    return true;
}

struct Spool
{
    std::mutex lock;
    // Set before the copy is attempted, so a failure is also remembered and returned to every
    // later caller.
    bool made = false;
    int fd = -1;
    std::string error;
};

Spool& spool()
{
    static Spool s;
    return s;
}

std::string describeFolder (const std::string& folder, int e)
{
    return folder + " (" + std::strerror (e) + ")";
}

// Copies standard input whole; returns the copy's descriptor or -1 with `error` set.
int copyStandardInput (const std::string& fallbackFolder, std::string& error)
{
    std::vector<char> buffer (1 << 20);
    size_t head = 0;
    // Fewer than 12 bytes is accepted if input ends early. Only an input of zero bytes is refused
    // as empty.
    while (head < 12)
    {
        const ssize_t n = readSome (STDIN_FILENO, buffer.data() + head, 12 - head);
        if (n < 0)
        {
            error = std::string ("reading standard input failed: ") + std::strerror (errno);
            return -1;
        }
        if (n == 0)
            break;
        head += (size_t) n;
    }
    if (head == 0)
    {
        error = "standard input is empty";
        return -1;
    }
    if (! startsLikeAudio (buffer.data(), head))
    {
        error = "standard input is not in a supported format (WAV, AIFF, CAF, W64, AU, FLAC, Ogg Vorbis, Opus or MP3): it does not"
                " start like any of them";
        return -1;
    }

    // Where the copy may go, in order; a folder that fails is left for the next.
    std::vector<std::string> folders { temporaryFolder() };
    if (! fallbackFolder.empty() && fallbackFolder != folders[0])
        folders.push_back (fallbackFolder);
    std::string tried;
    size_t next = 0;
    int fd = -1;
    off_t written = 0;  // bytes of whole blocks in the copy
    // Records the failed folder, then tries each remaining folder in turn. A new file replaces the
    // old one only after the whole blocks, `written` bytes, are copied into it. A folder that
    // fails adds its own reason, giving a message like "A (reason), nor in B (reason)".
    auto moveOn = [&] (int e)
    {
        tried += (tried.empty() ? "" : ", nor in ") + describeFolder (folders[next - 1], e);
        for (; next < folders.size(); )
        {
            const int to = makeUnnamedFile (folders[next++]);
            if (to >= 0 && (fd < 0 || copyFile (fd, to, written)))
            {
                if (fd >= 0)
                    ::close (fd);
                fd = to;
                return true;
            }
            const int why = errno;
            if (to >= 0)
                ::close (to);
            tried += ", nor in " + describeFolder (folders[next - 1], why);
        }
        return false;
    };

    fd = makeUnnamedFile (folders[next++]);
    // The first file could not be made, so moveOn has nothing to copy, because fd is still -1.
    if (fd < 0 && ! moveOn (errno))
    {
        error = "standard input cannot be kept for reading: no temporary file could be made in " + tried;
        return -1;
    }

    // The sniffed bytes are still at the start of the buffer, so they become the first block
    // written.
    size_t have = head;
    for (;;)
    {
        if (have > 0 && ! writeAll (fd, buffer.data(), have))
        {
            // Part of this block may be in the full file: the whole blocks move, then the
            // block is written again.
            if (! moveOn (errno))
            {
                if (fd >= 0)
                    ::close (fd);
                error = "standard input cannot be kept for reading: no room in " + tried;
                return -1;
            }
            // `have` is unchanged, so the same block is written again into the new file. For
            // example, after a 12-byte head and one full 1 MiB block, `written` is 1048588. The
            // partial third block left in the old file is not copied.
            continue;
        }
        written += (off_t) have;
        const ssize_t n = readSome (STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0)
        {
            error = std::string ("reading standard input failed: ") + std::strerror (errno);
            ::close (fd);
            return -1;
        }
        if (n == 0)
            break;
        have = (size_t) n;
    }
    return fd;
}
} // namespace

int openStandardInputCopy (const std::string& fallbackFolder, std::string& error)
{
    auto& s = spool();
    // The lock is held for the whole copy, so a concurrent first caller waits instead of reading
    // standard input too.
    const std::lock_guard<std::mutex> held (s.lock);
    if (! s.made)
    {
        s.made = true;
        s.fd = copyStandardInput (fallbackFolder, s.error);
    }
    if (s.fd < 0)
    {
        error = s.error;
        return -1;
    }
    // Each call gets its own descriptor, so readers do not share an offset with the kept copy.
    const int fd = reopenForReading (s.fd);
    if (fd < 0)
        error = std::string ("cannot read the copy of standard input: ") + std::strerror (errno);
    return fd;
}
