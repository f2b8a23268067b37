#include "audiofile/Mp3Encoder.h"

#include <lame.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <unistd.h>

namespace
{
// LAME's own default: a lower quality saves a tenth of the encode but pushes the peaks further
// past the ceiling, which costs whole renders again.
constexpr int algorithmQuality = 3;
// The longest stretch encoded at once: bounds the output buffer.
constexpr int piece = 8192;

void quiet (const char*, va_list) {}

bool isMpeg1 (int rate) { return rate >= 32000; }

int sideInfoBytes (int rate, int channels)
{
    return isMpeg1 (rate) ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
}

int frameBytes (int rate, int kbps) { return (isMpeg1 (rate) ? 144000 : 72000) * kbps / rate; }

// The Xing header (120 bytes after the side information) and the LAME tag after it (36).
constexpr int xingBytes = 120, lameTagBytes = 36;

// LAME's own rule for a header frame at the stream's constant bitrate: it must hold the
// header, the side information and both tags, or LAME leaves the header out.
bool lameWritesItsHeader (int rate, int channels, int kbps)
{
    return frameBytes (rate, kbps) >= 4 + sideInfoBytes (rate, channels) + xingBytes + lameTagBytes;
}

// The header frame's bitrate where this class writes it: LAME's for a VBR stream's header.
int headerKbps (int rate) { return isMpeg1 (rate) ? 128 : rate >= 16000 ? 64 : 32; }

int bitrateIndex (int rate, int kbps)
{
    static const int mpeg1[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int mpeg2[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    const int* table = isMpeg1 (rate) ? mpeg1 : mpeg2;
    for (int i = 1; i < 15; ++i)
        if (table[i] == kbps)
            return i;
    return 0;
}

// CRC-16 as the LAME tag uses it (polynomial 0x8005, reflected, starting from 0).
uint16_t crc16 (uint16_t crc, const unsigned char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) != 0 ? (uint16_t) ((crc >> 1) ^ 0xA001) : (uint16_t) (crc >> 1);
    }
    return crc;
}

void putBe (unsigned char* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = (unsigned char) (value >> (8 * (bytes - 1 - i)));
}

bool writeAll (int fd, const unsigned char* bytes, size_t count, int64_t at, int& error)
{
    size_t done = 0;
    while (done < count)
    {
        const auto n = at < 0 ? ::write (fd, bytes + done, count - done)
                              : ::pwrite (fd, bytes + done, count - done, (off_t) (at + (int64_t) done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += (size_t) n;
    }
    return true;
}
} // namespace

Mp3Encoder::~Mp3Encoder()
{
    if (lame != nullptr)
        lame_close (lame);
}

std::string Mp3Encoder::open (int descriptor, double sampleRate, int numChannels, const Mp3Settings& settings)
{
    fd = descriptor;
    channels = numChannels;
    bitrateKbps = settings.bitrateKbps;
    const int rate = (int) sampleRate;
    start = (int64_t) ::lseek (fd, 0, SEEK_CUR);
    if (start < 0)
        return std::string ("the MP3 output cannot be written back: ") + std::strerror (errno);

    lame = lame_init();
    auto* f = lame;
    if (f == nullptr)
        return "the MP3 encoder could not start";
    lame_set_errorf (f, quiet);
    lame_set_debugf (f, quiet);
    lame_set_msgf (f, quiet);
    lame_set_in_samplerate (f, rate);
    lame_set_out_samplerate (f, rate);  // LAME would resample low bitrates otherwise
    lame_set_num_channels (f, numChannels);
    lame_set_mode (f, numChannels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality (f, algorithmQuality);
    lame_set_write_id3tag_automatic (f, 0);  // tags are written after, with the input's
    if (settings.vbrQuality >= 0)
    {
        lame_set_VBR (f, vbr_default);
        lame_set_VBR_quality (f, (float) settings.vbrQuality);
        lame_set_bWriteVbrTag (f, 1);
    }
    else
    {
        lame_set_VBR (f, vbr_off);
        lame_set_brate (f, settings.bitrateKbps);
        const bool own = ! lameWritesItsHeader (rate, numChannels, settings.bitrateKbps);
        lame_set_bWriteVbrTag (f, own ? 0 : 1);
        ownHeaderBytes = own ? frameBytes (rate, headerKbps (rate)) : 0;
    }
    if (lame_init_params (f) < 0)
        return "the MP3 encoder does not take " + std::to_string (numChannels) + " channel(s) at " + std::to_string (rate)
             + " Hz with these settings";
    if (settings.vbrQuality < 0 && lame_get_brate (f) != settings.bitrateKbps)
        return "the MP3 encoder does not take " + std::to_string (settings.bitrateKbps) + " kbit/s at " + std::to_string (rate) + " Hz";

    // The header frame's place, filled in once the stream's length is known.
    if (ownHeaderBytes > 0)
    {
        const std::vector<unsigned char> zeros ((size_t) ownHeaderBytes, 0);
        if (! writeAll (fd, zeros.data(), zeros.size(), -1, writeErrno))
            return std::strerror (writeErrno);
    }
    out.resize ((size_t) (piece + piece / 4 + 7200));
    return {};
}

bool Mp3Encoder::put (const unsigned char* bytes, int count)
{
    if (count < 0)
    {
        if (encoderError.empty())
            encoderError = "the MP3 encoder failed (" + std::to_string (count) + ")";
        return false;
    }
    if (ownHeaderBytes > 0)
        musicCrc = crc16 (musicCrc, bytes, (size_t) count);
    audioBytes += count;
    return writeAll (fd, bytes, (size_t) count, -1, writeErrno);
}

bool Mp3Encoder::write (const float* const* block, int numFrames)
{
    if (lame == nullptr || ! problem().empty())
        return false;
    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (piece, numFrames - done);
        const float* left = block[0] + done;
        const float* right = block[channels - 1] + done;
        const int bytes = lame_encode_buffer_ieee_float (lame, left, right, n, out.data(), (int) out.size());
        if (! put (out.data(), bytes))
            return false;
        done += n;
    }
    return true;
}

std::string Mp3Encoder::close()
{
    if (lame == nullptr)
        return problem().empty() ? "the MP3 encoder is not open" : problem();
    if (! problem().empty())
        return problem();
    if (! put (out.data(), lame_encode_flush (lame, out.data(), (int) out.size())))
        return problem();

    if (ownHeaderBytes > 0)
    {
        if (auto error = writeOwnHeaderFrame(); ! error.empty() && encoderError.empty())
            encoderError = error;
        return problem();
    }
    // LAME's own header: it left a frame of that size at the start.
    std::vector<unsigned char> header (4096);
    const size_t size = lame_get_lametag_frame (lame, header.data(), header.size());
    if (size == 0 || size > header.size())
        encoderError = "the MP3 encoder gave no header frame";
    else
        writeAll (fd, header.data(), size, start, writeErrno);
    return problem();
}

std::string Mp3Encoder::writeOwnHeaderFrame()
{
    auto* f = lame;
    const int rate = lame_get_out_samplerate (f);
    // The header frame is the first audio frame's header (version, rate, mode, flags) at
    // the header's bitrate, without padding or a checksum.
    unsigned char first[4] {};
    if (::pread (fd, first, 4, (off_t) (start + ownHeaderBytes)) != 4 || first[0] != 0xFF)
        return "the MP3 encoder's first frame cannot be read back";
    std::vector<unsigned char> frame ((size_t) ownHeaderBytes, 0);
    frame[0] = first[0];
    frame[1] = (unsigned char) (first[1] | 1);
    frame[2] = (unsigned char) ((bitrateIndex (rate, headerKbps (rate)) << 4) | (first[2] & 0x0C));
    frame[3] = first[3];

    const int64_t total = ownHeaderBytes + audioBytes;
    unsigned char* xing = frame.data() + 4 + sideInfoBytes (rate, channels);
    std::memcpy (xing, "Info", 4);
    putBe (xing + 4, 0x0F, 4);  // frames, bytes, table of contents, quality
    putBe (xing + 8, (uint32_t) lame_get_frameNum (f), 4);
    putBe (xing + 12, (uint32_t) total, 4);
    for (int i = 0; i < 100; ++i)  // constant bitrate: the frames lie evenly
        xing[16 + i] = (unsigned char) std::min<int64_t> (255, (ownHeaderBytes + audioBytes * i / 100) * 256 / total);
    putBe (xing + 116, (uint32_t) std::max (0, 100 - 10 * lame_get_VBR_q (f) - lame_get_quality (f)), 4);

    unsigned char* tag = xing + xingBytes;
    const std::string version = std::string ("LAME") + get_lame_short_version() + "         ";
    std::memcpy (tag, version.data(), 9);
    tag[9] = 1;  // tag revision 0, constant bitrate
    tag[10] = (unsigned char) std::min (255, (lame_get_lowpassfreq (f) + 50) / 100);
    // Peak and replay gain (8 bytes) stay zero: not measured.
    tag[19] = (unsigned char) (0x30 | (lame_get_ATHtype (f) & 0x0F));  // LAME's psychoacoustics and safe joint stereo
    tag[20] = (unsigned char) std::min (255, bitrateKbps);
    const int delay = lame_get_encoder_delay (f), padding = lame_get_encoder_padding (f);
    putBe (tag + 21, (uint32_t) ((std::min (delay, 4095) << 12) | std::min (padding, 4095)), 3);
    const int sourceRate = rate <= 32000 ? 0 : rate <= 44100 ? 1 : rate <= 48000 ? 2 : 3;
    tag[24] = (unsigned char) (1 | (channels == 1 ? 0 : 3) << 2 | sourceRate << 6);
    putBe (tag + 26, (uint32_t) std::min (bitrateKbps, 2047), 2);  // as LAME marks a constant bitrate
    putBe (tag + 28, (uint32_t) total, 4);
    putBe (tag + 32, musicCrc, 2);
    putBe (tag + 34, crc16 (0, frame.data(), (size_t) (tag + 34 - frame.data())), 2);

    if (! writeAll (fd, frame.data(), frame.size(), start, writeErrno))
        return std::strerror (writeErrno);
    return {};
}

std::string Mp3Encoder::problem() const
{
    if (writeErrno != 0)
        return std::strerror (writeErrno);
    return encoderError;
}
