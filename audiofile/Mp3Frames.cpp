#include "audiofile/Mp3Frames.h"

#include "audiofile/TagBlocks.h"

#include <cstdio>
#include <cstring>

namespace
{
struct FrameHeader
{
    int version = 0;   // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
    int layer = 0;
    int rate = 0;
    bool mono = false;
    bool hasCrc = false;
    int bytes = 0;     // the whole frame; 0 for free format (no bitrate in the header)
    int samples = 0;
};

bool parse (const unsigned char* h, FrameHeader& f)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;

    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.layer = 4 - layerBits;
    f.hasCrc = (h[1] & 1) == 0;
    f.mono = (h[3] >> 6) == 3;
    static const int rates[3] = { 44100, 48000, 32000 };
    f.rate = rates[rateIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);

    static const int kbps[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
    const int bitrate = kbps[f.version == 1 ? 0 : 1][f.layer - 1][bitrateIndex] * 1000;
    if (f.layer == 1)
    {
        f.samples = 384;
        f.bytes = bitrate == 0 ? 0 : (12 * bitrate / f.rate + padding) * 4;
    }
    else
    {
        f.samples = f.layer == 3 && f.version != 1 ? 576 : 1152;
        f.bytes = bitrate == 0 ? 0 : f.samples / 8 * bitrate / f.rate + padding;
    }
    return true;
}

// A Xing/Info or VBRI header in the frame at `at`: sets `count` (-1 when it gives none).
bool readLengthHeader (int fd, int64_t at, const FrameHeader& f, int64_t& count, bool& damagedHeader)
{
    unsigned char b[64] {};
    if (f.layer != 3 || f.bytes < 4 + 36 + 12 || ! readBytesAt (fd, at, b, sizeof (b)))
        return false;
    const auto be32 = [&] (int i) { return (int64_t) b[i] << 24 | (int64_t) b[i + 1] << 16 | (int64_t) b[i + 2] << 8 | b[i + 3]; };
    const int sideInfo = f.version == 1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const int xing = 4 + (f.hasCrc ? 2 : 0) + sideInfo;
    if (std::memcmp (b + xing, "Xing", 4) == 0 || std::memcmp (b + xing, "Info", 4) == 0)
    {
        // A header frame carries no audio: its side information is all zero. Decoders that
        // see otherwise play it as audio, others skip it.
        for (int i = 4 + (f.hasCrc ? 2 : 0); i < xing; ++i)
            if (b[i] != 0)
            {
                damagedHeader = true;
                break;
            }
        count = (be32 (xing + 4) & 1) != 0 ? be32 (xing + 8) : -1;
        return true;
    }
    if (std::memcmp (b + 36, "VBRI", 4) == 0)
    {
        count = be32 (36 + 14);
        return true;
    }
    return false;
}

// The Layer III side information of the frame at `at`, checked as decoders read it: a value
// they reject makes one decoder drop the frame's audio and another play silence in its place,
// so the render could not match an independent decode. Returns what is wrong, or empty.
std::string checkSideInfo (int fd, int64_t at, const FrameHeader& f)
{
    if (f.layer != 3)
        return {};
    unsigned char b[4 + 2 + 32] {};
    const int sideInfo = f.version == 1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const int offset = 4 + (f.hasCrc ? 2 : 0);
    if (! readBytesAt (fd, at, b, offset + sideInfo))
        return "it cannot be read";
    int bit = offset * 8;
    auto take = [&] (int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    const int channels = f.mono ? 1 : 2, granules = f.version == 1 ? 2 : 1;
    const int mainDataBegin = take (f.version == 1 ? 9 : 8);
    take (f.version == 1 ? (f.mono ? 5 : 3) : (f.mono ? 1 : 2));  // private bits
    if (f.version == 1)
        take (4 * channels);  // scale factor sharing
    int64_t bits = 0;
    for (int g = 0; g < granules; ++g)
        for (int c = 0; c < channels; ++c)
        {
            bits += take (12);
            if (take (9) > 288)
                return "its big_values exceed 288";
            take (8);  // global gain
            take (f.version == 1 ? 4 : 9);  // scale factor compression
            if (take (1) != 0)
            {
                if (take (2) == 0)
                    return "it switches windows with block type 0";
                take (1 + 10 + 9);
            }
            else
            {
                take (15 + 7);
            }
            take (f.version == 1 ? 3 : 2);
        }
    const int64_t mainData = f.bytes - offset - sideInfo;
    if (bits > 8 * (mainDataBegin + mainData))
        return "its side information claims more audio data than it and the bytes before it hold";
    return {};
}

std::string seconds (int64_t samples, int rate)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f s", (double) samples / rate);
    return text;
}
} // namespace

std::string checkMp3Frames (int fd, int64_t start, int64_t end, const std::string& subject, Mp3Stream& found)
{
    found = {};
    unsigned char h[4];
    FrameHeader first;
    if (end - start < 4 || ! readBytesAt (fd, start, h, 4) || ! parse (h, first))
        return {};
    if (first.bytes == 0)
        return {};  // free format: nothing to walk by; the decoder reads it

    const std::string joined = subject + " is several MP3 files joined together";
    const std::string joinAdvice = "; join them as decoded audio instead";
    int64_t declared = -1;
    bool damagedHeader = false;
    const bool hasLengthHeader = readLengthHeader (fd, start, first, declared, damagedHeader);
    if (damagedHeader)
        return subject + " is damaged: its Xing/Info header frame at byte " + std::to_string (start) + " holds side information";
    // Zeros between the tag and the header frame: mpg123 still finds the header (and leaves out
    // the encoder's delay and padding), ffmpeg does not (it plays the header frame as silence
    // and keeps both), so no length is the file's for sure.
    if (const int64_t tagEnd = endOfLeadingTags (fd, end); hasLengthHeader && tagEnd < start)
        return subject + " has " + std::to_string (start - tagEnd) + " zero bytes between its ID3v2 tag and its Xing/Info"
             + " header frame, which decoders read differently (with or without the encoder's delay and padding);"
               " write its tag again to remove them";
    int64_t frames = 0, at = start;
    while (at < end)
    {
        const std::string where = " at byte " + std::to_string (at);
        FrameHeader f;
        if (end - at < 4 || ! readBytesAt (fd, at, h, 4) || ! parse (h, f))
        {
            if (end - at >= 3 && readBytesAt (fd, at, h, 3) && std::memcmp (h, "ID3", 3) == 0)
                return joined + ": a second file's tag begins" + where + joinAdvice;
            const int64_t left = end - at;
            return subject + " is damaged: what follows byte " + std::to_string (at) + " (" + std::to_string (left)
                 + (left == 1 ? " byte" : " bytes") + ") is not an MP3 frame (a damaged frame, or data glued on)";
        }
        int64_t ignored = 0;
        bool alsoDamaged = false;
        if (at != start && readLengthHeader (fd, at, f, ignored, alsoDamaged))
            return joined + ": a second file's header frame is" + where + joinAdvice;
        if (f.version != first.version || f.layer != first.layer || f.rate != first.rate || f.mono != first.mono || f.bytes == 0)
            return subject + " is damaged, or several MP3 files joined together: the MP3 frame" + where
                 + " differs from the first in rate, channels or layer";
        if (f.bytes > end - at)
            return subject + " is cut short: its last MP3 frame" + where + " lacks " + std::to_string (f.bytes - (end - at))
                 + " of its " + std::to_string (f.bytes) + " bytes";
        if (at != start || ! hasLengthHeader)
            if (auto fault = checkSideInfo (fd, at, f); ! fault.empty())
                return subject + " is damaged: the MP3 frame" + where + " cannot be decoded (" + fault + ")";
        at += f.bytes;
        ++frames;
    }

    // The header frame itself holds no audio.
    const int64_t held = hasLengthHeader ? frames - 1 : frames;
    if (hasLengthHeader && declared >= 0 && declared != held)
    {
        const auto d = seconds (declared * first.samples, first.rate), h2 = seconds (held * first.samples, first.rate);
        if (declared > held)
            return subject + " is cut short: its header declares " + d + ", its frames hold " + h2;
        return joined + " or its header is wrong: it declares " + d + ", its frames hold " + h2 + joinAdvice;
    }
    found = { first.mono ? 1 : 2, first.rate, first.layer };
    return {};
}
