/*
 * Streams the demo mix from a buffer built once per process on first use and shared by every
 * DemoSource; each instance keeps its own read position.
 */
#include "DemoSource.h"

#include "DemoSignal.h"

#include <algorithm>

namespace
{
const juce::AudioBuffer<float>& demoMix()
{
    static const juce::AudioBuffer<float> mix = DemoSignal::make();
    return mix;
}
} // namespace

DemoSource::DemoSource() : data (demoMix()) {}

double DemoSource::sampleRate() const { return DemoSignal::sampleRate; }

int DemoSource::read (float* const* channels, int numFrames)
{
    // Copies no more than what remains, so once the mix is used up, read returns 0.
    const int n = juce::jmin (numFrames, data.getNumSamples() - position);
    for (int ch = 0; ch < data.getNumChannels(); ++ch)
        std::copy_n (data.getReadPointer (ch, position), n, channels[ch]);
    position += n;
    return n;
}
