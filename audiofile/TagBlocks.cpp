#include "audiofile/TagBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
// Moves exactly `size` bytes at `offset` with `transfer` (pread or pwrite of the bytes from
// `done` on), going on after a signal; false at the end of the file or on an error.
template <typename Transfer>
bool wholeTransfer (int64_t offset, int64_t size, Transfer transfer)
{
    for (int64_t done = 0; done < size;)
    {
        const auto n = transfer (done, (size_t) (size - done), (off_t) (offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
} // namespace

bool readBytesAt (int fd, int64_t offset, void* into, int64_t size)
{
    auto* p = static_cast<unsigned char*> (into);
    return wholeTransfer (offset, size, [&] (int64_t done, size_t n, off_t at) { return ::pread (fd, p + done, n, at); });
}

bool writeBytesAt (int fd, int64_t offset, const void* from, int64_t size)
{
    const auto* p = static_cast<const unsigned char*> (from);
    return wholeTransfer (offset, size, [&] (int64_t done, size_t n, off_t at) { return ::pwrite (fd, p + done, n, at); });
}

int64_t endOfLeadingTags (int fd, int64_t fileSize)
{
    int64_t at = 0;
    // A tag after a tag happens (taggers that prepend instead of replacing); a few at most.
    for (int tags = 0; tags < 16; ++tags)
    {
        unsigned char h[10];
        if (fileSize - at < 10 || ! readBytesAt (fd, at, h, 10) || std::memcmp (h, "ID3", 3) != 0)
            break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
            break;  // not a synchsafe size: not a tag
        const int64_t size = (int64_t) h[6] << 21 | (int64_t) h[7] << 14 | (int64_t) h[8] << 7 | h[9];
        const int64_t footer = (h[5] & 0x10) != 0 ? 10 : 0;
        if (at + 10 + size + footer > fileSize)
            break;
        at += 10 + size + footer;
    }
    return at;
}

int64_t startAfterLeadingTags (int fd, int64_t fileSize)
{
    int64_t at = endOfLeadingTags (fd, fileSize);

    // Zeros after a tag, outside its size (a tagger's padding miscounted), before MPEG frames:
    // MP3 decoders search past them for the first frame.
    if (at > 0)
    {
        unsigned char block[4096];
        for (int64_t from = at; from < fileSize;)
        {
            const auto n = std::min<int64_t> ((int64_t) sizeof (block), fileSize - from);
            if (! readBytesAt (fd, from, block, n))
                break;
            int64_t i = 0;
            while (i < n && block[i] == 0)
                ++i;
            if (i == n)
            {
                from += n;
                continue;
            }
            unsigned char sync[2];
            if (from + i > at && readBytesAt (fd, from + i, sync, 2) && sync[0] == 0xFF && (sync[1] & 0xE0) == 0xE0)
                at = from + i;
            break;
        }
    }
    return at;
}

namespace
{
// An ID3v2.4 tag appended at the end carries a footer, "3DI" and the tag's size, so it can be
// found from the end; the size leaves out the header and the footer.
int64_t beforeAppendedId3v2 (int fd, int64_t end)
{
    unsigned char f[10], h[3];
    if (end < 20 || ! readBytesAt (fd, end - 10, f, 10) || std::memcmp (f, "3DI", 3) != 0 || ((f[6] | f[7] | f[8] | f[9]) & 0x80) != 0)
        return end;
    const int64_t size = (int64_t) f[6] << 21 | (int64_t) f[7] << 14 | (int64_t) f[8] << 7 | f[9];
    const int64_t at = end - 20 - size;
    if (at < 0 || ! readBytesAt (fd, at, h, 3) || std::memcmp (h, "ID3", 3) != 0)
        return end;
    return at;
}
} // namespace

int64_t endBeforeTrailingTags (int fd, int64_t fileSize)
{
    int64_t end = fileSize;
    unsigned char tag[3];
    if (end >= 128 && readBytesAt (fd, end - 128, tag, 3) && std::memcmp (tag, "TAG", 3) == 0)
        end -= 128;
    end = beforeAppendedId3v2 (fd, end);

    // APEv2: a 32-byte footer "APETAGEX", version, size (items and footer), count, flags.
    unsigned char footer[32];
    if (end >= 32 && readBytesAt (fd, end - 32, footer, 32) && std::memcmp (footer, "APETAGEX", 8) == 0)
    {
        const auto le32 = [&] (int i)
        { return (int64_t) footer[i] | (int64_t) footer[i + 1] << 8 | (int64_t) footer[i + 2] << 16 | (int64_t) footer[i + 3] << 24; };
        const int64_t size = le32 (12);
        const bool hasHeader = (footer[23] & 0x80) != 0;
        const int64_t whole = size + (hasHeader ? 32 : 0);
        if (size >= 32 && whole <= end)
            end -= whole;
    }
    return beforeAppendedId3v2 (fd, end);
}
