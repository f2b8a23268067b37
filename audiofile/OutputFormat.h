#pragma once

#include "audiofile/Mp3Encoder.h"

#include <cstdint>
#include <string>

// The output's format, chosen by its name's extension (standard output is WAV).
struct OutputFormat
{
    std::string name;  // "wav", "flac", "mp3", "ogg" or "opus"
    int code = 0;      // libsndfile format code
    bool lossy = false;
    // Ogg Vorbis' and Opus' setting as libsndfile takes it: the compression level (0 is the
    // largest file, 1 the smallest) and the bitrate mode; -1 leaves the encoder's own.
    double compressionLevel = -1.0;
    int bitrateMode = -1;
    // MP3 goes to libmp3lame itself (libsndfile leaves the LAME tag out at low bitrates).
    Mp3Settings mp3;
    std::string encoding;  // the setting as a person reads it: "320 kbit/s CBR", "quality 6"
};

std::string chooseOutputFormat (const std::string& path, int bitDepth, OutputFormat&);

// "mp3", "ogg" or "opus" when the name asks for a lossy output, else empty.
std::string lossyFormatOf (const std::string& path);

// A WAV file's sizes are 32-bit: when the render may pass 4 GB (or its length is not known),
// the file is written as RF64 and turned back into a plain WAV on close if it stayed small.
void allowForLength (OutputFormat&, int64_t frames, int numChannels, int bitDepth);
