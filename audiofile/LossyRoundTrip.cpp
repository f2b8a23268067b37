/*
 * Encodes a stretch of audio into an in-memory file with the output's lossy settings, then decodes
 * it with SoundFileSource or, where openWholeStream gives one, its whole-stream reader. The writer
 * is closed in its own scope before the file is rewound, so the encoder's last bytes are written
 * when decoding begins.
 */
#include "audiofile/LossyRoundTrip.h"

#include "audiofile/AudioSource.h"
#include "audiofile/SoundFileSource.h"
#include "audiofile/SoundFileWriter.h"
#include "audiofile/WholeStream.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

std::string decode (int fd, int numChannels, std::vector<std::vector<float>>& decoded)
{
    SoundFileSource sound;
    if (auto error = sound.open (fd, "the encoded excerpt"); ! error.empty())
        return error;
    std::string error;
    auto whole = openWholeStream (fd, sound.subjectName(), sound.format(), sound.oggLinks(), error);
    if (! error.empty())
        return error;
    // A null whole stream with no error means the file is read through sound itself.
    AudioSource& source = whole != nullptr ? *whole : static_cast<AudioSource&> (sound);
    if (source.numChannels() != numChannels)
        return "the encoded excerpt decodes to another number of channels";

    decoded.assign ((size_t) numChannels, {});
    constexpr int piece = 4096;
    std::vector<std::vector<float>> block ((size_t) numChannels, std::vector<float> (piece));
    float* into[2] = { block[0].data(), block[(size_t) numChannels - 1].data() };
    // Reading stops when read gives zero or less; endError then tells a clean end from a failure.
    for (int n; (n = source.read (into, piece)) > 0;)
        for (int c = 0; c < numChannels; ++c)
            decoded[(size_t) c].insert (decoded[(size_t) c].end(), block[(size_t) c].begin(), block[(size_t) c].begin() + n);
    return source.endError();
}
} // namespace

std::string lossyRoundTrip (const OutputFormat& format, double sampleRate, int numChannels, const float* const* channels,
                            int numFrames, std::vector<std::vector<float>>& decoded)
{
    // An anonymous file in memory: nothing to clean up on disk, whatever happens.
    Descriptor memory;
    // MFD_CLOEXEC keeps the descriptor out of any program this process starts; Descriptor closes
    // it on every return.
    memory.fd = ::memfd_create ("velmor-round-trip", MFD_CLOEXEC);
    if (memory.fd < 0)
        return std::string ("cannot make an in-memory file for the encoder: ") + std::strerror (errno);

    {
        SoundFileWriter writer;
        if (auto error = writer.open (memory.fd, format.code, sampleRate, numChannels); ! error.empty())
            return error;
        if (auto error = writer.setLossyEncoder (format); ! error.empty())
            return error;
        if (! writer.write (channels, numFrames))
            return writer.problem();
        if (auto error = writer.close(); ! error.empty())
            return error;
    }
    // The writer left the offset after the encoded bytes, and decoding has to start from the
    // beginning.
    if (::lseek (memory.fd, 0, SEEK_SET) != 0)
        return std::string ("cannot read the encoded excerpt back: ") + std::strerror (errno);
    return decode (memory.fd, numChannels, decoded);
}
