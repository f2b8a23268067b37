#pragma once

#include "engine/CCompress.h"
#include "plugin/BlockConstants.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The audio side of one plug-in instance: once per block it turns the parameters into drive
// gains and filter coefficients and measures the block's peak and RMS; then it steps the
// smoothed detector and runs the engine over the block in place. Audio thread, except
// prepare and reset, which the host calls while it is not processing.
class BlockDriver
{
public:
    // {peak, rms} pair of the block detector.
    struct DetectorPair
    {
        double peak = 0.0;
        double rms = 0.0;
    };

    // The parameters the driver reads: Level and Turbo once per block, Safe once for the
    // detector target and again for every sample, Monitor for every sample.
    struct Controls
    {
        const juce::AudioParameterFloat& level;
        const juce::AudioParameterBool& turbo;
        const juce::AudioParameterBool& safe;
        const juce::AudioParameterBool& monitor;
    };

    // Read-only look at the driver's state, for tests and diagnostics.
    struct View
    {
        const CCompress& engine;
        const DetectorPair& smoothLevel;
        const DetectorPair& smoothCoef;
    };

    // Sets the detector's time constant for the rate and makes room for blocks of up to
    // maximumBlockSize samples. Leaves the engine and the detector level alone.
    void prepare (double sampleRate, int maximumBlockSize);

    // Clears the engine's running state; the detector keeps its level.
    void reset() noexcept;

    // Processes the buffer in place. With fewer than two input channels (or a one-channel
    // buffer) the block is mono: channel 0 only is read and written by the engine. Every
    // channel of the buffer counts towards the block peak. The buffer must hold a channel.
    void process (juce::AudioBuffer<double>& buffer, int numInputChannels, double sampleRate,
                  const Controls& controls);

    View view() const noexcept { return { engine, smoothLevel, smoothCoef }; }

private:
    void reserveSwitchReadings (int samples);

    CCompress engine;

    DetectorPair smoothLevel;
    DetectorPair smoothCoef;

    BlockConstants blockConstants;

    // The Safe and Monitor readings of each sample of the current block.
    std::unique_ptr<bool[]> safeReadings, monitorReadings;
    int switchReadingsSize = 0;
};
