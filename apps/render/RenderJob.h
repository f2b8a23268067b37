#pragma once

#include "LoudnessMeter.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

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
};

// Opens the input (or makes the demo), streams it block by block through a
// VelmorAudioProcessor into a temporary file beside the output, measures
// loudness on both sides, then renames the temporary file over the output.
// Returns an empty string on success, else a one-line description of the problem.
std::string runRender (const RenderOptions&, RenderOutcome&);
