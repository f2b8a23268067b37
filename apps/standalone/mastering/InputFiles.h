#pragma once

#include <juce_core/juce_core.h>

// The audio files among dropped or chosen paths: files as they are (velmor-render says what
// is wrong with one it cannot read), folders searched (hidden files aside) for the extensions it
// reads in any case, in name order.
juce::StringArray audioFilesIn (const juce::StringArray& paths);

// The extensions the mastering window looks for in a folder, "*.wav;*.flac;...".
juce::String audioFilePatterns();
