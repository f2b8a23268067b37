/*
 * Checks a lossy output's settings against its format and turns them into the values libsndfile or
 * LAME take, storing them and a short description in the OutputFormat. A second check refuses
 * sample rates that MP3 or Opus cannot hold. chooseLossyEncoding can run with the rate and channel
 * count at 0, from the command line alone, where only what holds at some rate and count is
 * checked. It can also run with the input's known values, where the rate-dependent MP3 tables and
 * the per-channel Opus bounds apply.
 */
#include "audiofile/LossyEncoding.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
std::string kbps (int rate) { return std::to_string (rate) + " kbit/s"; }

// The highest MP3 bitrate at a sample rate (MPEG-1 from 32 kHz, MPEG-2 from 16 kHz, MPEG-2.5
// below; LAME takes no more than 64 kbit/s there).
int mp3TopBitrate (double sampleRate) { return sampleRate <= 0.0 || sampleRate >= 32000.0 ? 320 : sampleRate >= 16000.0 ? 160 : 64; }

// libsndfile's Opus bitrate is 6000 + (1 - level) * 250000 bit/s per channel, truncated: half a
// bit/s above the wanted rate's level lands on it exactly.
double opusLevelForBitrate (int rate, int channels)
{
    // Example: 160 kbit/s in stereo gives 1 - 148000.5 / 500000 = 0.703999, which libsndfile turns
    // back into 6000 + 74000.25, truncated to 80000 bit/s a channel, 160000 in all.
    return std::clamp (1.0 - (rate * 1000.0 - 6000.0 * channels + 0.5) / (250000.0 * channels), 0.0, 1.0);
}

bool isMp3Bitrate (int rate, double sampleRate)
{
    // The rate not known yet: what some rate holds.
    if (sampleRate <= 0.0)
        return isMp3Bitrate (rate, 48000.0) || isMp3Bitrate (rate, 24000.0);
    if (mp3TopBitrate (sampleRate) == 320)
    {
        for (int r : { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 })
            if (r == rate)
                return true;
        return false;
    }
    // Below 32 kHz the lower table applies, cut at the rate's top: 144 passes at 22050 Hz (top
    // 160), and 80 fails at 11025 Hz (top 64).
    for (int r : { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 })
        if (r == rate)
            return rate <= mp3TopBitrate (sampleRate);
    return false;
}
} // namespace

std::string chooseLossyEncoding (OutputFormat& f, const LossySettings& s, int channels, double sampleRate)
{
    const bool hasQuality = s.quality >= 0.0;
    const bool hasBitrate = s.bitrateKbps > 0;
    if (! f.lossy)
    {
        if (hasQuality || hasBitrate)
            return std::string ("option ") + (hasQuality ? "--quality" : "--bitrate")
                 + " applies to lossy outputs only (.mp3, .ogg, .opus)";
        return {};
    }
    if (hasQuality && hasBitrate)
        return "give either --quality or --bitrate, not both";

    char text[64];
    if (f.name == "mp3")
    {
        if (hasQuality)
        {
            // Only whole steps up to 9 are VBR settings, so 4.5 and 10 are refused; a negative
            // value never gets here, since it means not given.
            if (s.quality > 9.0 || s.quality != std::floor (s.quality))
            {
                std::snprintf (text, sizeof (text), "%g", s.quality);
                return std::string ("option --quality for MP3 is a VBR setting from 0 (best) to 9, got ") + text;
            }
            f.mp3 = { 0, (int) s.quality };
            f.encoding = "VBR " + std::to_string ((int) s.quality);
            return {};
        }
        const int top = mp3TopBitrate (sampleRate);
        // Without --bitrate the rate's top is taken, 320 at 44.1 kHz or with the rate unknown, and
        // that value is in its own table, so the check below passes.
        const int rate = hasBitrate ? s.bitrateKbps : top;
        if (! isMp3Bitrate (rate, sampleRate))
            return top == 320 ? "option --bitrate for MP3 must be one of 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320"
                                    + std::string (sampleRate <= 0.0 ? " (below 32 kHz: 8, 16, 24 to 64, and 80 to 160 from 16 kHz)" : "")
                                    + "; got " + std::to_string (rate)
                              : "option --bitrate for MP3 at " + std::to_string ((long) sampleRate) + " Hz must be one of 8, 16, 24, 32, 40, 48, 56, 64"
                                    + (top == 160 ? ", 80, 96, 112, 128, 144, 160" : "") + "; got " + std::to_string (rate);
        f.mp3 = { rate, -1 };
        f.encoding = kbps (rate) + " CBR";
        return {};
    }
    if (f.name == "ogg")
    {
        if (hasBitrate)
            return "Ogg Vorbis output is set by --quality (0 to 10), not --bitrate";
        // The default quality 6 becomes level 0.4, and quality 10 becomes level 0.
        const double q = hasQuality ? s.quality : 6.0;
        if (q > 10.0)
            return "option --quality for Ogg Vorbis must be from 0 to 10";
        // libsndfile's Vorbis quality is 1 - level, Vorbis' own scale divided by 10.
        f.compressionLevel = 1.0 - q / 10.0;
        std::snprintf (text, sizeof (text), "quality %g", q);
        f.encoding = text;
        return {};
    }
    // Opus
    if (hasQuality)
        return "Opus output is set by --bitrate, not --quality";
    const int rate = hasBitrate ? s.bitrateKbps : 160;
    // 6 to 256 kbit/s a channel; before the input is read, whatever a mono or a stereo one takes.
    const int lowest = 6 * std::max (channels, 1), highest = 256 * (channels > 0 ? channels : 2);
    if (rate < lowest || rate > highest)
        return "option --bitrate for Opus must be from " + std::to_string (lowest) + " to " + std::to_string (highest)
             + " kbit/s" + (channels == 1 ? " for a mono input" : channels == 2 ? " for a stereo input" : " (256 a channel)")
             + ", got " + std::to_string (rate);
    // An unknown channel count of 0 counts as one channel for the level.
    f.compressionLevel = opusLevelForBitrate (rate, std::max (channels, 1));
    f.encoding = kbps (rate) + " VBR";
    return {};
}

std::string lossyRateProblem (const OutputFormat& f, double sampleRate)
{
    // The rate is rounded first, so 44099.6 Hz counts as 44100 and passes for MP3.
    const long hz = std::lround (sampleRate);
    if (f.name == "mp3")
    {
        for (long r : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
            if (r == hz)
                return {};
        return "MP3 holds 8000 to 48000 Hz (8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 kHz), not " + std::to_string (hz) + " Hz";
    }
    // Ogg Vorbis takes any rate, so it falls through to an empty answer.
    if (f.name == "opus" && hz != 48000)
        return "Opus output is written at 48000 Hz, not " + std::to_string (hz) + " Hz";
    return {};
}
