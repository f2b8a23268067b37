#include "audiofile/WholeStream.h"

#include "audiofile/FileReader.h"

#include "audiofile/TagBlocks.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
std::string secondsText (int64_t frames, double rate)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f s", rate > 0 ? (double) frames / rate : 0.0);
    return text;
}

// What the three readers share: the declared length, the count of frames handed out, and the
// end error, in the terms SoundFileSource uses.
class WholeStreamSource : public AudioSource
{
public:
    int numChannels() const override { return channels; }
    double sampleRate() const override { return rate; }
    int64_t declaredLength() const override { return total; }

    int read (float* const* out, int numFrames) override
    {
        if (ended || numFrames <= 0)
            return 0;
        const int wanted = decoderSetsLength ? numFrames : (int) std::min<int64_t> (numFrames, total - framesRead);
        int got = 0;
        while (got < wanted)
        {
            const int n = decode (out, got, wanted - got);
            if (n <= 0)
            {
                ended = true;
                break;
            }
            got += n;
        }
        if (wanted == 0)
            ended = true;
        framesRead += got;
        return got;
    }

    std::string endError() const override
    {
        if (! failure.empty())
            return subject + " is damaged: " + failure + " after " + secondsText (framesRead, rate);
        if (framesRead < total)
        {
            // Where the shortfall is too small to show in seconds, it is told in frames.
            const auto read = secondsText (framesRead, rate), declared = secondsText (total, rate);
            return subject + " ends after "
                 + (read != declared ? read + " of the " + declared
                                     : std::to_string (framesRead) + " of the " + std::to_string (total) + " frames")
                 + " its parts declare";
        }
        return {};
    }

protected:
    // Decodes up to n frames into out[ch] + at; returns the frames decoded, 0 at the end.
    virtual int decode (float* const* out, int at, int n) = 0;

    std::string subject, failure;
    int channels = 0;
    double rate = 0.0;
    int64_t total = 0;
    // Read to the decoder's end, not to `total`, which the decoder corrects as it goes.
    bool decoderSetsLength = false;

private:
    int64_t framesRead = 0;
    bool ended = false;
};

// ---- Ogg Vorbis or Opus across links: each link decoded on its own, one after another

// One link's decoder over its stretch of the file.
class LinkDecoder
{
public:
    virtual ~LinkDecoder() = default;
    virtual bool open (FileReader&) = 0;
    virtual int channels() const = 0;
    virtual double rate() const = 0;
    virtual int64_t length() const = 0;
    // Up to n frames into out[ch] + at; 0 at the link's end, -1 on damage (`problem` says).
    virtual int decode (float* const* out, int at, int n, std::string& problem) = 0;
};

class VorbisLink : public LinkDecoder
{
public:
    ~VorbisLink() override
    {
        if (isOpen)
            ov_clear (&vf);
    }

    bool open (FileReader& reader) override
    {
        const ov_callbacks callbacks = {
            [] (void* dest, size_t size, size_t count, void* source) -> size_t
            {
                const long n = static_cast<FileReader*> (source)->read (dest, size * count);
                return n > 0 ? (size_t) n / size : 0;
            },
            [] (void* source, ogg_int64_t to, int whence) -> int
            { return static_cast<FileReader*> (source)->seek (to, whence) < 0 ? -1 : 0; },
            nullptr,
            [] (void* source) -> long { return (long) static_cast<FileReader*> (source)->offset; },
        };
        isOpen = ov_open_callbacks (&reader, &vf, nullptr, 0, callbacks) == 0 && ov_info (&vf, -1) != nullptr;
        return isOpen;
    }
    int channels() const override { return ov_info (const_cast<OggVorbis_File*> (&vf), -1)->channels; }
    double rate() const override { return (double) ov_info (const_cast<OggVorbis_File*> (&vf), -1)->rate; }
    int64_t length() const override { return (int64_t) ov_pcm_total (const_cast<OggVorbis_File*> (&vf), -1); }

    int decode (float* const* out, int at, int n, std::string& problem) override
    {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float (&vf, &pcm, n, &link);
        if (got < 0)
        {
            problem = got == OV_HOLE ? "a gap in its data" : "its data cannot be decoded (error " + std::to_string (got) + ")";
            return -1;
        }
        for (int ch = 0; ch < channels(); ++ch)
            std::copy (pcm[ch], pcm[ch] + got, out[ch] + at);
        return (int) got;
    }

private:
    OggVorbis_File vf {};
    bool isOpen = false;
};

class OpusLink : public LinkDecoder
{
public:
    ~OpusLink() override
    {
        if (of != nullptr)
            op_free (of);
    }

    bool open (FileReader& reader) override
    {
        static const OpusFileCallbacks callbacks = {
            [] (void* source, unsigned char* dest, int bytes) -> int
            { return (int) static_cast<FileReader*> (source)->read (dest, (size_t) bytes); },
            [] (void* source, opus_int64 to, int whence) -> int
            { return static_cast<FileReader*> (source)->seek (to, whence) < 0 ? -1 : 0; },
            [] (void* source) -> opus_int64 { return static_cast<FileReader*> (source)->offset; },
            nullptr,
        };
        int status = 0;
        of = op_open_callbacks (&reader, &callbacks, nullptr, 0, &status);
        return of != nullptr;
    }
    int channels() const override { return op_channel_count (of, -1); }
    double rate() const override { return 48000.0; }  // Opus always decodes at 48 kHz
    int64_t length() const override { return (int64_t) op_pcm_total (of, -1); }

    int decode (float* const* out, int at, int n, std::string& problem) override
    {
        const int ch = channels();
        interleaved.resize ((size_t) n * (size_t) ch);
        const int got = op_read_float (of, interleaved.data(), (int) interleaved.size(), nullptr);
        if (got < 0)
        {
            problem = got == OP_HOLE ? "a gap in its data" : "its data cannot be decoded (error " + std::to_string (got) + ")";
            return -1;
        }
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < got; ++i)
                out[c][at + i] = interleaved[(size_t) i * (size_t) ch + (size_t) c];
        return got;
    }

private:
    OggOpusFile* of = nullptr;
    std::vector<float> interleaved;
};

class OggChain : public WholeStreamSource
{
public:
    enum class Codec { vorbis, opus };

    // Checks every link (each opened, measured and closed again) before the first sample.
    std::string openFile (int fd, const std::string& name, Codec c, const std::vector<std::pair<int64_t, int64_t>>& found,
                          bool& readsHere)
    {
        subject = name;
        codec = c;
        descriptor = fd;
        links = found;
        // Ogg is always read here, each stream to its last packet: libsndfile stops where the last
        // page's granule position says, leaving out what a stream with inconsistent positions
        // holds past it. And Opus at the 48 kHz it is coded at: libsndfile decodes at the rate the
        // encoder's input had (8 kHz, 24 kHz for 22.05 kHz), other readers at 48 kHz.
        readsHere = ! links.empty();
        if (! readsHere)
            return {};
        decoderSetsLength = true;

        const std::string kind = codec == Codec::vorbis ? "Ogg Vorbis" : "Opus";
        const auto part = [&] (size_t i)
        {
            return links.size() == 1 ? subject + " is an " + kind + " stream that"
                                     : subject + " is a chain of " + kind + " streams whose part " + std::to_string (i + 1);
        };
        for (size_t i = 0; i < links.size(); ++i)
        {
            if (! openLink (i))
                return part (i) + " cannot be read";
            if (i == 0)
            {
                channels = current->channels();
                rate = current->rate();
            }
            else if (current->channels() != channels || current->rate() != rate)
            {
                return subject + " is a chain of " + kind + " streams whose parts differ in channels or sample rate;"
                                 " render the parts separately";
            }
            if (current->length() <= 0)
                return part (i) + " does not say its length";
            total += current->length();
        }
        currentLink = links.size();  // reading starts again from the first link
        current.reset();
        return {};
    }

private:
    bool openLink (size_t i)
    {
        current.reset();
        reader = { descriptor, 0, links[i].second - links[i].first, links[i].first };
        if (codec == Codec::vorbis)
            current = std::make_unique<VorbisLink>();
        else
            current = std::make_unique<OpusLink>();
        currentLink = i;
        return current->open (reader);
    }

    int decode (float* const* out, int at, int n) override
    {
        for (;;)
        {
            if (current == nullptr)
            {
                const size_t next = currentLink >= links.size() ? 0 : currentLink + 1;
                if (next >= links.size() || (started && next == 0))
                    return 0;
                started = true;
                if (! openLink (next))
                {
                    failure = "part " + std::to_string (next + 1) + " cannot be read";
                    return 0;
                }
                linkFrames = 0;
                linkCounted = current->length();
            }
            // A part before the last ends where its granule positions say: one that lost its end
            // mark is decoded as if it went on, its encoder's padding and all. The last part has its
            // mark (the check saw to it), so its library trims the end itself.
            const bool last = currentLink + 1 == links.size();
            const int64_t room = last ? n : std::min<int64_t> (n, current->length() - linkFrames);
            const int got = room > 0 ? current->decode (out, at, (int) room, failure) : 0;
            if (got < 0)
                return 0;
            if (got > 0)
            {
                // Past what the part declares, the length grows with what it hands out.
                linkFrames += got;
                if (linkFrames > linkCounted)
                {
                    total += linkFrames - linkCounted;
                    linkCounted = linkFrames;
                }
                return got;
            }
            // The part ended without damage, every packet decoded: its length is what it held, as
            // the codec's own library reads it. Its last page can claim more than its packets hold
            // (an end trim past the end), or less than the packets before the last one hold, which
            // no decoder trims (libvorbis takes the rest off the last packet only).
            total += linkFrames - linkCounted;
            current.reset();  // this link is done; on to the next
        }
    }

    Codec codec = Codec::vorbis;
    int descriptor = -1;
    std::vector<std::pair<int64_t, int64_t>> links;
    size_t currentLink = 0;
    int64_t linkFrames = 0;   // decoded from the current link so far
    int64_t linkCounted = 0;  // what `total` counts for it: its declared length, or more once it went past
    bool started = false;
    FileReader reader;
    std::unique_ptr<LinkDecoder> current;
};

// ---- MP3 through libmpg123 directly: libsndfile stops at the length the first frame's header
// suggests (a VBR file without a Xing header loses its end), and its decoder prints its
// warnings to the terminal. The file's frames were checked whole before this opens it.

class Mp3Stream : public WholeStreamSource
{
public:
    ~Mp3Stream() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    std::string openFile (int fd, const std::string& name)
    {
        subject = name;
        struct stat st {};
        if (::fstat (fd, &st) != 0)
            return subject + " could not be examined";
        // Only the frames, which the check walked: the tags around them are none of the audio.
        const int64_t start = startAfterLeadingTags (fd, (int64_t) st.st_size);
        reader = { fd, 0, endBeforeTrailingTags (fd, (int64_t) st.st_size) - start, start };
        int status = 0;
        handle = mpg123_new (nullptr, &status);
        if (handle == nullptr)
            return subject + " could not be read: the MP3 decoder did not start";
        // Quiet: what the decoder would say becomes our one-line error. Gapless: the encoder's
        // delay and padding, as the LAME header states them, are left out.
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
        mpg123_replace_reader_handle (
            handle,
            [] (void* source, void* dest, size_t bytes) -> ssize_t { return static_cast<FileReader*> (source)->read (dest, bytes); },
            [] (void* source, off_t to, int whence) -> off_t { return (off_t) static_cast<FileReader*> (source)->seek (to, whence); },
            nullptr);
        long sampleRate = 0;
        int encoding = 0;
        if (mpg123_open_handle (handle, &reader) != MPG123_OK
            || mpg123_getformat (handle, &sampleRate, &channels, &encoding) != MPG123_OK || sampleRate <= 0 || channels < 1)
            return subject + " could not be read as MP3: " + mpg123_strerror (handle);
        mpg123_format_none (handle);
        if (mpg123_format (handle, sampleRate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return subject + " could not be read as MP3: " + mpg123_strerror (handle);
        // The scan walks every frame, so the length is what the frames hold, not an estimate.
        if (mpg123_scan (handle) != MPG123_OK)
            return subject + " could not be read as MP3: " + mpg123_strerror (handle);
        rate = (double) sampleRate;
        const off_t length = mpg123_length (handle);
        if (length <= 0)
            return subject + " holds no audio";
        total = (int64_t) length;
        return {};
    }

private:
    int decode (float* const* out, int at, int n) override
    {
        interleaved.resize ((size_t) n * (size_t) channels);
        size_t bytes = 0;
        const int status = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);
        const int got = (int) (bytes / sizeof (float) / (size_t) channels);
        if (status != MPG123_OK && status != MPG123_DONE && status != MPG123_NEW_FORMAT)
        {
            failure = std::string ("its MP3 data cannot be decoded (") + mpg123_plain_strerror (status) + ")";
            return 0;
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < got; ++i)
                out[c][at + i] = interleaved[(size_t) i * (size_t) channels + (size_t) c];
        return got;
    }

    mpg123_handle* handle = nullptr;
    FileReader reader;
    std::vector<float> interleaved;
};

// ---- FLAC in Ogg through libFLAC, which libsndfile does not read. FlacCheck decoded the link
// whole before this opens it (checksums, length, MD5 signature).

class OggFlacStream : public WholeStreamSource
{
public:
    ~OggFlacStream() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    std::string openFile (int fd, const std::string& name, std::pair<int64_t, int64_t> link)
    {
        subject = name;
        reader = { fd, 0, link.second - link.first, link.first };
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr
            || FLAC__stream_decoder_init_ogg_stream (decoder, readBytes, seekTo, tell, length, atEnd, writeFrame, metadata,
                                                     error, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || rate <= 0.0)
            return subject + " could not be read as Ogg FLAC";
        return {};
    }

private:
    int decode (float* const* out, int at, int n) override
    {
        while (pending.empty() || taken == pending[0].size())
        {
            pending.clear();
            taken = 0;
            const auto state = FLAC__stream_decoder_get_state (decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
                || ! FLAC__stream_decoder_process_single (decoder) || ! failure.empty())
                return 0;
        }
        const auto got = std::min<size_t> ((size_t) n, pending[0].size() - taken);
        for (int c = 0; c < channels; ++c)
            std::copy (pending[(size_t) c].begin() + (long) taken, pending[(size_t) c].begin() + (long) (taken + got), out[c] + at);
        taken += got;
        return (int) got;
    }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        const long n = static_cast<OggFlacStream*> (data)->reader.read (buffer, *bytes);
        if (n < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = (size_t) n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 to, void* data)
    {
        return static_cast<OggFlacStream*> (data)->reader.seek ((int64_t) to, SEEK_SET) < 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                                                                                           : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* at, void* data)
    {
        *at = (FLAC__uint64) static_cast<OggFlacStream*> (data)->reader.offset;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* data)
    {
        *bytes = (FLAC__uint64) static_cast<OggFlacStream*> (data)->reader.size;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* data)
    {
        const auto& r = static_cast<OggFlacStream*> (data)->reader;
        return r.offset >= r.size;
    }
    static FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const samples[], void* data)
    {
        auto& s = *static_cast<OggFlacStream*> (data);
        if ((int) frame->header.channels != s.channels)
        {
            s.failure = "a frame's channels differ from its header's";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const float scale = 1.0f / (float) (1u << (frame->header.bits_per_sample - 1));
        s.pending.assign ((size_t) s.channels, std::vector<float> (frame->header.blocksize));
        for (int c = 0; c < s.channels; ++c)
            for (unsigned i = 0; i < frame->header.blocksize; ++i)
                s.pending[(size_t) c][i] = (float) samples[c][i] * scale;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data)
    {
        auto& s = *static_cast<OggFlacStream*> (data);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        s.channels = (int) m->data.stream_info.channels;
        s.rate = (double) m->data.stream_info.sample_rate;
        s.total = (int64_t) m->data.stream_info.total_samples;
        s.decoderSetsLength = s.total == 0;
    }
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        auto& s = *static_cast<OggFlacStream*> (data);
        if (s.failure.empty())
            s.failure = std::string ("its FLAC data cannot be decoded (") + FLAC__StreamDecoderErrorStatusString[status] + ")";
    }

    FileReader reader;
    FLAC__StreamDecoder* decoder = nullptr;
    std::vector<std::vector<float>> pending;  // the frame decoded last, per channel
    size_t taken = 0;
};

} // namespace

std::unique_ptr<AudioSource> openWholeStream (int fd, const std::string& subject, int format,
                                              const std::vector<std::pair<int64_t, int64_t>>& links, std::string& error)
{
    error.clear();
    const int type = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
    bool readsHere = false;
    if (type == SF_FORMAT_MPEG)
    {
        auto s = std::make_unique<Mp3Stream>();
        error = s->openFile (fd, subject);
        if (! error.empty())
            return nullptr;
        return s;
    }
    if (type == SF_FORMAT_FLAC && links.size() == 1)
    {
        auto s = std::make_unique<OggFlacStream>();
        error = s->openFile (fd, subject, links[0]);
        if (! error.empty())
            return nullptr;
        return s;
    }
    if (type == SF_FORMAT_OGG && (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS))
    {
        auto s = std::make_unique<OggChain>();
        error = s->openFile (fd, subject, sub == SF_FORMAT_VORBIS ? OggChain::Codec::vorbis : OggChain::Codec::opus, links, readsHere);
        if (readsHere && error.empty())
            return s;
    }
    return nullptr;
}
