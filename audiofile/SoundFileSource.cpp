#include "audiofile/SoundFileSource.h"

#include "audiofile/InputFile.h"
#include "audiofile/JoinedMp3.h"
#include "audiofile/SoundFileOpenLock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
bool isLossy (int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS || sub == SF_FORMAT_MPEG_LAYER_I
        || sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

// Bytes per frame where the data is a plain array of samples; 0 when it is coded in blocks.
int plainFrameBytes (const SF_INFO& info)
{
    int bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: bytes = 1; break;
        case SF_FORMAT_PCM_16: bytes = 2; break;
        case SF_FORMAT_PCM_24: bytes = 3; break;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: bytes = 4; break;
        case SF_FORMAT_DOUBLE: bytes = 8; break;
        default: return 0;
    }
    return bytes * info.channels;
}

std::string extensionOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    const auto dot = path.find_last_of ('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr (dot + 1);
    for (auto& c : ext)
        c = (char) std::tolower ((unsigned char) c);
    return ext;
}
} // namespace

SoundFileSource::~SoundFileSource()
{
    if (file != nullptr)
        sf_close (file);
}

std::string SoundFileSource::seconds (int64_t frames) const
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f s", info.samplerate > 0 ? (double) frames / info.samplerate : 0.0);
    return text;
}

std::string SoundFileSource::describeOpenFailure (const ContainerFacts& facts, bool regularFile,
                                                  const std::string& reason) const
{
    if (! regularFile)
        return subject + " could not be read as audio (" + reason
             + "); a pipe can carry WAV, AIFF, Ogg or MP3, other formats need a file name";

    std::string kind = facts.kind;
    if (kind.empty())
    {
        const auto ext = extensionOf (name);
        if (ext == "wav" || ext == "rf64") kind = "WAV";
        else if (ext == "aif" || ext == "aiff" || ext == "aifc") kind = "AIFF";
        else if (ext == "flac") kind = "FLAC";
        else if (ext == "ogg" || ext == "oga") kind = "Ogg";
        else if (ext == "opus") kind = "Opus";
        else if (ext == "mp3") kind = "MP3";
    }

    if (kind.empty())
        return subject
             + " is not in a supported format (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3): " + reason;
    return subject + " is corrupt or not a valid " + kind + " file: " + reason;
}

std::string SoundFileSource::open (int fd, bool regularFile, const std::string& displayName)
{
    name = displayName;
    subject = displayName == "-" ? std::string ("standard input") : "input file " + quoted (displayName);
    pipeFd = regularFile ? -1 : fd;

    ContainerFacts facts;
    if (regularFile)
    {
        struct stat st {};
        if (::fstat (fd, &st) != 0)
            return subject + " could not be examined: " + std::strerror (errno);
        if (auto fault = checkContainer (fd, (int64_t) st.st_size, facts); ! fault.empty())
            return subject + " is corrupt or not a valid " + facts.kind + " file: " + fault;
        if (auto joined = checkJoinedMp3 (fd, subject); ! joined.empty())
            return joined;
    }

    info = {};
    std::string reason;
    {
        const std::lock_guard<std::mutex> held (soundFileOpenLock());
        file = sf_open_fd (fd, SFM_READ, &info, SF_FALSE);
        if (file == nullptr)
            reason = sf_strerror (nullptr);
    }
    if (file == nullptr)
        return describeOpenFailure (facts, regularFile, reason);

    if (info.channels < 1 || info.samplerate < 1)
        return subject + " declares " + std::to_string (info.channels) + " channels at "
             + std::to_string (info.samplerate) + " Hz";

    // Integer samples read as floats in -1..1; float files keep their values.
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    const bool unknown = info.frames < 0 || info.frames == SF_COUNT_MAX;
    expected = unknown ? -1 : (int64_t) info.frames;
    lengthIsExact = ! unknown && ! isLossy (info.format);

    if (! facts.kind.empty() && ! facts.lengthUnknown)
    {
        // The decoder trimmed its length to what the file holds; compare with the claim.
        // Less than one frame missing (a writer that left out the pad byte) loses no sample.
        const int64_t frameBytes = std::max (plainFrameBytes (info), 1);
        if (facts.declaredBytes - facts.presentBytes >= frameBytes)
        {
            if (facts.presentBytes <= 0 || expected <= 0)
                return subject + " holds no audio, though its header declares "
                     + std::to_string (facts.declaredBytes) + " bytes of it";
            const auto claimed = (int64_t) ((double) expected * ((double) facts.declaredBytes / (double) facts.presentBytes));
            return subject + " ends after " + seconds (expected) + " of the "
                 + seconds (claimed) + " its header declares";
        }
        // AIFF's frame count; for block codings (ima4) it counts blocks, not frames.
        if (facts.declaredFrames >= 0 && plainFrameBytes (info) > 0)
        {
            if (facts.declaredFrames > expected)
                return subject + " ends after " + seconds (expected) + " of the "
                     + seconds (facts.declaredFrames) + " its header declares";
            expected = facts.declaredFrames;  // sample data may be padded past the last frame
        }
    }
    else if (! regularFile && ! unknown && ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
                                           || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX))
    {
        // A WAV stream written before its length was known carries a placeholder size: the
        // largest the 32-bit field holds (ffmpeg, for any format) or the largest signed one
        // less its header (sox). A pipe cannot be examined for the truth, so a size that
        // large is read as "unknown" and the stream is read to its end.
        const int frameBytes = plainFrameBytes (info);
        constexpr int64_t placeholderBytes = 0x7FFF0000;
        if (frameBytes > 0 && expected * frameBytes >= placeholderBytes)
        {
            expected = -1;
            lengthIsExact = false;
        }
    }

    return {};
}

int SoundFileSource::read (float* const* out, int numFrames)
{
    if (ended || file == nullptr || numFrames <= 0)
        return 0;

    int wanted = numFrames;
    if (expected >= 0)
        wanted = (int) std::min<int64_t> (wanted, expected - framesRead);

    const int channels = info.channels;
    if (interleaved.size() < (size_t) wanted * (size_t) channels)
        interleaved.resize ((size_t) wanted * (size_t) channels);

    // A decoder may hand out less than asked before the end; only nothing at all ends it.
    int got = 0;
    while (got < wanted)
    {
        const auto n = sf_readf_float (file, interleaved.data() + (size_t) got * (size_t) channels, wanted - got);
        if (n <= 0)
            break;
        got += (int) n;
    }

    if (got < wanted || wanted == 0)
    {
        ended = true;
        if (sf_error (file) != SF_ERR_NO_ERROR)
            failure = sf_strerror (file);
        damage = decoderComplaint();
        // libsndfile ends an Ogg stream at its first link; from a file the links are read
        // whole elsewhere, but a pipe cannot be gone through twice. Bytes after the end mean
        // a chained stream, which must not be rendered in part.
        char more = 0;
        if (pipeFd >= 0 && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && ::read (pipeFd, &more, 1) == 1)
            failure = "it goes on after its first Ogg stream (a chained stream is read whole only from a file)";
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = 0; i < got; ++i)
            out[ch][i] = interleaved[(size_t) i * (size_t) channels + (size_t) ch];
    }

    framesRead += got;
    return got;
}

std::string SoundFileSource::decoderComplaint() const
{
    // The FLAC decoder skips a frame it cannot decode and says so only in libsndfile's log,
    // one "ERROR : <status>" line per complaint.
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
        return {};
    std::vector<char> log (4096, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);
    const std::string text (log.data());
    const auto at = text.find ("ERROR : ");
    if (at == std::string::npos)
        return {};
    const auto end = text.find ('\n', at);
    return text.substr (at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

std::string SoundFileSource::endError() const
{
    const bool cutShort = lengthIsExact && framesRead < expected;
    if (! damage.empty() && cutShort)
        return subject + " is damaged or cut short: " + seconds (framesRead) + " of the " + seconds (expected)
             + " its header declares could be decoded (" + damage + ")";
    if (! damage.empty())
        return subject + " is damaged: " + damage;
    if (cutShort)
        return subject + " ends after " + seconds (framesRead) + " of the " + seconds (expected)
             + " its header declares" + (failure.empty() ? std::string() : " (" + failure + ")");
    if (! failure.empty())
        return "reading " + subject + " failed after " + seconds (framesRead) + ": " + failure;
    if (framesRead == 0)
        return subject + " holds no audio";
    return {};
}
