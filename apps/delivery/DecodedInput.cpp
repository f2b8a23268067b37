/*
 * Keeps decoded audio in an unnamed temporary file as interleaved floats or doubles and makes
 * readers over it. decode() reads a source to its end block by block, hands each block to a meter
 * callback and appends it. start() and add() do the same for blocks pushed in from a render. Both
 * write through append(), which advances the spool's shared end offset, so several inputs can lie
 * one after another in one spool. replay() makes a Replay reader that starts at this input's first
 * byte; pread and pwrite use absolute offsets, so readers never move the descriptor's own file
 * position.
 */
#include "DecodedInput.h"

#include "audiofile/UnnamedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace
{
// Frames per block: decode() reads this many at a time, and each Replay chunk holds at most this
// many, so its buffer is blockFrames times channels samples.
constexpr int blockFrames = 8192;

// Loops over short writes and retries on EINTR; a write that returns zero or fails gives false,
// and after -1 the errno of that call is left for the caller's message.
bool writeAll (int fd, int64_t at, const void* data, size_t bytes)
{
    const char* p = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const ssize_t n = ::pwrite (fd, p, bytes, (off_t) at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        bytes -= (size_t) n;
    }
    return true;
}

template <typename Stored>
class Replay : public AudioSource
{
public:
    Replay (int file, int64_t firstByte, int numberOfChannels, double sampleRate, int64_t frames)
        : fd (file), start (firstByte), channels (numberOfChannels), rate (sampleRate), total (frames),
          interleaved ((size_t) (blockFrames * numberOfChannels)) {}

    int numChannels() const override { return channels; }
    double sampleRate() const override { return rate; }
    int64_t declaredLength() const override { return total; }
    std::string endError() const override { return failure; }

    int read (float* const* dest, int numFrames) override { return readAs (dest, numFrames); }
    int readDouble (double* const* dest, int numFrames) override { return readAs (dest, numFrames); }

private:
    template <typename Sample>
    int readAs (Sample* const* dest, int numFrames)
    {
        int done = 0;
        while (done < numFrames && position < total)
        {
            // The chunk is the smallest of what the caller still wants, the buffer and the frames
            // left; e.g. total 20000, numFrames 10000: chunks of 8192 and 1808, then the next call
            // gets 8192, and after that 1808.
            const int n = (int) std::min<int64_t> ({ (int64_t) (numFrames - done), (int64_t) blockFrames, total - position });
            const size_t bytes = sizeof (Stored) * (size_t) (n * channels);
            size_t got = 0;
            while (got < bytes)
            {
                // The offset is start, plus the frames already read times channels times the
                // stored sample size, plus the bytes got in this chunk; e.g. stereo float at
                // position 8192: start + 65536.
                const ssize_t r = ::pread (fd, reinterpret_cast<char*> (interleaved.data()) + got, bytes - got,
                                           (off_t) start + (off_t) (sizeof (Stored) * (size_t) (position * channels)) + (off_t) got);
                if (r < 0 && errno == EINTR)
                    continue;
                // An error or an early end of file is kept for endError(), and the call returns 0.
                if (r <= 0)
                {
                    failure = std::string ("reading the decoded input back failed: ") + (r < 0 ? std::strerror (errno) : "it ended early");
                    return 0;
                }
                got += (size_t) r;
            }
            // Spreads the interleaved chunk out to the caller's channels at done, casting each
            // sample to the requested type.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    dest[ch][done + i] = (Sample) interleaved[(size_t) (i * channels + ch)];
            done += n;
            position += n;
        }
        return done;
    }

    int fd;
    int64_t start;
    int channels;
    double rate;
    int64_t total;
    int64_t position = 0;
    std::vector<Stored> interleaved;
    std::string failure;
};
} // namespace

DecodedSpool::~DecodedSpool()
{
    if (fd >= 0)
        ::close (fd);
}

// The folder is kept before the file is made so that later write errors can name it; a negative
// descriptor turns into errno's message.
std::string DecodedSpool::open()
{
    folder = temporaryFolder();
    fd = makeUnnamedFile (folder);
    if (fd < 0)
        return "cannot make a temporary file in " + folder + ": " + std::strerror (errno);
    return {};
}

std::string DecodedInput::decode (AudioSource& source, const std::function<void (const float* const*, int)>& seen,
                                  std::shared_ptr<DecodedSpool> shared)
{
    numChannels = source.numChannels();
    rate = source.sampleRate();
    wide = false;
    // Without the copy the input is still read to its end for its meters; the caller then
    // decodes the file again for every render.
    std::string writeError;
    // A spool passed in is shared and this input starts at its current end; without one, a private
    // spool is opened.
    spool = std::move (shared);
    sharedSpool = spool != nullptr;
    if (spool == nullptr)
    {
        spool = std::make_shared<DecodedSpool>();
        if (writeError = spool->open(); ! writeError.empty())
            spool = nullptr;
    }
    if (spool != nullptr)
        first = spool->end;

    std::vector<std::vector<float>> planar ((size_t) numChannels, std::vector<float> (blockFrames));
    std::vector<float*> ptrs;
    for (auto& c : planar)
        ptrs.push_back (c.data());

    // The meters see every block even after a write failed; any failure drops the spool, so
    // replay() gives null, and the reason is returned.
    for (int n; (n = source.read (ptrs.data(), blockFrames)) > 0;)
    {
        seen (ptrs.data(), n);
        if (! writeError.empty())
            continue;  // the input is still read to its end for its meters
        if (! append (ptrs.data(), n))
            writeError = "cannot keep the decoded input in " + spool->folder + ": " + std::strerror (errno);
    }
    if (! writeError.empty())
        spool = nullptr;
    return writeError;
}

bool DecodedSpool::restart()
{
    // end goes to zero whether or not truncation works, so the next copy starts at offset 0.
    end = 0;
    return ::ftruncate (fd, 0) == 0;
}

std::string DecodedInput::start (int channels, double sampleRate, bool doubles, std::shared_ptr<DecodedSpool> into)
{
    wide = doubles;
    numChannels = channels;
    rate = sampleRate;
    total = 0;
    if (into != nullptr)
    {
        spool = std::move (into);
        sharedSpool = true;
        first = spool->end;
        return {};
    }
    // A spool that was shared is let go instead of reused, so it is never overwritten from its
    // start; a private spool is reused at offset 0 without truncating.
    if (std::exchange (sharedSpool, false))
        spool = nullptr;
    if (spool == nullptr)
    {
        spool = std::make_shared<DecodedSpool>();
        if (auto error = spool->open(); ! error.empty())
        {
            spool = nullptr;
            return error;
        }
    }
    spool->end = first = 0;
    return {};
}

bool DecodedInput::add (const double* const* channels, int n)
{
    if (spool == nullptr)
        return false;
    // After one failed write the spool is dropped, so every later add() returns false without
    // writing.
    if (! append (channels, n))
        spool = nullptr;
    return spool != nullptr;
}

bool DecodedInput::add (const float* const* channels, int n)
{
    if (spool == nullptr)
        return false;
    if (! append (channels, n))
        spool = nullptr;
    return spool != nullptr;
}

template <typename Sample>
bool DecodedInput::append (const Sample* const* channels, int n)
{
    // Interleaves into the member buffer of the stored width and writes it at the spool's end.
    auto write = [&] (auto& block)
    {
        block.resize ((size_t) (n * numChannels));
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                block[(size_t) (i * numChannels + ch)] = channels[ch][i];
        return writeAll (spool->fd, spool->end, block.data(), sizeof (block[0]) * block.size());
    };
    // end and total advance by the block's size whether or not the write worked; e.g. 8192 stereo
    // float frames add 65536 bytes.
    const size_t bytes = (wide ? sizeof (double) : sizeof (float)) * (size_t) (n * numChannels);
    const bool written = wide ? write (interleavedDoubles) : write (interleaved);
    spool->end += (int64_t) bytes;
    total += n;
    return written;
}

// Each call makes a separate reader from first over total frames.
std::unique_ptr<AudioSource> DecodedInput::replay() const
{
    if (spool == nullptr)
        return nullptr;
    if (wide)
        return std::make_unique<Replay<double>> (spool->fd, first, numChannels, rate, total);
    return std::make_unique<Replay<float>> (spool->fd, first, numChannels, rate, total);
}
