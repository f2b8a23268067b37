// The containers besides RIFF and IFF that libsndfile reads: CAF, Wave64 and Sun AU, walked as
// ContainerCheck walks WAV: every byte is the header, audio or a chunk, and the length the
// header declares is held against what the file holds.
#include "audiofile/ContainerCheck.h"

#include "audiofile/ChunkBytes.h"

using namespace chunkbytes;

namespace
{
constexpr int maxChunks = 100000;

// The most of a file's header copied to show a decoder a size it can read.
constexpr int64_t maxHeadCopy = 1 << 20;

bool readAt (int fd, int64_t offset, uint8_t* into, size_t size) { return readBytesAt (fd, offset, into, (int64_t) size); }

std::string trailing (int64_t fileSize, int64_t at)
{
    return std::to_string (fileSize - at) + " bytes after its audio at byte " + std::to_string (at)
         + " are neither audio nor a metadata chunk (a wrong length in its header, or data glued on)";
}

// Wave64's chunk names are GUIDs: four letters and one of two fixed tails.
const uint8_t riffTail[12] = { 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00 };
const uint8_t waveTail[12] = { 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A };
const uint8_t listTail[12] = { 0x2F, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00 };

bool isGuid (const uint8_t* g, const char* name, const uint8_t* tail) { return is (g, name) && std::memcmp (g + 4, tail, 12) == 0; }

bool looksLikeWave64Chunk (const uint8_t* g)
{
    return looksLikeChunkName (g)
        && (std::memcmp (g + 4, waveTail, 12) == 0 || std::memcmp (g + 4, riffTail, 12) == 0 || std::memcmp (g + 4, listTail, 12) == 0);
}
} // namespace

std::string checkCaf (int fd, int64_t fileSize, ContainerFacts& facts)
{
    facts.kind = "CAF";
    bool haveData = false;
    int64_t offset = 8;
    for (int count = 0; offset + 12 <= fileSize; ++count)
    {
        if (count == maxChunks)
            return "it has more than " + std::to_string (maxChunks) + " chunks";
        uint8_t header[12];
        if (! readAt (fd, offset, header, sizeof (header)))
            return readFailure();
        const auto size = (int64_t) get64 (header + 4, true);
        const int64_t body = offset + 12, room = fileSize - body;
        const std::string at = " at byte " + std::to_string (offset);

        if (haveData)
        {
            if (is (header, "caff"))
                return "a second file is joined after its audio" + at + " (render the files separately)";
            if (is (header, "data"))
                return "it has a second 'data' chunk" + at;
            if (! looksLikeChunkName (header))
                return trailing (fileSize, offset);
        }

        if (is (header, "data"))
        {
            // The samples follow a 4-byte edit count; -1: the writer did not know the size.
            haveData = true;
            facts.lengthUnknown = size == -1;
            if (! facts.lengthUnknown && size < 4)
                return "its 'data' chunk is too small to hold audio";
            facts.declaredBytes = size - 4;
            facts.presentBytes = room > 4 ? room - 4 : 0;
            if (facts.lengthUnknown && offset <= maxHeadCopy)
            {
                // libsndfile will not read a size of -1 (ffmpeg's to a pipe): it is shown the
                // header with the size the file holds.
                facts.viewHead.resize ((size_t) offset + 4);
                if (! readBytesAt (fd, 0, facts.viewHead.data(), offset + 4))
                    return readFailure();
                for (int i = 0; i < 8; ++i)
                    facts.viewHead += (char) ((uint64_t) room >> (56 - 8 * i));
                facts.viewFrom = body;
                facts.viewTo = fileSize;
            }
            if (facts.lengthUnknown || size > room)
                break;
            offset = body + size;
            continue;
        }
        if (size < 0 || size > room)
        {
            if (haveData)
                break;  // metadata cut off after the audio leaves the audio whole
            return "its '" + printable (header) + "' chunk claims " + std::to_string (size)
                 + " bytes, more than the rest of the file (" + std::to_string (room) + ")";
        }
        offset = body + size;
    }
    if (! haveData)
        return "it has no 'data' chunk";
    return {};
}

std::string checkWave64 (int fd, int64_t fileSize, ContainerFacts& facts)
{
    uint8_t head[40];
    if (fileSize < 40 || ! readAt (fd, 0, head, sizeof (head)) || ! isGuid (head, "riff", riffTail)
        || ! isGuid (head + 24, "wave", waveTail))
        return {};
    facts.kind = "W64";
    bool haveData = false;
    int64_t offset = 40;
    for (int count = 0; offset + 24 <= fileSize; ++count)
    {
        if (count == maxChunks)
            return "it has more than " + std::to_string (maxChunks) + " chunks";
        uint8_t header[24];
        if (! readAt (fd, offset, header, sizeof (header)))
            return readFailure();
        const uint64_t size = get64 (header + 16, false);  // the chunk's header included
        const int64_t body = offset + 24, room = fileSize - body;
        const std::string at = " at byte " + std::to_string (offset);

        if (haveData)
        {
            if (isGuid (header, "riff", riffTail))
                return "a second file is joined after its audio" + at + " (render the files separately)";
            if (isGuid (header, "data", waveTail))
                return "it has a second 'data' chunk" + at;
            if (! looksLikeWave64Chunk (header))
                return trailing (fileSize, offset);
        }
        if (size < 24)
            return "its '" + printable (header) + "' chunk" + at + " claims " + std::to_string (size)
                 + " bytes, less than its own header";
        // A size beyond any file is ffmpeg's "unknown" when it writes to a pipe; ffmpeg itself
        // does not read such a file, so no other reader stands behind a length for it.
        if (size >= (uint64_t) INT64_MAX && isGuid (header, "data", waveTail))
            return "its 'data' chunk" + at + " gives no length (as ffmpeg writes W64 to a pipe), which other readers refuse"
                   " (save it as WAV or W64 to a file first)";
        const int64_t declared = size >= (uint64_t) INT64_MAX ? room + 1 : (int64_t) size - 24;

        if (isGuid (header, "data", waveTail))
        {
            haveData = true;
            facts.declaredBytes = declared;
            facts.presentBytes = room;
            if (declared > room)
                break;
        }
        else if (declared > room)
        {
            if (haveData)
                break;
            return "its '" + printable (header) + "' chunk claims " + std::to_string (declared)
                 + " bytes, more than the rest of the file (" + std::to_string (room) + ")";
        }
        offset = body + ((declared + 7) & ~(int64_t) 7);
    }
    if (! haveData)
        return "it has no 'data' chunk";
    return {};
}

std::string checkSunAu (int fd, int64_t fileSize, ContainerFacts& facts)
{
    uint8_t head[24];
    if (fileSize < 24 || ! readAt (fd, 0, head, sizeof (head)))
        return {};
    facts.kind = "AU";
    const int64_t start = get32 (head + 4, true), size = get32 (head + 8, true);
    if (start < 24 || start > fileSize)
        return "its header says the audio starts at byte " + std::to_string (start) + ", outside the file";
    // Nothing follows the samples in this format: a size the file exceeds leaves bytes that
    // some readers play and others do not.
    facts.lengthUnknown = size == 0xFFFFFFFFll;
    facts.declaredBytes = size;
    facts.presentBytes = fileSize - start;
    if (! facts.lengthUnknown && size < fileSize - start)
    {
        uint8_t next[4] {};
        if (fileSize - (start + size) >= 4 && readAt (fd, start + size, next, 4) && is (next, ".snd"))
            return "a second file is joined after its audio at byte " + std::to_string (start + size)
                 + " (render the files separately)";
        const int64_t after = fileSize - start - size;
        return std::to_string (after) + (after == 1 ? " byte after its audio at byte " : " bytes after its audio at byte ")
             + std::to_string (start + size) + (after == 1 ? " is" : " are") + " not audio (a wrong length in its header, or data glued on)";
    }
    return {};
}
