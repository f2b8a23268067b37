#pragma once

#include <cstdint>
#include <string>

// The output's format, chosen by its name's extension (standard output is WAV).
struct OutputFormat
{
    std::string name;  // "wav" or "flac"
    int code = 0;      // libsndfile format code
};

std::string chooseOutputFormat (const std::string& path, int bitDepth, OutputFormat&);

// A WAV file's sizes are 32-bit: when the render may pass 4 GB (or its length is not known),
// the file is written as RF64 and turned back into a plain WAV on close if it stayed small.
void allowForLength (OutputFormat&, int64_t frames, int numChannels, int bitDepth);
