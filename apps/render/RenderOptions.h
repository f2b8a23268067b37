#pragma once

#include <optional>
#include <string>
#include <vector>

// Everything the command line can ask for, already checked for range.
struct RenderOptions
{
    std::string inputPath;   // empty: render the built-in demo
    std::string outputPath;  // empty: derived from the input (see defaultOutputPath)
    double level = 0.5;      // dbMain, 0..1
    bool enable = true;
    bool turbo = false;
    bool safe = false;
    bool monitor = false;
    int blockSize = 512;
    int bitDepth = 24;       // 16, 24 or 32 (32 is float, WAV only)
    bool json = false;
    bool quiet = false;      // no progress output
    bool help = false;
};

struct ParseResult
{
    RenderOptions options;
    std::string error;  // empty when the command line was good
};

// Parses argv (without the program name).
ParseResult parseRenderOptions (const std::vector<std::string>& args);

// Output name used when -o is not given: "<input stem>-velmor.wav" beside the
// input, or "velmor-demo.wav" in the working directory for the demo.
std::string defaultOutputPath (const RenderOptions&);

const char* renderUsageText();
