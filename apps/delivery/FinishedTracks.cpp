/*
 * Reads finished renders back as one continuous source: a ReadBack walks a list of RenderAttempts,
 * reopening each one's sink output and decoding it the way an input of that format is opened, and
 * moves to the next file when one runs dry. The two public readers build that list from every
 * render or from one. addGatingBlocks and joinedLoudness then drain any source into gating blocks
 * and gate them together, so the boundaries between tracks do not split the measurement.
 */
#include "FinishedTracks.h"

#include "audiofile/AudioSink.h"
#include "audiofile/SoundFileSource.h"
#include "audiofile/WholeStream.h"
#include "mastering/GatingBlocks.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace
{
// The finished tracks read back from their unfinished files, one after another, each as an
// input of its format is read (MP3 and Ogg by their own decoders, gapless).
class ReadBack : public AudioSource
{
public:
    explicit ReadBack (std::vector<const RenderAttempt*> renders) : attempts (std::move (renders)) {}
    ~ReadBack() override { closeCurrent(); }

    int numChannels() const override { return 0; }
    double sampleRate() const override { return 0.0; }
    int64_t declaredLength() const override { return -1; }
    std::string endError() const override { return failure; }

    // Fills up to n frames and may cross file boundaries within one call. It returns fewer only at
    // the end of the list or after a failure, and a failure makes every later call return 0.
    int read (float* const* dest, int n) override
    {
        int done = 0;
        while (done < n && failure.empty())
        {
            if (source == nullptr)
            {
                if (next >= attempts.size())
                    break;
                fd = attempts[next++]->sink->reopenFinished();
                if (fd < 0)
                {
                    failure = std::string ("cannot read a finished track back: ") + std::strerror (errno);
                    break;
                }
                sound = std::make_unique<SoundFileSource>();
                std::string error = sound->open (fd, "a finished track");
                if (error.empty())
                    whole = openWholeStream (fd, sound->subjectName(), sound->format(), sound->oggLinks(), error);
                if (! error.empty())
                {
                    failure = error;
                    break;
                }
                // openWholeStream gives null where the sound file source decodes the format
                // itself; that source is then read directly.
                source = whole != nullptr ? whole.get() : static_cast<AudioSource*> (sound.get());
            }
            // Only two channel pointers are passed, so a mono track reads into dest[0] through
            // both of them.
            float* at[2] = { dest[0] + done, dest[source->numChannels() - 1] + done };
            const int got = source->read (at, n - done);
            done += got;
            // A dry read ends this file. An empty endError lets the loop go on to the next
            // attempt; a non-empty one stops the read.
            if (got == 0)
            {
                failure = source->endError();
                closeCurrent();
            }
        }
        return done;
    }

private:
    void closeCurrent()
    {
        source = nullptr;
        whole.reset();
        sound.reset();
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    std::vector<const RenderAttempt*> attempts;
    size_t next = 0;
    int fd = -1;
    std::unique_ptr<SoundFileSource> sound;
    std::unique_ptr<AudioSource> whole;
    AudioSource* source = nullptr;  // whole, else sound
    std::string failure;
};

} // namespace

// The reader keeps pointers to the elements, so `renders` must outlive it and must not be resized
// while it is read.
std::unique_ptr<AudioSource> readFinishedTracks (const std::vector<RenderAttempt>& renders)
{
    std::vector<const RenderAttempt*> each;
    for (const auto& a : renders)
        each.push_back (&a);
    return std::make_unique<ReadBack> (std::move (each));
}

std::unique_ptr<AudioSource> readFinishedTrack (const RenderAttempt& render)
{
    return std::make_unique<ReadBack> (std::vector<const RenderAttempt*> { &render });
}

std::string addGatingBlocks (AudioSource& signal, GatingBlocks& blocks, int channels)
{
    std::vector<std::vector<float>> buffer ((size_t) channels, std::vector<float> (8192));
    float* at[2] = { buffer[0].data(), buffer[(size_t) channels - 1].data() };
    for (int n; (n = signal.read (at, 8192)) > 0;)
        blocks.add (at, n);
    return signal.endError();
}

double joinedLoudness (AudioSource& signal, int channels, double rate, std::string& error)
{
    GatingBlocks blocks (channels, rate);
    error = addGatingBlocks (signal, blocks, channels);
    return GatingBlocks::gatedLoudness ({ &blocks.energies() });
}
