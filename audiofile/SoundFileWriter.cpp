/*
 * Encodes planar float blocks into a caller-owned descriptor through libsndfile's virtual I/O, or
 * hands MP3 to an Mp3Encoder. The order is open, then setLossyEncoder or setChunks, then write,
 * then updateBroadcast, then close. Integer 16- and 24-bit PCM is rounded here and passed as
 * left-justified ints, and other formats go in as floats. The first failure sticks: writeErrno,
 * which the write callback sets, comes before encoderError, which libsndfile reports, and every
 * later write is refused once either is set.
 */
#include "audiofile/SoundFileWriter.h"

#include "audiofile/PcmRounding.h"
#include "audiofile/SoundFileOpenLock.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The nearest integer of a `bits`-bit sample, left-justified in 32 bits. libsndfile's own
// clipping conversion truncates towards minus infinity, which biases every sample by half a step.
int toLeftJustifiedPcm (float x, int bits) noexcept
{
    // Scaling by 2^(32-bits) puts the step in the top bits of an int: for 16 bits, a step of 1
    // becomes 65536, and for 24 bits it becomes 256.
    return (int) pcmStep (x, bits).value * (1 << (32 - bits));
}

// Only 16- and 24-bit PCM go through the int path. Any other subtype returns 0 and is written as
// floats.
int integerBitsOf (int format) noexcept
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        default: return 0;
    }
}
} // namespace

SoundFileWriter::~SoundFileWriter()
{
    // This is reached only when close() was not called, and any error sf_close reports here is
    // dropped.
    if (file != nullptr)
        sf_close (file);
}

sf_count_t SoundFileWriter::fileLength (void* self)
{
    struct stat st {};
    // Returns -1 when fstat fails, which libsndfile takes as an unknown length.
    return ::fstat (static_cast<SoundFileWriter*> (self)->fd, &st) == 0 ? (sf_count_t) st.st_size : -1;
}

sf_count_t SoundFileWriter::seek (sf_count_t offset, int whence, void* self)
{
    return (sf_count_t) ::lseek (static_cast<SoundFileWriter*> (self)->fd, (off_t) offset, whence);
}

sf_count_t SoundFileWriter::tell (void* self)
{
    return (sf_count_t) ::lseek (static_cast<SoundFileWriter*> (self)->fd, 0, SEEK_CUR);
}

// Loops until `count` bytes arrive and retries after a signal. On end of file or an error it
// returns the short count, and no error is recorded.
sf_count_t SoundFileWriter::readBytes (void* into, sf_count_t count, void* self)
{
    auto& w = *static_cast<SoundFileWriter*> (self);
    sf_count_t done = 0;
    while (done < count)
    {
        const auto n = ::read (w.fd, static_cast<char*> (into) + done, (size_t) (count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

sf_count_t SoundFileWriter::writeBytes (const void* from, sf_count_t count, void* self)
{
    auto& w = *static_cast<SoundFileWriter*> (self);
    sf_count_t done = 0;
    while (done < count)
    {
        // Keeps writing after partial writes. A return of 0 is recorded as ENOSPC so that
        // problem() still has a cause. Only the first failure's errno is kept.
        const auto n = ::write (w.fd, static_cast<const char*> (from) + done, (size_t) (count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (w.writeErrno == 0)
                w.writeErrno = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    return done;
}

// These fields are set before the MP3 branch because setLossyEncoder later needs fd, rate and
// channels to start the encoder.
std::string SoundFileWriter::open (int descriptor, int format, double sampleRate, int numChannels)
{
    fd = descriptor;
    channels = numChannels;
    integerBits = integerBitsOf (format);
    rate = sampleRate;
    isMp3 = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    // MP3 opens no SNDFILE here, and `file` stays null. Only the channel count is checked.
    if (isMp3)
        return numChannels == 1 || numChannels == 2 ? std::string() : "MP3 holds one or two channels";

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    info.format = format;
    if (! sf_format_check (&info))
        return "this format cannot hold " + std::to_string (numChannels) + " channel(s) at "
             + std::to_string ((long) sampleRate) + " Hz";

    // Passing `this` as user data is how the static callbacks reach fd and writeErrno.
    SF_VIRTUAL_IO io { fileLength, seek, readBytes, writeBytes, tell };
    {
        // The lock is held only around sf_open_virtual. A failed open reports the write callback's
        // errno when there is one, and libsndfile's last error otherwise.
        const std::lock_guard<std::mutex> held (soundFileOpenLock());
        file = sf_open_virtual (&io, SFM_WRITE, &info, this);
        if (file == nullptr)
            return writeErrno != 0 ? std::strerror (writeErrno) : sf_strerror (nullptr);
    }

    // Out-of-range floats become full scale, not wrapped-around integers.
    sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // SFC_SET_ADD_PEAK_CHUNK is switched off so that no PEAK chunk is written.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // RF64 output is allowed to fall back to a plain WAV header when the data turns out small
    // enough.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return {};
}

std::string SoundFileWriter::setLossyEncoder (const OutputFormat& format)
{
    // The MP3 encoder is created here, not in open. Until this call, write fails and problem() is
    // empty.
    if (isMp3)
    {
        mp3 = std::make_unique<Mp3Encoder>();
        return mp3->open (fd, rate, channels, format.mp3);
    }
    if (file == nullptr)
        return "the encoder is not open";
    // A negative level or mode means "not set", and libsndfile's default is kept.
    double compressionLevel = format.compressionLevel;
    int bitrateMode = format.bitrateMode;
    // The level first: libsndfile's MP3 encoder re-reads it when the mode changes.
    if (compressionLevel >= 0.0
        && sf_command (file, SFC_SET_COMPRESSION_LEVEL, &compressionLevel, sizeof (compressionLevel)) != SF_TRUE)
        return "the encoder refused its quality setting";
    if (bitrateMode >= 0 && sf_command (file, SFC_SET_BITRATE_MODE, &bitrateMode, sizeof (bitrateMode)) != SF_TRUE)
        return "the encoder refused its bitrate mode";
    return {};
}

std::string SoundFileWriter::setChunks (const BroadcastChunk* broadcast, const CuePoints* cues)
{
    if (file == nullptr)
        return "the encoder is not open";
    // The structs are const, but sf_command takes a void*, so the constness is cast away. A cue
    // list with a count of zero is skipped, not written empty.
    if (broadcast != nullptr
        && sf_command (file, SFC_SET_BROADCAST_INFO, const_cast<void*> (static_cast<const void*> (broadcast)),
                       (int) sizeof (*broadcast)) != SF_TRUE)
        return "the broadcast chunk could not be written: " + std::string (sf_strerror (file));
    if (cues != nullptr && cues->cue_count > 0
        && sf_command (file, SFC_SET_CUE, const_cast<void*> (static_cast<const void*> (cues)), (int) sizeof (*cues)) != SF_TRUE)
        return "the cue points could not be written: " + std::string (sf_strerror (file));
    return {};
}

std::string SoundFileWriter::updateBroadcast (const BroadcastChunk& broadcast)
{
    if (file == nullptr)
        return "the encoder is not open";
    if (sf_command (file, SFC_SET_BROADCAST_INFO, const_cast<void*> (static_cast<const void*> (&broadcast)),
                    (int) sizeof (broadcast)) != SF_TRUE)
        return "the broadcast chunk could not be updated: " + std::string (sf_strerror (file));
    return {};
}

bool SoundFileWriter::write (const float* const* block, int numFrames)
{
    if (isMp3)
        return mp3 != nullptr && mp3->write (block, numFrames);
    // Once problem() is non-empty, every later write returns false without encoding, so the first
    // error is the one reported.
    if (file == nullptr || ! problem().empty())
        return false;

    // The buffers only ever grow and are reused across calls.
    const size_t needed = (size_t) numFrames * (size_t) channels;
    sf_count_t written = 0;

    if (integerBits != 0)
    {
        if (interleavedInts.size() < needed)
            interleavedInts.resize (needed);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = block[ch];
            for (int i = 0; i < numFrames; ++i)
                interleavedInts[(size_t) i * (size_t) channels + (size_t) ch] = toLeftJustifiedPcm (in[i], integerBits);
        }
        written = sf_writef_int (file, interleavedInts.data(), numFrames);
    }
    else
    {
        if (interleaved.size() < needed)
            interleaved.resize (needed);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = block[ch];
            for (int i = 0; i < numFrames; ++i)
                interleaved[(size_t) i * (size_t) channels + (size_t) ch] = in[i];
        }
        written = sf_writef_float (file, interleaved.data(), numFrames);
    }

    // A short frame count records libsndfile's message only if none is stored yet. The return
    // checks problem(), so a failed write(2) is caught even when libsndfile reported every frame
    // written.
    if (written != numFrames && encoderError.empty())
        encoderError = sf_strerror (file);
    return problem().empty();
}

std::string SoundFileWriter::close()
{
    if (isMp3)
    {
        if (mp3 == nullptr)
            return "the encoder is not open";
        auto error = mp3->close();
        // The encoder is released, so a second close returns "the encoder is not open".
        mp3.reset();
        return error;
    }
    if (file != nullptr)
    {
        const int result = sf_close (file);
        // The pointer is cleared so the destructor does not close the file again.
        file = nullptr;
        if (result != 0 && encoderError.empty())
            encoderError = sf_error_number (result);
    }
    return problem();
}

std::string SoundFileWriter::problem() const
{
    if (isMp3)
        return mp3 != nullptr ? mp3->problem() : std::string();
    // A system write error comes before libsndfile's own report, since libsndfile's message after
    // a short write is usually less specific.
    if (writeErrno != 0)
        return std::strerror (writeErrno);
    return encoderError;
}
