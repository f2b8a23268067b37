#include "audiofile/ContainerCheck.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace
{
// A file with more chunks than this before its audio is not a real recording.
constexpr int maxChunks = 100000;

bool readAt (int fd, int64_t offset, uint8_t* into, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::pread (fd, into + done, size - done, (off_t) (offset + (int64_t) done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

uint32_t get32 (const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]
                     : (uint32_t) p[3] << 24 | (uint32_t) p[2] << 16 | (uint32_t) p[1] << 8 | p[0];
}

uint64_t get64le (const uint8_t* p) { return (uint64_t) get32 (p + 4, false) << 32 | get32 (p, false); }

bool is (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

std::string printable (const uint8_t* id)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (id[i] >= 0x20 && id[i] < 0x7f) ? (char) id[i] : '?';
    return s;
}

// Chunk names are letters, digits and spaces in practice (a few writers use '_' or '-').
bool looksLikeChunkName (const uint8_t* id)
{
    for (int i = 0; i < 4; ++i)
        if (! std::isalnum (id[i]) && id[i] != ' ' && id[i] != '_' && id[i] != '-')
            return false;
    return true;
}

// A size a streaming writer leaves for "unknown": the largest 32-bit size, or one within
// 16 MB of 2^31 (the largest signed size less a header, as sox writes it).
bool isPlaceholder (int64_t size) { return size == 0xFFFFFFFFll || (size >= 0x7F000000ll && size <= 0x80000000ll); }
} // namespace

std::string checkContainer (int fd, int64_t fileSize, ContainerFacts& facts)
{
    uint8_t head[12];
    if (fileSize < 12 || ! readAt (fd, 0, head, sizeof (head)))
        return {};

    const bool rf64 = is (head, "RF64") && is (head + 8, "WAVE");
    const bool riff = (is (head, "RIFF") || is (head, "RIFX") || rf64) && is (head + 8, "WAVE");
    const bool aiff = is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC"));
    if (! riff && ! aiff)
        return {};

    facts.kind = aiff ? "AIFF" : "WAV";
    const bool bigEndian = aiff || is (head, "RIFX");
    const char* dataId = aiff ? "SSND" : "data";
    int64_t ds64DataSize = -1;
    bool haveData = false;

    int64_t offset = 12;
    for (int count = 0; offset + 8 <= fileSize; ++count)
    {
        if (count == maxChunks)
            return "it has more than " + std::to_string (maxChunks) + " chunks";

        uint8_t header[8];
        if (! readAt (fd, offset, header, sizeof (header)))
            return std::string ("reading it failed: ") + std::strerror (errno);

        const uint32_t size = get32 (header + 4, bigEndian);
        const int64_t body = offset + 8;
        const int64_t room = fileSize - body;

        if (haveData)
        {
            // After the audio: metadata chunks only. Fewer than 8 bytes (a pad) are let be.
            const std::string at = " at byte " + std::to_string (offset);
            if (is (header, "RIFF") || is (header, "RF64") || is (header, "FORM"))
                return "a second file is joined after its audio" + at + " (render the files separately)";
            if (is (header, dataId))
                return std::string ("it has a second '") + dataId + "' chunk" + at;
            if (! looksLikeChunkName (header))
                return std::to_string (fileSize - offset) + " bytes after its audio" + at
                     + " are neither audio nor a metadata chunk (a wrong length in its header, or data glued on)";
        }

        if (is (header, dataId))
        {
            haveData = true;
            int64_t declared = size;
            if (rf64 && size == 0xFFFFFFFFu && ds64DataSize >= 0)
                declared = ds64DataSize;
            else if ((! aiff && size == 0xFFFFFFFFu) || (declared > room && isPlaceholder (declared)))
                facts.lengthUnknown = true;

            // SSND starts with an offset and a block size before the samples.
            const int64_t skip = aiff ? 8 : 0;
            if (declared < skip)
                return "its '" + printable (header) + "' chunk is too small to hold audio";

            facts.declaredBytes = declared - skip;
            facts.presentBytes = room > skip ? room - skip : 0;
            if (facts.lengthUnknown || declared > room)
                break;  // the rest of the file is sample data

            offset = body + declared + (declared & 1);
            continue;
        }

        if ((int64_t) size > room)
        {
            // Metadata cut off after the audio leaves the audio whole; before it, nothing
            // past this point can be found.
            if (haveData)
                break;
            return "its '" + printable (header) + "' chunk claims " + std::to_string (size)
                 + " bytes, more than the rest of the file (" + std::to_string (room) + ")";
        }

        if (rf64 && is (header, "ds64") && size >= 16)
        {
            uint8_t sizes[16];
            if (! readAt (fd, body, sizes, sizeof (sizes)))
                return std::string ("reading it failed: ") + std::strerror (errno);
            const uint64_t dataSize = get64le (sizes + 8);
            ds64DataSize = dataSize > (uint64_t) std::numeric_limits<int64_t>::max()
                               ? std::numeric_limits<int64_t>::max()
                               : (int64_t) dataSize;
        }

        if (aiff && is (header, "COMM") && size >= 6)
        {
            uint8_t comm[6];
            if (! readAt (fd, body, comm, sizeof (comm)))
                return std::string ("reading it failed: ") + std::strerror (errno);
            facts.declaredFrames = get32 (comm + 2, true);
        }

        offset = body + size + (size & 1);
    }

    if (! haveData)
        return std::string ("it has no '") + dataId + "' chunk";
    return {};
}
