#include "audiofile/OggSerial.h"

#include "audiofile/TagBlocks.h"

#include <ogg/ogg.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace
{
// The largest page: its header, 255 lacing values and 255 segments of 255 bytes.
constexpr int maxPage = 27 + 255 + 255 * 255;

uint32_t le32 (const unsigned char* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }

// Calls `page` with each whole page in order (header and body in `buffer`, its offset and
// header size); false when the file is not a sequence of whole pages or a read fails.
bool forEachPage (int fd, int64_t size, std::vector<unsigned char>& buffer,
                  const std::function<bool (int64_t at, int headerSize, int64_t bodySize)>& page)
{
    for (int64_t at = 0; at < size;)
    {
        if (size - at < 27 || ! readBytesAt (fd, at, buffer.data(), 27) || std::memcmp (buffer.data(), "OggS", 4) != 0)
            return false;
        const int headerSize = 27 + buffer[26];
        if (size - at < headerSize || ! readBytesAt (fd, at + 27, buffer.data() + 27, buffer[26]))
            return false;
        int64_t body = 0;
        for (int i = 27; i < headerSize; ++i)
            body += buffer[(size_t) i];
        if (size - at - headerSize < body || ! readBytesAt (fd, at + headerSize, buffer.data() + headerSize, body))
            return false;
        if (! page (at, headerSize, body))
            return false;
        at += headerSize + body;
    }
    return true;
}
} // namespace

std::string serialFromContent (int fd)
{
    struct stat st {};
    if (::fstat (fd, &st) != 0)
        return std::strerror (errno);
    std::vector<unsigned char> buffer ((size_t) maxPage);

    // FNV-1a over every page's body: the codec's headers, the tags and the audio.
    uint32_t hash = 2166136261u;
    bool oneStream = true, first = true;
    uint32_t serial = 0;
    const bool walked = forEachPage (fd, st.st_size, buffer, [&] (int64_t, int headerSize, int64_t body)
    {
        const uint32_t pageSerial = le32 (buffer.data() + 14);
        oneStream = oneStream && (first || pageSerial == serial);
        serial = pageSerial;
        first = false;
        for (int64_t i = 0; i < body; ++i)
            hash = (hash ^ buffer[(size_t) (headerSize + i)]) * 16777619u;
        return true;
    });
    if (! walked)
        return "the Ogg pages written could not be read back";
    if (! oneStream || first)
        return {};

    const bool rewritten = forEachPage (fd, st.st_size, buffer, [&] (int64_t at, int headerSize, int64_t body)
    {
        for (int i = 0; i < 4; ++i)
            buffer[14 + (size_t) i] = (unsigned char) (hash >> (8 * i));
        ogg_page page { buffer.data(), headerSize, buffer.data() + headerSize, (long) body };
        ogg_page_checksum_set (&page);
        return writeBytesAt (fd, at, buffer.data(), headerSize);
    });
    if (! rewritten)
        return std::string ("the Ogg pages' serial number could not be written: ") + std::strerror (errno);
    return {};
}
