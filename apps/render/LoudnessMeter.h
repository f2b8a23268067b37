#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

// Loudness figures of one signal. Values are -infinity for silence.
struct LoudnessFigures
{
    double integratedLufs = 0.0;
    double rangeLu = 0.0;
    double samplePeakDbfs = 0.0;
    double truePeakDbtp = 0.0;
};

// EBU R128 measurement fed block by block. Uses libebur128's histogram mode,
// so memory stays constant however long the signal is.
class LoudnessMeter
{
public:
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    bool isValid() const noexcept { return state != nullptr; }

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    LoudnessFigures figures() const;

private:
    ebur128_state* state = nullptr;
    juce::HeapBlock<float> interleaved;
    int numChannels = 0;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
