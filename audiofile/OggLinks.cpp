#include "audiofile/OggLinks.h"

#include <unistd.h>

#include <cstring>

std::vector<std::pair<int64_t, int64_t>> findOggLinks (int fd, int64_t fileSize)
{
    std::vector<std::pair<int64_t, int64_t>> links;
    int64_t at = 0, linkStart = 0;
    bool open = false;  // a link has begun and not yet ended
    while (at < fileSize)
    {
        unsigned char header[27 + 255];
        if (fileSize - at < 27 || ::pread (fd, header, 27, (off_t) at) != 27 || std::memcmp (header, "OggS", 4) != 0)
            return {};
        const int segments = header[26];
        if (::pread (fd, header + 27, (size_t) segments, (off_t) (at + 27)) != segments)
            return {};
        int64_t body = 0;
        for (int i = 0; i < segments; ++i)
            body += header[27 + i];
        const unsigned flags = header[5];
        if ((flags & 0x02) != 0 && ! open)
        {
            linkStart = at;
            open = true;
        }
        at += 27 + segments + body;
        if ((flags & 0x04) != 0 && open)
        {
            links.emplace_back (linkStart, at);
            open = false;
        }
    }
    if (at != fileSize)
        return {};
    if (open)
        links.emplace_back (linkStart, at);  // a last link without its end page: the decoder decides
    return links;
}
