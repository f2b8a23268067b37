#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Presents an in-memory buffer as an audio file reader, so generated audio
// goes through the same streaming path as a file.
class BufferReader : public juce::AudioFormatReader
{
public:
    BufferReader (juce::AudioBuffer<float> source, double rate);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    juce::AudioBuffer<float> data;
};
