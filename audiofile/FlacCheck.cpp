/*
 * Decodes a FLAC stream, native or inside Ogg, from end to end through libFLAC's stream decoder,
 * and turns what it saw into one fault message or into FlacFacts. checkFlac sets up a Check whose
 * FileReader presents [start, end) as a file of its own, so every callback serves from it and
 * every decoder position is relative to start. metadata records STREAMINFO's totals and whether it
 * has a signature, writeFrame counts samples and the byte position after each frame, and error
 * freezes that position and count at the first damage. After the decode, checkFlac compares these
 * to choose the fault.
 */
#include "audiofile/FlacCheck.h"

#include "audiofile/FileReader.h"
#include "audiofile/TagBlocks.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <cstring>

namespace
{
// State of one decode, handed to every callback as the client data pointer.
struct Check
{
    FileReader file;
    FLAC__uint64 declared = 0;   // STREAMINFO's total; 0 when the writer did not know it
    unsigned rate = 0, channels = 0, bits = 0;
    bool hasSignature = false;
    // Samples per channel decoded, summed from frame block sizes, so it compares directly with
    // declared.
    FLAC__uint64 decoded = 0;
    bool damaged = false;
    int64_t damageAt = -1;       // where the decoder was when it found the damage
    // Left equal to decoded at the end when no frame decoded after the damage.
    FLAC__uint64 decodedAtDamage = 0;
    FLAC__StreamDecoderErrorStatus status {};
    // Byte offset, relative to start, just past the last decoded frame, or past the metadata
    // before the first frame.
    int64_t lastFrameEnd = 0;
    FLAC__StreamDecoder* decoder = nullptr;
};

// A partial read returns its count; zero is the end of the stream, and a read error aborts the
// decode.
FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& c = *static_cast<Check*> (data);
    const long n = c.file.read (buffer, *bytes);
    if (n < 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = (size_t) n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 to, void* data)
{
    return static_cast<Check*> (data)->file.seek ((int64_t) to, SEEK_SET) < 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                                                                             : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* at, void* data)
{
    *at = (FLAC__uint64) static_cast<Check*> (data)->file.offset;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* data)
{
    *bytes = (FLAC__uint64) static_cast<Check*> (data)->file.size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd (const FLAC__StreamDecoder*, void* data)
{
    const auto& f = static_cast<Check*> (data)->file;
    return f.offset >= f.size;
}

FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder* d, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
{
    auto& c = *static_cast<Check*> (data);
    c.decoded += frame->header.blocksize;
    FLAC__uint64 position = 0;
    // Together with the tell callback this gives the stream offset just past this frame, the place
    // a later error is reported at.
    if (FLAC__stream_decoder_get_decode_position (d, &position))
        c.lastFrameEnd = (int64_t) position;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data)
{
    auto& c = *static_cast<Check*> (data);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    c.declared = m->data.stream_info.total_samples;
    c.rate = m->data.stream_info.sample_rate;
    c.channels = m->data.stream_info.channels;
    c.bits = m->data.stream_info.bits_per_sample;
    // An all-zero MD5 means the writer left no signature, so a failed signature check is not held
    // against the file.
    static const FLAC__byte none[16] {};
    c.hasSignature = std::memcmp (m->data.stream_info.md5sum, none, 16) != 0;
}

void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& c = *static_cast<Check*> (data);
    // Only the first error is kept, so the reported position is where the damage began.
    if (c.damaged)
        return;
    c.damaged = true;
    c.status = status;
    c.damageAt = c.lastFrameEnd;
    c.decodedAtDamage = c.decoded;
}

std::string seconds (FLAC__uint64 frames, unsigned rate)
{
    char text[64];
    // 441000 frames at 44100 Hz give "10.00 s"; a zero rate gives "0.00 s" instead of dividing by
    // zero.
    std::snprintf (text, sizeof (text), "%.2f s", rate > 0 ? (double) frames / rate : 0.0);
    return text;
}

std::string bytes (int64_t n) { return std::to_string (n) + (n == 1 ? " byte" : " bytes"); }

const char* describe (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "no frame where one should start";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a broken frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a frame that fails its checksum";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "a frame it cannot parse";
        // Covers the metadata error status and any status not listed.
        default: return "damaged metadata";
    }
}

bool isFlac (int fd, int64_t start, int64_t end)
{
    char magic[4];
    return end - start >= 4 && readBytesAt (fd, start, magic, 4) && std::memcmp (magic, "fLaC", 4) == 0;
}
} // namespace

bool isOggFlac (int fd, int64_t start, int64_t end)
{
    // Sized for a 27-byte page header, up to 255 lacing values and 5 bytes; page[26] is the lacing
    // count, and the first packet starts after the lacing table, so one segment puts it at start +
    // 28.
    unsigned char page[27 + 255 + 5];
    if (end - start < 27 || ! readBytesAt (fd, start, page, 27) || std::memcmp (page, "OggS", 4) != 0)
        return false;
    const int segments = page[26];
    return end - start >= 27 + segments + 5 && readBytesAt (fd, start + 27 + segments, page, 5)
        && std::memcmp (page, "\x7F" "FLAC", 5) == 0;
}

std::string checkFlac (int fd, int64_t start, int64_t end, const std::string& subject, FlacFacts& found)
{
    // Reset first, so a fault or a non-FLAC result leaves frames at -1.
    found = {};
    const bool inOgg = isOggFlac (fd, start, end);
    if (! inOgg && ! isFlac (fd, start, end))
        return {};

    Check c;
    // No head is made: the decoder sees [start, end) as a file starting at offset 0.
    c.file = { fd, 0, end - start, start };
    c.decoder = FLAC__stream_decoder_new();
    if (c.decoder == nullptr)
        return subject + " could not be checked: out of memory";
    FLAC__stream_decoder_set_md5_checking (c.decoder, true);
    std::string fault;
    // Both init functions take the same arguments, so the right one is chosen by pointer.
    const auto init = inOgg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
    if (init (c.decoder, readBytes, seekTo, tell, length, atEnd, writeFrame, metadata, error, &c)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        fault = subject + " could not be checked: the FLAC decoder did not start";
    }
    else
    {
        // The stream's metadata first: where the frames start, for a damage before the first.
        if (FLAC__stream_decoder_process_until_end_of_metadata (c.decoder))
        {
            FLAC__uint64 position = 0;
            if (FLAC__stream_decoder_get_decode_position (c.decoder, &position))
                c.lastFrameEnd = (int64_t) position;
        }
        const bool decodedToEnd = FLAC__stream_decoder_process_until_end_of_stream (c.decoder);
        const auto state = FLAC__stream_decoder_get_state (c.decoder);
        // Finishing is what compares the decoded audio with the MD5, so it comes before the fault
        // is chosen.
        const bool signatureHolds = FLAC__stream_decoder_finish (c.decoder);  // false: the MD5 differs

        if (c.damaged)
        {
            const int64_t at = start + c.damageAt;
            const bool nothingAfter = c.decoded == c.decodedAtDamage;  // no frame decoded past the damage
            char magic[4] {};
            // A lost sync at a fresh 'fLaC' marker means a second stream starts where the first
            // ended.
            if (c.status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC && readBytesAt (fd, at, magic, 4)
                && std::memcmp (magic, "fLaC", 4) == 0)
                fault = subject + " is several FLAC files joined together: a second one begins at byte " + std::to_string (at)
                      + "; render them separately";
            else if (nothingAfter && c.decoded == c.declared)
                fault = subject + " is damaged: what follows its last frame at byte " + std::to_string (at) + " ("
                      + bytes (end - at) + ") is not FLAC audio (data glued on?)";
            else if (nothingAfter && c.decoded < c.declared)
                fault = subject + " is cut short: its frames stop at byte " + std::to_string (at) + " after "
                      + seconds (c.decoded, c.rate) + " of the " + seconds (c.declared, c.rate) + " its header declares";
            else
                fault = subject + " is damaged: after byte " + std::to_string (at) + " the FLAC decoder found "
                      + describe (c.status);
        }
        else if (! decodedToEnd || state == FLAC__STREAM_DECODER_ABORTED)
            fault = subject + " is damaged: its FLAC data cannot be decoded (" + FLAC__StreamDecoderStateString[state] + ")";
        else if (c.rate == 0)
            fault = subject + " is damaged: it has no FLAC stream header";
        else if (c.declared != 0 && c.decoded != c.declared)
            fault = subject + (c.decoded < c.declared ? " is cut short" : " is damaged") + ": its header declares "
                  + seconds (c.declared, c.rate) + ", its frames hold " + seconds (c.decoded, c.rate);
        else if (c.hasSignature && ! signatureHolds)
            fault = subject + " is damaged: its decoded audio does not match the MD5 signature in its header";
        else
            found = { (int64_t) c.decoded, (int) c.channels, (int) c.rate, (int) c.bits, inOgg };
    }
    // Reached on every path after the decoder was created, including a failed init.
    FLAC__stream_decoder_delete (c.decoder);
    return fault;
}
