#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

// Reads a regular file through its own offset (pread), so decoders that take read and seek
// callbacks neither disturb nor depend on the descriptor's shared offset.
// It may be limited to a stretch of the file, which it then presents as a file of its own.
struct FileReader
{
    int fd = -1;
    int64_t offset = 0;  // from `base`
    int64_t size = 0;    // of the stretch
    int64_t base = 0;

    long read (void* dest, size_t bytes)
    {
        const int64_t left = size - offset;
        if (left <= 0)
            return 0;
        const auto n = ::pread (fd, dest, (size_t) std::min<int64_t> ((int64_t) bytes, left), (off_t) (base + offset));
        if (n > 0)
            offset += n;
        return (long) n;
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
