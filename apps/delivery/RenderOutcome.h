#pragma once

#include "mastering/LoudnessMeter.h"
#include "mastering/LoudnessSearch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RenderPicture;

// What a finished render reports.
struct RenderOutcome
{
    std::string inputName;     // file path, "demo", or "standard input"
    std::string outputPath;    // file path, or "standard output"
    std::string outputFormat;  // "wav", "flac", "mp3", "ogg" or "opus"
    std::string encoding;      // a lossy encoder's setting ("320 kbit/s CBR"), else empty
    int bitDepth = 0;          // 0 for a lossy output
    double sampleRate = 0.0;   // the output's
    double inputRate = 0.0;
    std::string dither;        // "off", "tpdf", "shaped", or "none" for a float or lossy output
    int numChannels = 0;
    int64_t numSamples = 0;
    double level = 0.0;        // the Level the processor actually holds
    double renderSeconds = 0.0;
    LoudnessFigures before, after;
    std::vector<LoudnessTry> tries;  // the renders of a loudness search, in order
    int passes = 1;                  // renders in all
    bool hasCeiling = false;
    double ceilingDb = 0.0;
    double stageCeilingDb = 0.0;     // where the ceiling stage ended up holding the output
    double deepestReductionDb = 0.0; // of the ceiling stage
    int64_t clippedSamples = 0;      // written at full scale because they lay beyond it
    std::string plotPath;            // written picture, or empty
    std::shared_ptr<const RenderPicture> picture;  // with keepPlot: what paintRenderPlot draws
    double albumLufs = 0.0;          // with --album: all files together at this Level
    int albumTrack = 0, albumTracks = 0;  // with --album or --gapless: this file's place (from 1) and their number
    // With --target-lufs: "up" (maximised, or raised by gain) or "down" (turned down by a
    // plain gain, no maximising); the gain after the chain, or instead of it.
    std::string way;
    bool chainRun = true;
    double gainDb = 0.0;
    // A lossy output: the written file decoded and measured (`after` holds the decoded
    // file's figures), and the renders it took to hold the ceiling (stageCeilingDb, where
    // the stage ended).
    bool codecChecked = false;
    int codecRenders = 0;
    std::string tagsCarried;  // what travelled from the input's tags, for the report; empty: none
    std::string targetNote;                      // why the search went this way, when not plain
    std::vector<std::string> unusedSettings;     // the chain's settings given but not run ("--turbo on")
};

// --measure: an input's figures, read to its end, nothing written.
struct InputMeasurement
{
    LoudnessFigures figures;
    double seconds = 0.0;
};
