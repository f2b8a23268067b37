#pragma once

#include <string>
#include <vector>

// Everything a render, an album or a batch can be asked for, already checked for range.
struct RenderOptions
{
    std::string inputPath;   // empty: render the built-in demo
    std::string outputPath;  // empty: derived from the input (see defaultOutputPath)
    std::vector<std::string> inputPaths;  // every input given; several make a batch
    std::string outputDir;   // -O: outputs go here, named as for one file
    std::string outputSuffix = "-velmor";  // default names: <input stem><suffix>.<format>
    std::string outputFormat;  // --format: the format of outputs named by default (wav, flac, mp3, ogg, opus); empty: wav
    int jobs = 0;            // files rendered at a time; 0: one per core
    bool hasTarget = false;
    double targetLufs = 0.0; // integrated loudness to reach by choosing the Level
    bool hasCeiling = false;
    double ceilingDb = 0.0;  // true-peak ceiling of the stage after the chain, dBTP
    bool album = false;      // one Level for all inputs, aimed at their joint loudness
    bool gapless = false;    // the inputs are one continuous programme, cut at their boundaries
    std::string plotPath;    // picture of the render (.png); empty: none
    // The picture's data handed out in the outcome (RenderOutcome::picture), with or without a
    // file: a window draws it. Left out for a stream of unknown length.
    bool keepPlot = false;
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
    double quality = -1.0;   // --quality of a lossy output; -1: the format's default
    int bitrateKbps = 0;     // --bitrate of a lossy output, kbit/s; 0: the format's default
};

// Whether a render gathers the picture's data as it goes.
inline bool gathersPlot (const RenderOptions& o) { return ! o.plotPath.empty() || o.keepPlot; }

// How a message names where the target came from: "--target-lufs", or "the target of --preset NAME".
std::string targetOrigin (const RenderOptions&);
