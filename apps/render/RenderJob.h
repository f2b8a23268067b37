#pragma once

#include "LoudnessMeter.h"
#include "LoudnessSearch.h"
#include "RenderOptions.h"
#include "RenderPass.h"

struct PlotCaption;

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <juce_core/juce_core.h>
#include <memory>
#include <string>
#include <vector>

// What a finished render reports.
struct RenderOutcome
{
    std::string inputName;     // file path, or "demo"
    std::string outputPath;
    std::string outputFormat;  // "wav" or "flac"
    int bitDepth = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;
    double level = 0.0;        // the Level the processor actually holds
    double renderSeconds = 0.0;
    LoudnessFigures before, after;
    std::vector<LoudnessTry> tries;  // trial renders of a loudness search, in order
    int passes = 1;                  // renders in all, the final one included
    bool hasCeiling = false;
    double ceilingDb = 0.0;
    double deepestReductionDb = 0.0; // of the ceiling stage
    std::string plotPath;            // written picture, or empty
    double albumLufs = 0.0;          // with --album: all files together at this Level
};

// The search stops when a try is this close to the target (LU); that try's
// render is the file written.
constexpr double loudnessSearchTolerance = 0.05;

// One render of a job at one Level, written to a temporary file beside the
// output; the file goes when the object goes, unless the job keeps it.
struct RenderAttempt
{
    double level = 0.0;
    double lufs = 0.0;  // integrated loudness of the output
    PassResult pass;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<LoudnessMeter> after;
    std::unique_ptr<PlotData> plot;
};

// One input, opened and checked, its output planned. Renders at any Level; the
// input is measured by the first render.
class RenderJob
{
public:
    explicit RenderJob (RenderOptions);
    ~RenderJob();

    // Opens the input (or makes the demo) and checks the output; writes nothing.
    std::string open();

    // Renders at a Level into a temporary file, measuring the output in full.
    // progressLabel "rendering" shows the bar also in logs; others only on a terminal.
    std::string attempt (double level, const std::string& progressLabel, RenderAttempt&);

    // Puts the attempt's file in place of the output, writes the picture and fills the outcome.
    std::string keep (RenderAttempt&, RenderOutcome&);

    const RenderOptions& options() const { return o; }

    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;
    bool showProgress = true;

private:
    struct Input;
    PassRequest request (double level) const;

    RenderOptions o;
    std::unique_ptr<Input> in;
    std::chrono::steady_clock::time_point started;
    bool inputMeasured = false;
    LoudnessFigures inputFigures;
    std::unique_ptr<PlotData> inputPlot;  // the before side of the picture
};

PlotCaption plotCaption (const RenderOptions&, const RenderOutcome&);

// Opens the input (or makes the demo), finds the Level for --target-lufs when
// asked, then streams it block by block through a VelmorAudioProcessor (and the
// ceiling stage) into a temporary file beside the output, measures loudness on
// both sides, then renames the temporary file over the output.
// Returns an empty string on success, else a one-line description of the problem.
std::string runRender (const RenderOptions&, RenderOutcome&);
