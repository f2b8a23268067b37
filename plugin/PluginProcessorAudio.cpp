// The processor's audio callbacks: host-facing buffer handling around the block driver.

#include "plugin/PluginProcessor.h"

#include <cfloat>
#include <cmath>

void VelmorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    driver.prepare (sampleRate, samplesPerBlock);

    // 64-bit working copy for the 32-bit entry, sized here so the audio thread does not allocate.
    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    workBuffer.setSize (channels, juce::jmax (1, samplesPerBlock), false, true, true);
}

void VelmorAudioProcessor::releaseResources()
{
    driver.reset();
}

void VelmorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (numChannels == 0)
        return;

    // Disabled: leave the host's samples exactly as they are (a round trip
    // through the work buffer would zero float subnormals).
    if (! dbEnable->get())
    {
        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels() && ch < numChannels; ++ch)
            buffer.clear (ch, 0, n);
        return;
    }

    // Grows only when a host sends more than it announced in prepareToPlay.
    workBuffer.setSize (numChannels, n, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* src = buffer.getReadPointer (ch);
        double* dst = workBuffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            dst[i] = (double) src[i];
    }

    processBlock (workBuffer, midi);

    // Float subnormals stall downstream processing; write them as 0.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double* src = workBuffer.getReadPointer (ch);
        float* dst = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float f = (float) src[i];
            dst[i] = std::fabs (f) < FLT_MIN ? 0.0f : f;
        }
    }
}

void VelmorAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const int numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return;

    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();

    for (int ch = numIn; ch < numOut && ch < numChannels; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    if (! dbEnable->get())
        return;

    driver.process (buffer, numIn, getSampleRate(), { *dbMain, *dbTurbo, *dbSafe, *dbMonitor });
}
