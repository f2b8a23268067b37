#pragma once

#include <optional>
#include <string>
#include <vector>

// Everything the command line can ask for, already checked for range.
struct RenderOptions
{
    std::string inputPath;   // empty: render the built-in demo
    std::string outputPath;  // empty: derived from the input (see defaultOutputPath)
    std::vector<std::string> inputPaths;  // every input given; several make a batch
    std::string outputDir;   // -O: outputs go here, named as for one file
    std::string outputFormat;  // --format: the format of outputs named by default (wav, flac, mp3, ogg, opus); empty: wav
    int jobs = 0;            // files rendered at a time; 0: one per core
    bool hasTarget = false;
    double targetLufs = 0.0; // integrated loudness to reach by choosing the Level
    bool hasCeiling = false;
    double ceilingDb = 0.0;  // true-peak ceiling of the stage after the chain, dBTP
    bool album = false;      // one Level for all inputs, aimed at their joint loudness
    bool gapless = false;    // the inputs are one continuous programme, cut at their boundaries
    std::string plotPath;    // picture of the render (.png); empty: none
    double level = 0.5;      // dbMain, 0..1
    bool levelGiven = false; // --level or --drive-db on the command line (a target search then starts there)
    std::vector<std::string> chainSettingsGiven;  // as written ("--turbo on"): a render without the chain names them
    bool enable = true;
    bool turbo = false;
    bool safe = false;
    bool monitor = false;
    int blockSize = 512;
    int bitDepth = 24;       // 16, 24 or 32 (32 is float, WAV only)
    bool bitsGiven = false;  // --bits on the command line (a preset then leaves it)
    int outputRate = 0;      // Hz of the output; 0: the input's rate
    // Dither where samples become 16- or 24-bit integers: "off", "tpdf" or "shaped"; empty:
    // TPDF on 16-bit outputs, none on 24-bit ones.
    std::string dither;
    std::string preset;      // --preset's name, empty when none (its values are already applied)
    bool targetFromPreset = false;  // the target and the rate the preset set, for messages that
    bool rateFromPreset = false;    // would otherwise blame an option the user did not give
    bool measureOnly = false; // --measure: report each input's loudness, write nothing
    double quality = -1.0;   // --quality of a lossy output; -1: the format's default
    int bitrateKbps = 0;     // --bitrate of a lossy output, kbit/s; 0: the format's default
    bool json = false;
    bool quiet = false;      // no progress output
    bool help = false;
};

struct ParseResult
{
    RenderOptions options;
    std::string error;  // empty when the command line was good
};

// How a message names where the target came from: "--target-lufs", or "the target of --preset NAME".
std::string targetOrigin (const RenderOptions&);

// Parses argv (without the program name).
ParseResult parseRenderOptions (const std::vector<std::string>& args);

// The help text, made from the same table the parser reads.
const char* renderUsageText();
