// Feeds arbitrary bytes to the renderer's file layer as an input file: the whole-file checks,
// the decoders and the length checks must never crash, hit undefined behaviour, allocate by a
// claimed size or hand out more frames than the input declares; what is read must then
// encode again.
#include "audiofile/SoundFileSource.h"
#include "audiofile/SoundFileWriter.h"
#include "audiofile/WholeStream.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 4096;
constexpr int64_t maxFrames = 1 << 20;  // a few bytes of FLAC can expand to very long audio

int memoryFile (const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create ("velmor-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size)
    {
        const auto n = ::write (fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += (std::size_t) n;
    }
    if (::lseek (fd, 0, SEEK_SET) != 0)
        std::abort();
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const int in = memoryFile (data, size);
    {
        SoundFileSource sound;
        std::string error = sound.open (in, "fuzz");
        // As the renderer reads it: Ogg chains and MP3 through their own readers.
        std::unique_ptr<AudioSource> whole;
        if (error.empty())
            whole = openWholeStream (in, sound.subjectName(), sound.format(), sound.oggLinks(), error);
        AudioSource& source = whole != nullptr ? *whole : static_cast<AudioSource&> (sound);
        if (error.empty() && source.numChannels() >= 1 && source.numChannels() <= 8)
        {
            const int channels = source.numChannels();
            std::vector<std::vector<float>> buffers ((size_t) channels, std::vector<float> (blockSize));
            std::vector<float*> pointers;
            for (auto& b : buffers)
                pointers.push_back (b.data());

            const int out = ::memfd_create ("velmor-fuzz-out", MFD_CLOEXEC);
            SoundFileWriter writer;
            const bool writing = out >= 0 && writer.open (out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000.0, channels).empty();

            int64_t total = 0;
            while (total < maxFrames)
            {
                const int n = source.read (pointers.data(), blockSize);
                if (n < 0 || n > blockSize)
                    std::abort();
                if (n == 0)
                    break;
                total += n;
                if (writing)
                    writer.write (pointers.data(), n);
            }

            if (source.declaredLength() >= 0 && total > source.declaredLength())
                std::abort();
            (void) source.endError();
            if (writing)
                (void) writer.close();
            if (out >= 0)
                ::close (out);
        }
    }
    ::close (in);
    return 0;
}
