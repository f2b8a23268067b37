#pragma once

#include "LoudnessMeter.h"
#include "RenderOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <string>

// What a finished render reports.
struct RenderOutcome
{
    std::string inputName;     // file path, "demo", or "standard input"
    std::string outputPath;    // file path, or "standard output"
    std::string outputFormat;  // "wav" or "flac"
    int bitDepth = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;
    double level = 0.0;        // the Level the processor actually holds
    double renderSeconds = 0.0;
    LoudnessFigures before, after;
};

// Hands the finished render's figures to the user (prints the report); an empty string
// when that worked, else what failed.
using ReportDelivery = std::function<std::string (const RenderOutcome&)>;

// Opens the input (or makes the demo), streams it block by block through a
// VelmorAudioProcessor into a temporary file beside the output, measures
// loudness on both sides, delivers the report, then renames the temporary file
// over the output: when anything fails, the previous output stays as it was.
// Returns an empty string on success, else a one-line description of the problem.
std::string runRender (const RenderOptions&, RenderOutcome&, const ReportDelivery& deliver = {});
