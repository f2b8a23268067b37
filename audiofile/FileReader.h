#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Reads a regular file through its own offset (pread), so decoders that take read and seek
// callbacks neither disturb nor depend on the descriptor's shared offset.
// It may be limited to a stretch of the file, which it then presents as a file of its own, and
// that stretch may be preceded by a few bytes made here (`head`): a header in the layout the
// decoder reads, in front of the file's own samples.
struct FileReader
{
    int fd = -1;
    int64_t offset = 0;  // in the whole presented file (head, then the stretch)
    int64_t size = 0;    // of the presented file, head included
    int64_t base = 0;    // where the stretch starts in the file
    std::string head;

    // Fills as much of `dest` as the presented file has left (a decoder takes a short read as
    // its end); -1 on a read error.
    long read (void* dest, size_t bytes)
    {
        auto* into = static_cast<char*> (dest);
        size_t done = 0;
        const auto made = (int64_t) head.size();
        while (done < bytes && offset < size)
        {
            const auto want = (size_t) std::min<int64_t> ((int64_t) (bytes - done), size - offset);
            if (offset < made)
            {
                const auto n = (size_t) std::min<int64_t> ((int64_t) want, made - offset);
                std::memcpy (into + done, head.data() + offset, n);
                done += n;
                offset += (int64_t) n;
                continue;
            }
            const auto n = ::pread (fd, into + done, want, (off_t) (base + offset - made));
            if (n < 0)
                return done > 0 ? (long) done : -1;
            if (n == 0)
                break;
            done += (size_t) n;
            offset += n;
        }
        return (long) done;
    }

    // whence as for lseek; returns the new offset, or -1.
    int64_t seek (int64_t to, int whence)
    {
        const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? offset : size;
        if (from + to < 0)
            return -1;
        offset = from + to;
        return offset;
    }
};
