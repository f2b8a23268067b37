/*
 * Serves an in-memory float buffer through the AudioFormatReader interface, so generated audio is
 * read the same way as a decoded file.
 */
#include "BufferReader.h"

BufferReader::BufferReader (juce::AudioBuffer<float> source, double rate)
    : juce::AudioFormatReader (nullptr, "generated"), data (std::move (source))
{
    sampleRate = rate;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = data.getNumSamples();
    numChannels = (unsigned int) data.getNumChannels();
}

bool BufferReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;

        // Because usesFloatingPointData is set, the int channel pointers hold floats. Reads
        // outside the buffer give silence, and destination channels beyond the source's repeat its
        // last channel, so a mono buffer read into stereo fills both channels.
        auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;
        const int srcCh = juce::jmin (ch, data.getNumChannels() - 1);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto pos = startSampleInFile + i;
            dest[i] = (pos >= 0 && pos < data.getNumSamples()) ? data.getSample (srcCh, (int) pos) : 0.0f;
        }
    }
    return true;
}
