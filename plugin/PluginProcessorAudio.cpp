// The block driver: drive gains, filter set-up, block detector and the
// engine calls. Runs on the audio thread: no allocation after
// prepareToPlay (unless a host exceeds the block size it announced), no locks.

#include "plugin/PluginProcessor.h"

#include "engine/CCompress.h"
#include "engine/DspMath.h"
#include "engine/HighPass50.h"
#include "plugin/SwitchRuns.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

struct BlockLevels
{
    double peak = 0.0;
    double rmsLeft = 0.0, rmsRight = 0.0;
};

// Peak and RMS of the engine's channels in one pass; each sum still adds its channel's
// squares in sample order. Garbage samples (non-finite, >= 100000) count as silence, as they
// do in the engine, so one bad sample cannot leave the smoothed detector at inf or NaN.
template <bool Stereo>
BlockLevels measureBlock (const double* left, const double* right, int n) noexcept
{
    double peak = 0.0, sumL = 0.0, sumR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double l = velmor::guardInput (left[i]);
        peak = std::max (peak, std::fabs (l));
        sumL += l * l;

        if (Stereo)
        {
            const double r = velmor::guardInput (right[i]);
            peak = std::max (peak, std::fabs (r));
            sumR += r * r;
        }
    }
    return { peak, std::sqrt (sumL / (double) n), std::sqrt (sumR / (double) n) };
}

} // namespace

void VelmorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const double coef = velmor::timeCoef (14.0, sampleRate);
    smoothCoef = { coef, coef };

    const int channels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    workBuffer.setSize (channels, juce::jmax (1, samplesPerBlock), false, true, true);
}

void VelmorAudioProcessor::releaseResources()
{
    engine->Reset();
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
    const int n = buffer.getNumSamples();

    for (int ch = numIn; ch < numOut && ch < numChannels; ++ch)
        buffer.clear (ch, 0, n);

    // In mono Right is Left: the engine reads the same sample twice and writes channel 0 only.
    const bool mono = ! (numIn >= 2 && numChannels >= 2);
    double* left = buffer.getWritePointer (0);
    double* right = mono ? left : buffer.getWritePointer (1);

    if (! dbEnable->get())
        return;

    const double fs = getSampleRate();
    const double level = (double) dbMain->get();
    const double driveGain = velmor::levelGain (level, 18.0);
    const double safeGain = velmor::levelGain (level, 6.0);
    const bool turbo = dbTurbo->get();

    const velmor::SectionCoefs highPass = velmor::highPass50 (fs);
    velmor::setHighPassSections (*engine, 0, highPass);
    if (! mono)
        velmor::setHighPassSections (*engine, 1, highPass);

    if (n <= 0)
        return;

    // The peak covers every channel of the buffer, the RMS only the engine's.
    const BlockLevels levels = mono ? measureBlock<false> (left, left, n) : measureBlock<true> (left, right, n);
    double blockPeak = levels.peak;
    for (int ch = mono ? 1 : 2; ch < numChannels; ++ch)
        blockPeak = std::max (blockPeak, measureBlock<false> (buffer.getReadPointer (ch), nullptr, n).peak);

    const double rmsL = levels.rmsLeft;
    const double blockRms = mono ? rmsL * driveGain : (levels.rmsRight * driveGain + rmsL * driveGain) * 0.5;

    const double G = dbSafe->get() ? safeGain : driveGain;
    const DetectorPair target { blockPeak * G, (blockRms / driveGain) * G };

    CCompress& e = *engine;
    const juce::AudioParameterBool& safeParam = *dbSafe;
    const juce::AudioParameterBool& monitorParam = *dbMonitor;

    // The detector steps towards a target that holds for the whole block.
    const DetectorPair pole = smoothCoef;
    const DetectorPair step { (1.0 - pole.peak) * target.peak, (1.0 - pole.rms) * target.rms };

    // The detector and the switches are read per sample, then the engine takes each stretch
    // in which Safe and Monitor hold still in one call.
    constexpr int stretch = 64;
    double peaks[stretch];
    bool dense[stretch], safeAt[stretch], monitorAt[stretch];

    for (int start = 0; start < n; start += stretch)
    {
        const int len = std::min (stretch, n - start);
        const bool safe0 = safeParam.get(), monitor0 = monitorParam.get();
        bool held = true;

        // In locals: the switch reads are atomic loads, across which the compiler would
        // otherwise store and reload the members every sample.
        DetectorPair smoothed = smoothLevel;

        for (int k = 0; k < len; ++k)
        {
            smoothed.peak = smoothed.peak * pole.peak + step.peak;
            smoothed.rms = smoothed.rms * pole.rms + step.rms;
            peaks[k] = smoothed.peak;
            dense[k] = smoothed.rms > 0.5 * smoothed.peak;
            safeAt[k] = k == 0 ? safe0 : safeParam.get();
            monitorAt[k] = k == 0 ? monitor0 : monitorParam.get();
            held = held & (safeAt[k] == safe0) & (monitorAt[k] == monitor0);
        }

        smoothLevel = smoothed;
        double* const l = left + start;
        double* const r = right + start;

        if (held)
        {
            e.ProcessBlock (l, r, len, peaks, dense, fs, driveGain, safeGain, mono, turbo, safe0, monitor0);
            continue;
        }

        forEachSwitchRun (safeAt, monitorAt, len, [&] (int first, int count)
                          {
                              e.ProcessBlock (l + first, r + first, count, peaks + first, dense + first, fs, driveGain,
                                              safeGain, mono, turbo, safeAt[first], monitorAt[first]);
                          });
    }
}
