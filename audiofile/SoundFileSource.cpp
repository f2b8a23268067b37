#include "audiofile/SoundFileSource.h"

#include "audiofile/ChannelSpeakers.h"

#include "audiofile/FlacCheck.h"
#include "audiofile/InputFile.h"
#include "audiofile/Mp3Frames.h"
#include "audiofile/OggLinks.h"
#include "audiofile/SoundFileOpenLock.h"
#include "audiofile/TagBlocks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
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

std::string SoundFileSource::partOf (int64_t have, int64_t declared) const
{
    // Where both round to the same hundredth of a second, the frames tell them apart.
    if (seconds (have) == seconds (declared))
        return std::to_string (have) + " of the " + std::to_string (declared) + " frames";
    return seconds (have) + " of the " + seconds (declared);
}

std::string SoundFileSource::describeOpenFailure (const ContainerFacts& facts, const std::string& reason) const
{
    std::string kind = facts.kind;
    if (kind.empty())
    {
        const auto ext = extensionOf (name);
        if (ext == "wav" || ext == "rf64" || ext == "bw64") kind = "WAV";
        else if (ext == "caf") kind = "CAF";
        else if (ext == "w64") kind = "W64";
        else if (ext == "au" || ext == "snd") kind = "AU";
        else if (ext == "aif" || ext == "aiff" || ext == "aifc") kind = "AIFF";
        else if (ext == "flac") kind = "FLAC";
        else if (ext == "ogg" || ext == "oga") kind = "Ogg";
        else if (ext == "opus") kind = "Opus";
        else if (ext == "mp3") kind = "MP3";
    }

    // A decoder that will not open a file whose audio stops short of its header's claim (CAF's
    // reader) is told about as any other file cut short.
    if (! facts.kind.empty() && ! facts.lengthUnknown && facts.declaredBytes > facts.presentBytes)
        return subject + " is cut short: its audio ends after " + std::to_string (facts.presentBytes) + " of the "
             + std::to_string (facts.declaredBytes) + " bytes its header declares";
    if (kind.empty())
        return subject
             + " is not in a supported format (WAV, AIFF, CAF, W64, AU, FLAC, Ogg Vorbis, Opus or MP3): " + reason;
    return subject + " is corrupt or not a valid " + kind + " file: " + reason;
}

std::string SoundFileSource::open (int fd, const std::string& displayName)
{
    name = displayName;
    subject = displayName == "-" ? std::string ("standard input") : "input file " + quoted (displayName);

    // The whole file is examined before a sample is decoded: its layout, and for FLAC its
    // every frame. Only what the checks account for as audio is handed to the decoder.
    struct stat st {};
    if (::fstat (fd, &st) != 0)
        return subject + " could not be examined: " + std::strerror (errno);
    const auto fileSize = (int64_t) st.st_size;
    ContainerFacts facts;
    if (auto fault = checkContainer (fd, fileSize, facts); ! fault.empty())
        return subject + " is corrupt or not a valid " + facts.kind + " file: " + fault;
    int64_t checkedFrames = -1;
    if (facts.kind.empty())
    {
        const int64_t start = startAfterLeadingTags (fd, fileSize), end = endBeforeTrailingTags (fd, fileSize);
        // The pages first: an Ogg FLAC file's damage is then told as a page's.
        if (auto fault = findOggLinks (fd, start, end, subject, links); ! fault.empty())
            return fault;
        // libFLAC reads one Ogg FLAC stream; the next would be lost.
        if (links.size() > 1 && isOggFlac (fd, start, end))
            return subject + " is a chain of Ogg FLAC streams; render the parts separately";
        FlacFacts flac;
        if (auto fault = checkFlac (fd, start, end, subject, flac); ! fault.empty())
            return fault;
        checkedFrames = flac.frames;
        if (flac.inOgg && flac.frames >= 0)
        {
            // libsndfile reads no FLAC in Ogg: WholeStream does, from the one link checked here.
            info = {};
            info.channels = flac.channels;
            info.samplerate = flac.rate;
            info.format = SF_FORMAT_FLAC | (flac.bits <= 8 ? SF_FORMAT_PCM_S8 : flac.bits <= 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
            expected = flac.frames;
            return {};
        }
        Mp3Stream mp3;
        if (auto fault = checkMp3Frames (fd, start, end, subject, mp3); ! fault.empty())
            return fault;
        if (mp3.channels > 0)
        {
            // Read by WholeStream's quiet decoder; libsndfile's would print its warnings.
            info = {};
            info.channels = mp3.channels;
            info.samplerate = mp3.rate;
            info.format = SF_FORMAT_MPEG | (mp3.layer == 1   ? SF_FORMAT_MPEG_LAYER_I
                                            : mp3.layer == 2 ? SF_FORMAT_MPEG_LAYER_II
                                                             : SF_FORMAT_MPEG_LAYER_III);
            return {};
        }
        // The tags around the audio are none of it; a decoder shown them may call them damage
        // (or misread a tag it half knows, as libsndfile does one with a footer).
        reader = { fd, 0, end - start, start };
    }
    else if (! facts.viewHead.empty())
    {
        reader = { fd, 0, (int64_t) facts.viewHead.size() + facts.viewTo - facts.viewFrom, facts.viewFrom, facts.viewHead };
    }
    else
    {
        reader = { fd, 0, fileSize, 0 };
    }

    static SF_VIRTUAL_IO io = {
        [] (void* r) -> sf_count_t { return static_cast<FileReader*> (r)->size; },
        [] (sf_count_t to, int whence, void* r) -> sf_count_t { return static_cast<FileReader*> (r)->seek (to, whence); },
        [] (void* into, sf_count_t bytes, void* r) -> sf_count_t
        {
            const long n = static_cast<FileReader*> (r)->read (into, (size_t) bytes);
            return n < 0 ? 0 : n;
        },
        [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [] (void* r) -> sf_count_t { return static_cast<FileReader*> (r)->offset; },
    };

    info = {};
    std::string reason;
    {
        const std::lock_guard<std::mutex> held (soundFileOpenLock());
        file = sf_open_virtual (&io, SFM_READ, &info, &reader);
        if (file == nullptr)
            reason = sf_strerror (nullptr);
    }
    if (file == nullptr)
        return describeOpenFailure (facts, reason);

    // Only the containers checked whole above: libsndfile also reads others (IRCAM, PAF, VOC and
    // more), whose damage it trims or reads past in silence.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type == SF_FORMAT_MPEG)
        return subject + " holds MPEG audio whose frames could not be walked (free format, or bytes before the first"
                         " frame), so it cannot be checked whole";
    // A chunked container is checked only where it starts the file: behind an ID3v2 tag its
    // chunks went unwalked.
    const bool container = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64 || type == SF_FORMAT_AIFF
                        || type == SF_FORMAT_CAF || type == SF_FORMAT_W64 || type == SF_FORMAT_AU;
    if (container && facts.kind.empty())
        return subject + " holds an ID3v2 tag before a WAV, AIFF, CAF, W64 or AU header, a layout that is not checked"
                         " (remove the tag)";
    const bool checked = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64 || type == SF_FORMAT_AIFF
                      || type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG || (type == SF_FORMAT_CAF && facts.kind == "CAF")
                      || (type == SF_FORMAT_W64 && facts.kind == "W64") || (type == SF_FORMAT_AU && facts.kind == "AU");
    if (! checked)
    {
        SF_FORMAT_INFO kind {};
        kind.format = type;
        sf_command (nullptr, SFC_GET_FORMAT_INFO, &kind, sizeof (kind));
        return subject + " is " + (kind.name != nullptr ? std::string ("in ") + kind.name : std::string ("in another format"))
             + "; the formats read are WAV, RF64, BW64, AIFF, CAF, W64, AU, FLAC, Ogg Vorbis, Opus and MP3 (convert it first)";
    }

    if (info.channels < 1 || info.samplerate < 1)
        return subject + " declares " + std::to_string (info.channels) + " channels at "
             + std::to_string (info.samplerate) + " Hz";

    setSpeakers (fileSpeakers (file, info));

    // Integer samples read as floats in -1..1; float files keep their values.
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command (file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);

    const bool unknown = info.frames < 0 || info.frames == SF_COUNT_MAX;
    expected = unknown ? -1 : (int64_t) info.frames;
    lengthIsExact = ! unknown && ! isLossy (info.format);
    if (checkedFrames >= 0)
    {
        // FLAC: what its frames hold, counted by the check (the header may not say it).
        expected = checkedFrames;
        lengthIsExact = true;
    }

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
            const auto claimed = plainFrameBytes (info) > 0
                                     ? facts.declaredBytes / plainFrameBytes (info)
                                     : (int64_t) ((double) expected * ((double) facts.declaredBytes / (double) facts.presentBytes));
            return subject + " is cut short: it ends after " + partOf (expected, claimed) + " its header declares";
        }
        // AIFF's frame count; for block codings (ima4) it counts blocks, not frames. Sample
        // data past the count is audio to other readers, so the two must agree.
        if (facts.declaredFrames >= 0 && plainFrameBytes (info) > 0)
        {
            if (facts.declaredFrames > expected)
                return subject + " is cut short: it ends after " + partOf (expected, facts.declaredFrames) + " its header declares";
            if (facts.declaredFrames < expected)
                return subject + " is corrupt or not a valid AIFF file: its COMM chunk counts " + partOf (facts.declaredFrames, expected)
                     + " its SSND chunk holds";
        }
    }
    return {};
}

namespace
{
sf_count_t readFrames (SNDFILE* f, float* to, sf_count_t n) { return sf_readf_float (f, to, n); }
sf_count_t readFrames (SNDFILE* f, double* to, sf_count_t n) { return sf_readf_double (f, to, n); }
} // namespace

int SoundFileSource::read (float* const* out, int numFrames)
{
    return readAs (out, numFrames, interleaved);
}

int SoundFileSource::readDouble (double* const* out, int numFrames)
{
    // Only where a float would lose some of the file's precision: every other format reads as
    // it always has, its floats widened.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_DOUBLE && subtype != SF_FORMAT_PCM_32)
        return AudioSource::readDouble (out, numFrames);
    return readAs (out, numFrames, interleavedDoubles);
}

template <typename Sample>
int SoundFileSource::readAs (Sample* const* out, int numFrames, std::vector<Sample>& buffer)
{
    if (ended || file == nullptr || numFrames <= 0)
        return 0;

    int wanted = numFrames;
    if (expected >= 0)
        wanted = (int) std::min<int64_t> (wanted, expected - framesRead);

    const int channels = info.channels;
    if (buffer.size() < (size_t) wanted * (size_t) channels)
        buffer.resize ((size_t) wanted * (size_t) channels);

    // A decoder may hand out less than asked before the end; only nothing at all ends it.
    int got = 0;
    while (got < wanted)
    {
        const auto n = readFrames (file, buffer.data() + (size_t) got * (size_t) channels, wanted - got);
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
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = 0; i < got; ++i)
            out[ch][i] = buffer[(size_t) i * (size_t) channels + (size_t) ch];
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
        return subject + " is damaged or cut short: " + partOf (framesRead, expected)
             + " its header declares could be decoded (" + damage + ")";
    if (! damage.empty())
        return subject + " is damaged: " + damage;
    if (cutShort)
        return subject + " is cut short: it ends after " + partOf (framesRead, expected)
             + " its header declares" + (failure.empty() ? std::string() : " (" + failure + ")");
    if (! failure.empty())
        return "reading " + subject + " failed after " + seconds (framesRead) + ": " + failure;
    if (framesRead == 0)
        return subject + " holds no audio";
    return {};
}
