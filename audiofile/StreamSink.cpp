/*
 * Streams WAV to standard output. A header with placeholder sizes goes first, then raw
 * little-endian samples from a SoundFileWriter on the same descriptor. When standard output is a
 * seekable regular file opened without append, finish patches the real sizes in afterwards. The
 * call order is open, then write, then finish.
 */
#include "audiofile/StreamSink.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string writeFailed (const std::string& why) { return "writing to standard output failed: " + why; }

void put16 (std::vector<uint8_t>& out, uint32_t v) { out.push_back ((uint8_t) v); out.push_back ((uint8_t) (v >> 8)); }
// Little-endian: 0x12345678 is written as 78 56 34 12.
void put32 (std::vector<uint8_t>& out, uint32_t v) { put16 (out, v & 0xffff); put16 (out, v >> 16); }
void putId (std::vector<uint8_t>& out, const char* id) { out.insert (out.end(), id, id + 4); }

std::vector<uint8_t> streamHeader (int bitDepth, double sampleRate, int numChannels)
{
    // A depth of 32 means IEEE float, which needs an 18-byte fmt chunk ending in a zero extension
    // size. The header is 44 bytes for integer PCM and 46 for float. For example, with 2 channels
    // at 24 bits, blockAlign is 6, and at 48000 Hz the byte rate is 288000.
    const bool isFloat = bitDepth == 32;
    const uint32_t blockAlign = (uint32_t) (numChannels * bitDepth / 8);
    std::vector<uint8_t> h;
    putId (h, "RIFF");
    put32 (h, 0xFFFFFFFFu);
    putId (h, "WAVE");
    putId (h, "fmt ");
    put32 (h, isFloat ? 18 : 16);
    put16 (h, isFloat ? 3 : 1);  // IEEE float or integer PCM
    put16 (h, (uint32_t) numChannels);
    put32 (h, (uint32_t) sampleRate);
    put32 (h, (uint32_t) sampleRate * blockAlign);
    put16 (h, blockAlign);
    put16 (h, (uint32_t) bitDepth);
    if (isFloat)
        put16 (h, 0);
    putId (h, "data");
    put32 (h, 0xFFFFFFFFu);
    return h;
}

bool writeFully (int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

std::string StreamSink::open (const OutputFormat& format, int bitDepth, double sampleRate, int numChannels,
                              const struct stat* input)
{
    struct stat out {};
    if (::fstat (STDOUT_FILENO, &out) != 0)
        return writeFailed (std::strerror (errno));
    // The same-file check applies only when standard output is a regular file, matching device and
    // inode.
    if (input != nullptr && S_ISREG (out.st_mode) && out.st_dev == input->st_dev && out.st_ino == input->st_ino)
        return "output (standard output) is the input file; choose another name";
    if (::isatty (STDOUT_FILENO))
        return "standard output is a terminal; redirect it to a file or a pipe for -o -";

    // An append-mode descriptor writes at the end whatever the offset: no sizes go back there.
    const int flags = ::fcntl (STDOUT_FILENO, F_GETFL);
    // If lseek fails, headerAt becomes -1 and finish skips the size update, as it does for a pipe.
    if (S_ISREG (out.st_mode) && flags >= 0 && (flags & O_APPEND) == 0)
        headerAt = (int64_t) ::lseek (STDOUT_FILENO, 0, SEEK_CUR);

    const auto header = streamHeader (bitDepth, sampleRate, numChannels);
    headerBytes = (int64_t) header.size();
    if (! writeFully (STDOUT_FILENO, header.data(), header.size()))
        return writeFailed (std::strerror (errno));

    // The samples after the header are plain little-endian frames.
    const int raw = SF_FORMAT_RAW | (format.code & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    // The writer continues at the current offset, right after the header.
    if (auto error = writer.open (STDOUT_FILENO, raw, sampleRate, numChannels); ! error.empty())
        return writeFailed (error);
    return {};
}

bool StreamSink::write (const float* const* channels, int numFrames)
{
    return writer.write (channels, numFrames);
}

std::string StreamSink::failure() const
{
    const auto problem = writer.problem();
    return problem.empty() ? std::string() : writeFailed (problem);
}

std::string StreamSink::finish()
{
    // The writer is closed first so every frame is out before the end offset is measured.
    if (auto problem = writer.close(); ! problem.empty())
        return writeFailed (problem);
    if (headerAt >= 0)
        if (auto problem = writeSizes(); ! problem.empty())
            return writeFailed (problem);
    return {};
}

std::string StreamSink::writeSizes()
{
    const auto end = (int64_t) ::lseek (STDOUT_FILENO, 0, SEEK_CUR);
    if (end < headerAt + headerBytes)
        return std::strerror (errno);
    // `data` counts everything written after the header, which is the sample bytes.
    const int64_t data = end - headerAt - headerBytes;
    // A chunk of odd length is followed by a pad byte.
    if (data % 2 != 0)
    {
        const uint8_t pad = 0;
        if (! writeFully (STDOUT_FILENO, &pad, 1))
            return std::strerror (errno);
    }
    // For example, a 44-byte header with 1001 data bytes gets a pad byte, so RIFF is 44 − 8 + 1001
    // + 1 = 1038, while the data field stays 1001.
    const int64_t riff = headerBytes - 8 + data + data % 2;
    if (riff > (int64_t) 0xFFFFFFFEu)
        return {};  // past 4 GB a WAV cannot say its size: the stream's marks stay
    const auto putAt = [] (int64_t at, uint32_t v)
    {
        std::vector<uint8_t> bytes;
        put32 (bytes, v);
        // pwrite goes to absolute offsets and leaves the stream's offset alone. The RIFF size sits
        // 4 bytes into the header, and the data size sits in the header's last 4 bytes.
        return ::pwrite (STDOUT_FILENO, bytes.data(), 4, (off_t) at) == 4;
    };
    if (! putAt (headerAt + 4, (uint32_t) riff) || ! putAt (headerAt + headerBytes - 4, (uint32_t) data))
        return std::strerror (errno);
    return {};
}
