#include "audiofile/ContainerCheck.h"

#include "audiofile/ChunkBytes.h"

#include <limits>

using namespace chunkbytes;

namespace
{
// A file with more chunks than this before its audio is not a real recording.
constexpr int maxChunks = 100000;

// A 'fmt ' chunk larger than this is no real one (the largest, with ADPCM coefficients, take
// a few dozen bytes); it is copied when the decoder is shown a header made here.
constexpr uint32_t maxFmtBytes = 4096;

bool readAt (int fd, int64_t offset, uint8_t* into, size_t size) { return readBytesAt (fd, offset, into, (int64_t) size); }

// The size sox writes for "unknown" when it writes to a pipe: as many whole frames as fit in
// 0x7FFFF000 bytes (WAV) or 0x7F000000 (AIFF, whose SSND adds its 8-byte offset and block size);
// -1 where the frame size is unknown.
int64_t soxPlaceholder (bool aiff, uint32_t frameBytes)
{
    if (frameBytes == 0)
        return -1;
    const int64_t room = aiff ? 0x7F000000ll : 0x7FFFF000ll;
    return room - room % frameBytes + (aiff ? 8 : 0);
}

// Plain samples (integer PCM or IEEE float, extensible or not) take whole bytes each, so a
// frame is channels times that; a block alignment that says otherwise makes one decoder step by
// the alignment and another by the sample size, and neither is the writer's audio for sure.
std::string checkFormat (const uint8_t* fmt, uint32_t size, bool bigEndian)
{
    if (size < 16)
        return {};
    const uint32_t tag = get16 (fmt, bigEndian), channels = get16 (fmt + 2, bigEndian);
    const uint32_t align = get16 (fmt + 12, bigEndian), bits = get16 (fmt + 14, bigEndian);
    const uint32_t sub = size >= 26 ? get16 (fmt + 24, bigEndian) : 0;
    const bool plain = tag == 1 || tag == 3 || (tag == 0xFFFE && (sub == 1 || sub == 3));
    if (! plain || channels == 0 || bits == 0)
        return {};
    const uint32_t frame = channels * ((bits + 7) / 8);
    if (align == frame)
        return {};
    return "its 'fmt ' chunk disagrees with itself: " + std::to_string (bits) + "-bit samples in " + std::to_string (channels)
         + (channels == 1 ? " channel take " : " channels take ") + std::to_string (frame)
         + " bytes a frame, its block alignment says " + std::to_string (align);
}
} // namespace

std::string checkContainer (int fd, int64_t fileSize, ContainerFacts& facts)
{
    uint8_t head[12];
    if (fileSize < 12 || ! readAt (fd, 0, head, sizeof (head)))
        return {};
    if (is (head, "caff"))
        return checkCaf (fd, fileSize, facts);
    if (is (head, "riff"))
        return checkWave64 (fd, fileSize, facts);
    if (is (head, ".snd"))
        return checkSunAu (fd, fileSize, facts);

    // BW64 is RF64 under another name (broadcast audio with a ds64 chunk).
    const bool bw64 = is (head, "BW64") && is (head + 8, "WAVE");
    const bool rf64 = (is (head, "RF64") || bw64) && is (head + 8, "WAVE");
    const bool riff = (is (head, "RIFF") || is (head, "RIFX") || rf64) && is (head + 8, "WAVE");
    const bool aiff = is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC"));
    if (! riff && ! aiff)
        return {};

    facts.kind = aiff ? "AIFF" : "WAV";
    const bool bigEndian = aiff || is (head, "RIFX");
    const char* dataId = aiff ? "SSND" : "data";
    int64_t ds64DataSize = -1;
    bool haveData = false, zeroPlaceholder = false;
    int64_t dataBody = -1, dataBytes = 0, fmtAt = -1;
    uint32_t fmtSize = 0, fmtAlign = 0, commFrameBytes = 0;

    // Where the chunk after one ending at `end` starts: after the pad byte of an odd size,
    // unless the writer left the pad out and the next chunk starts right there.
    const auto nextChunk = [&] (int64_t end, bool odd)
    {
        uint8_t id[4];
        if (! odd)
            return end;
        if (end + 1 + 4 <= fileSize && readAt (fd, end + 1, id, 4) && looksLikeChunkName (id))
            return end + 1;
        if (end + 4 <= fileSize && readAt (fd, end, id, 4) && looksLikeChunkName (id))
            return end;
        return end + 1;
    };

    int64_t offset = 12;
    for (int count = 0; offset + 8 <= fileSize; ++count)
    {
        if (count == maxChunks)
            return "it has more than " + std::to_string (maxChunks) + " chunks";

        uint8_t header[8];
        if (! readAt (fd, offset, header, sizeof (header)))
            return readFailure();

        const uint32_t size = get32 (header + 4, bigEndian);
        const int64_t body = offset + 8;
        const int64_t room = fileSize - body;

        if (haveData)
        {
            // After the audio: metadata chunks only. Fewer than 8 bytes (a pad) are let be.
            const std::string at = " at byte " + std::to_string (offset);
            if (is (header, "RIFF") || is (header, "RF64") || is (header, "BW64") || is (header, "FORM"))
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
            else if (! aiff && size == 0xFFFFFFFFu)
                facts.lengthUnknown = true;
            else if (! aiff && ! rf64 && size == 0 && room > 0)
                facts.lengthUnknown = zeroPlaceholder = true;  // a recorder that never came back to it
            else if (declared > room && declared == soxPlaceholder (aiff, aiff ? commFrameBytes : fmtAlign))
                facts.lengthUnknown = true;

            // SSND starts with an offset and a block size before the samples.
            const int64_t skip = aiff ? 8 : 0;
            if (! facts.lengthUnknown && declared < skip)
                return "its '" + printable (header) + "' chunk is too small to hold audio";

            facts.declaredBytes = declared - skip;
            facts.presentBytes = room > skip ? room - skip : 0;
            dataBody = body;
            dataBytes = facts.lengthUnknown ? room : std::min (declared, room);
            if (facts.lengthUnknown || declared > room)
                break;  // the rest of the file is sample data

            offset = nextChunk (body + declared, (declared & 1) != 0);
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
                return readFailure();
            const uint64_t dataSize = get64 (sizes + 8, false);
            ds64DataSize = dataSize > (uint64_t) std::numeric_limits<int64_t>::max()
                               ? std::numeric_limits<int64_t>::max()
                               : (int64_t) dataSize;
        }

        if (! aiff && is (header, "fmt ") && fmtAt < 0)
        {
            uint8_t fmt[40] {};
            if (! readAt (fd, body, fmt, std::min<size_t> (size, sizeof (fmt))))
                return readFailure();
            if (auto fault = checkFormat (fmt, size, bigEndian); ! fault.empty())
                return fault;
            fmtAt = offset;
            fmtSize = size;
            fmtAlign = size >= 16 ? get16 (fmt + 12, bigEndian) : 0;
        }

        if (aiff && is (header, "COMM") && size >= 8)
        {
            uint8_t comm[8];
            if (! readAt (fd, body, comm, sizeof (comm)))
                return readFailure();
            facts.declaredFrames = get32 (comm + 2, true);
            commFrameBytes = get16 (comm, true) * ((get16 (comm + 6, true) + 7) / 8);
        }

        offset = nextChunk (body + size, (size & 1) != 0);
    }

    if (! haveData)
        return std::string ("it has no '") + dataId + "' chunk";

    // libsndfile reads neither a 'fmt ' chunk after the audio, nor a 0 data size as "to the end",
    // nor BW64 by name: it is shown the same audio in the layout it reads.
    const bool fmtAfterData = fmtAt > dataBody;
    if (aiff || ! (bw64 || fmtAfterData || zeroPlaceholder))
        return {};
    if (bw64 && ! fmtAfterData)
    {
        facts.viewHead = "RF64";
        facts.viewFrom = 4;
        facts.viewTo = fileSize;
        return {};
    }
    if (fmtAt < 0)
        return {};  // no 'fmt ' chunk at all: the decoder says so
    if (fmtSize > maxFmtBytes)
        return "its 'fmt ' chunk claims " + std::to_string (fmtSize) + " bytes, more than any format description takes";
    const int64_t fmtPadded = fmtSize + (fmtSize & 1);
    if (dataBytes > 0xFFFFFFF0ll - 12 - fmtPadded)
        return "its 'fmt ' chunk follows more than 4 GB of audio, a layout this reader cannot follow";

    std::string fmtBody ((size_t) fmtPadded, '\0');
    if (! readBytesAt (fd, fmtAt + 8, fmtBody.data(), fmtSize))
        return readFailure();
    std::string view = bigEndian ? "RIFX" : "RIFF";
    put32 (view, (uint32_t) (4 + 8 + fmtPadded + 8 + dataBytes), bigEndian);
    view += "WAVEfmt ";
    put32 (view, fmtSize, bigEndian);
    view += fmtBody + "data";
    put32 (view, (uint32_t) dataBytes, bigEndian);
    facts.viewHead = view;
    facts.viewFrom = dataBody;
    facts.viewTo = dataBody + dataBytes;
    return {};
}
