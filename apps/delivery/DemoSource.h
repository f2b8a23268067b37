#pragma once

#include "audiofile/AudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The built-in demo mix as a source, so it takes the same streaming path as a file.
// The mix is made once per process and shared: a search reads it several times.
class DemoSource : public AudioSource
{
public:
    DemoSource();

    int numChannels() const override { return data.getNumChannels(); }
    double sampleRate() const override;
    int64_t declaredLength() const override { return data.getNumSamples(); }
    int read (float* const* channels, int numFrames) override;
    std::string endError() const override { return {}; }

private:
    const juce::AudioBuffer<float>& data;
    int position = 0;
};
