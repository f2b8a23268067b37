#pragma once

#include "audiofile/OutputFormat.h"

// What the user asked of a lossy encoder: a quality or a bitrate, or neither.
struct LossySettings
{
    double quality = -1.0;  // -1: not given
    int bitrateKbps = 0;    // 0: not given
};

// Sets a lossy format's encoder from the settings, or its default where none is given:
// MP3 320 kbit/s CBR through LAME (the most its rate allows below 32 kHz: 160, or 64 below 16 kHz) (--quality: VBR 0 to 9, as LAME's -V), Ogg Vorbis quality 6 (0 to 10),
// Opus 160 kbit/s VBR. Returns an empty string, or what is wrong with the settings.
// `sampleRate` 0 and `numChannels` 0: not known yet (the command line alone), so only what holds
// at some rate and channel count is checked.
std::string chooseLossyEncoding (OutputFormat&, const LossySettings&, int numChannels, double sampleRate = 0.0);

// The sample rates a lossy format can hold at all; empty when it holds every rate the
// renderer reads. MP3 holds 8 to 48 kHz, Opus 48 kHz as the renderer writes it.
std::string lossyRateProblem (const OutputFormat&, double sampleRate);
