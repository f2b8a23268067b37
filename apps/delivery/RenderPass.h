#pragma once

#include "PlotData.h"
#include "PassProgress.h"
#include "mastering/Dither.h"
#include "mastering/GatingBlocks.h"
#include "mastering/LoudnessMeter.h"

#include <cstdint>
#include <functional>
#include <string>

// The processor's settings for one render.
struct ChainSettings
{
    double level = 0.5;
    bool enable = true, turbo = false, safe = false, monitor = false;
    int blockSize = 512;
};

// One render of a whole signal through a fresh VelmorAudioProcessor and, when
// asked, a sample-rate converter, the true-peak ceiling stage and the quantiser
// (dither) after it. Where the samples come from and
// go to is up to the caller; the meters (and the picture's data) are fed on
// threads of their own beside the processing.
struct PassRequest
{
    int numChannels = 2;
    double sampleRate = 48000.0;
    int64_t length = 0;   // frames expected, for progress and the picture; -1 when not known
    // The output's rate: the chain's output is converted to it before the ceiling stage, so the
    // ceiling holds at the rate delivered. 0 (or the input's rate): no conversion.
    double outputRate = 0.0;
    ChainSettings chain;
    bool hasCeiling = false;
    double ceilingDb = 0.0;
    // Turning down (or up) by a plain gain: the chain is left out and the input, times
    // `gain`, goes to the ceiling stage. With the chain, `gain` comes after it. 1 leaves
    // the samples as they are.
    bool runChain = true;
    double gain = 1.0;
    // A search try estimates loudness only: the ceiling stage may use its quick detector.
    bool quickCeiling = false;
    // The ceiling stage also measures the true peak of its float output (PassResult), so
    // the after meter can leave it out; only with a full ceiling stage, for a float output
    // or one whose rounding cannot move the figure (24 bits, no dither).
    bool stageMeasuresOutput = false;

    // Fills up to n frames, in order; returns the frames read, fewer only at the end
    // (0 once everything was read, or on failure: the caller asks its source which).
    std::function<int (float* const* dest, int n)> read;
    // The same as doubles; when given, read instead of `read` (a 64-bit input keeps its
    // precision up to the quantiser).
    std::function<int (double* const* dest, int n)> readDouble;
    // Takes the next n output frames; false when writing failed. Empty: nothing is written.
    std::function<bool (const float* const* src, int n)> write;

    // The output holds integers of this many bits (16 or 24), or 0 for floats: the samples are
    // quantised here (with `dither`), so the after side measures them as written.
    int writtenBits = 0;
    Dither::Kind dither = Dither::Kind::off;

    LoudnessMeter* before = nullptr;  // the input as read
    LoudnessMeter* after = nullptr;   // the output as written (at the output's rate)
    GatingBlocks* afterBlocks = nullptr;  // the output as written, for an album's loudness
    PlotData* plot = nullptr;         // feeds both meters itself when given
    // The ceiling stage's gain and the true peak going into it, per output sample (a
    // gapless album hands them to each track's picture).
    std::function<void (const float* gains, const float* peaks, int n)> stage;
    // The chain's input and output peak per input frame (the largest magnitude of the
    // channels) and the gain it gives a quiet signal, dB, whenever the chain runs: what its
    // gain reduction is read from (a gapless album hands them to each track's picture; `plot`
    // is fed them itself).
    std::function<void (const double* inPeaks, const double* outPeaks, int n, double quietGainDb)> chainPeaks;
    // Each stretch of the signal as it goes into the ceiling stage (after the chain, the gain
    // and the converter), in order: a later render at the same settings can start from there.
    std::function<void (const double* const*, int)> stageInput;
    // Told of the pass as it goes; its run's cancel flag stops the pass (renderCancelled).
    PassProgress* progress = nullptr;
};

struct PassResult
{
    double level = 0.0;            // the Level the processor actually held
    int64_t frames = 0;            // frames read and rendered
    int64_t outputFrames = 0;      // frames handed on, at the output's rate
    double deepestReductionDb = 0.0;  // of the ceiling stage, <= 0
    double outputTruePeak = -1.0;     // linear, when the stage measured it; else negative
    int64_t clippedSamples = 0;    // written at full scale because they lay beyond it
};

// What runRenderPass says when `write` returned false; the writer knows more.
inline const std::string renderPassWriteFailed = "writing the output failed";

// Returns an empty string on success, else a one-line description of the problem.
std::string runRenderPass (const PassRequest&, PassResult&);
