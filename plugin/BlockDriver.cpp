// Drive gains, filter set-up, block detector and the engine calls. Runs on the audio
// thread: no allocation after prepare (unless a host exceeds the block size it announced),
// no locks.

#include "plugin/BlockDriver.h"

#include "engine/DspMath.h"
#include "engine/HighPass50.h"
#include "plugin/SwitchRuns.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>

namespace
{

struct BlockLevels
{
    double peak = 0.0;
    double rmsLeft = 0.0, rmsRight = 0.0;
};

// |guardInput(v)|: the magnitude when it is a normal number below the input ceiling, else 0
// (NaN fails both comparisons).
inline double guardedMagnitude (double v) noexcept
{
    const double a = std::fabs (v);
    const bool kept = (a >= velmor::smallestNormalDouble) & (a < velmor::inputCeiling);
    return kept ? a : 0.0;
}

// Peak and RMS of the engine's channels in one pass; each sum still adds its channel's
// squares in sample order. Garbage samples (non-finite, >= 100000) count as silence, as they
// do in the engine, so one bad sample cannot leave the smoothed detector at inf or NaN.
// The peak is kept per channel (a maximum does not depend on the order it is taken in), so
// the channels never wait for each other. `alongside(i)` runs for every sample: the serial
// sums leave the processor room for more work.
template <bool Stereo, typename PerSample>
BlockLevels measureBlock (const double* left, const double* right, int n, PerSample&& alongside) noexcept
{
    if constexpr (Stereo)
    {
#if defined(__SSE2__)
        // Left and right side by side in one register: each lane still adds its own channel's
        // squares in sample order, so the sums are those of two scalar loops, bit for bit.
        // The lanes hold no NaN, so the hardware maximum is the exact one.
        const __m128d magnitudeBits = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));
        const __m128d lowest = _mm_set1_pd (velmor::smallestNormalDouble);
        const __m128d ceiling = _mm_set1_pd (velmor::inputCeiling);
        __m128d peak = _mm_setzero_pd(), sum = _mm_setzero_pd();

        for (int i = 0; i < n; ++i)
        {
            const __m128d a = _mm_and_pd (_mm_set_pd (right[i], left[i]), magnitudeBits);
            const __m128d kept = _mm_and_pd (_mm_cmpge_pd (a, lowest), _mm_cmplt_pd (a, ceiling));
            const __m128d g = _mm_and_pd (a, kept);
            peak = _mm_max_pd (peak, g);
            sum = _mm_add_pd (sum, _mm_mul_pd (g, g));
            alongside (i);
        }

        alignas (16) double p[2], q[2];
        _mm_store_pd (p, peak);
        _mm_store_pd (q, sum);
        return { std::max (p[0], p[1]), std::sqrt (q[0] / (double) n), std::sqrt (q[1] / (double) n) };
#else
        double peakL = 0.0, peakR = 0.0, sumL = 0.0, sumR = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double l = guardedMagnitude (left[i]), r = guardedMagnitude (right[i]);
            peakL = std::max (peakL, l);
            peakR = std::max (peakR, r);
            sumL += l * l;
            sumR += r * r;
            alongside (i);
        }
        return { std::max (peakL, peakR), std::sqrt (sumL / (double) n), std::sqrt (sumR / (double) n) };
#endif
    }
    else
    {
        double peakL = 0.0, sumL = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double l = guardedMagnitude (left[i]);
            peakL = std::max (peakL, l);
            sumL += l * l;
            alongside (i);
        }
        juce::ignoreUnused (right);
        return { peakL, std::sqrt (sumL / (double) n), 0.0 };
    }
}

// True when every reading equals the first.
bool allSame (const bool* readings, int n) noexcept
{
    unsigned char differs = 0;
    for (int i = 1; i < n; ++i)
        differs |= (unsigned char) (readings[i] != readings[0]);
    return differs == 0;
}

} // namespace

void BlockDriver::prepare (double sampleRate, int maximumBlockSize)
{
    const double coef = velmor::timeCoef (14.0, sampleRate);
    smoothCoef = { coef, coef };
    reserveSwitchReadings (maximumBlockSize);
}

void BlockDriver::reserveSwitchReadings (int samples)
{
    if (samples <= switchReadingsSize)
        return;
    safeReadings.reset (new bool[(size_t) samples]);
    monitorReadings.reset (new bool[(size_t) samples]);
    switchReadingsSize = samples;
}

void BlockDriver::reset() noexcept
{
    engine.Reset();
}

void BlockDriver::process (juce::AudioBuffer<double>& buffer, int numInputChannels, double sampleRate,
                           const Controls& controls)
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    jassert (numChannels > 0);

    // In mono Right is Left: the engine reads the same sample twice and writes channel 0 only.
    const bool mono = ! (numInputChannels >= 2 && numChannels >= 2);
    double* left = buffer.getWritePointer (0);
    double* right = mono ? left : buffer.getWritePointer (1);

    const double level = (double) controls.level.get();
    const BlockConstants::Gains gains = blockConstants.gainsFor (level);
    const double driveGain = gains.drive;
    const double safeGain = gains.safe;
    const bool turbo = controls.turbo.get();

    const velmor::SectionCoefs highPass = blockConstants.highPassFor (sampleRate);
    velmor::setHighPassSections (engine, 0, highPass);
    if (! mono)
        velmor::setHighPassSections (engine, 1, highPass);

    if (n <= 0)
        return;

    // Safe for the detector target is read before the per-sample readings below.
    const bool safeForTarget = controls.safe.get();

    // Safe and Monitor are read for every sample. The readings are taken during the
    // measurement pass, which has time to spare; a host sending more samples than it
    // announced causes a one-time growth here.
    reserveSwitchReadings (n);
    bool* const safeAt = safeReadings.get();
    bool* const monitorAt = monitorReadings.get();
    const juce::AudioParameterBool& safeParam = controls.safe;
    const juce::AudioParameterBool& monitorParam = controls.monitor;
    const auto readSwitches = [&] (int i)
    {
        safeAt[i] = safeParam.get();
        monitorAt[i] = monitorParam.get();
    };

    // The peak covers every channel of the buffer, the RMS only the engine's.
    const BlockLevels levels = mono ? measureBlock<false> (left, left, n, readSwitches)
                                    : measureBlock<true> (left, right, n, readSwitches);
    double blockPeak = levels.peak;
    for (int ch = mono ? 1 : 2; ch < numChannels; ++ch)
        blockPeak = std::max (blockPeak, measureBlock<false> (buffer.getReadPointer (ch), nullptr, n, [] (int) {}).peak);

    const double rmsL = levels.rmsLeft;
    const double blockRms = mono ? rmsL * driveGain : (levels.rmsRight * driveGain + rmsL * driveGain) * 0.5;

    const double G = safeForTarget ? safeGain : driveGain;
    const DetectorPair target { blockPeak * G, (blockRms / driveGain) * G };

    // The detector steps towards a target that holds for the whole block; the engine takes
    // the steps, sample by sample, inside a pass where they cost no waiting.
    DetectorRamp detector;
    detector.peak = smoothLevel.peak;
    detector.rms = smoothLevel.rms;
    detector.peakPole = smoothCoef.peak;
    detector.rmsPole = smoothCoef.rms;
    detector.peakStep = (1.0 - detector.peakPole) * target.peak;
    detector.rmsStep = (1.0 - detector.rmsPole) * target.rms;

    // One engine call for each run of samples over which Safe and Monitor hold still.
    if (allSame (safeAt, n) && allSame (monitorAt, n))
        engine.ProcessBlock (left, right, n, detector, sampleRate, driveGain, safeGain, mono, turbo, safeAt[0],
                             monitorAt[0]);
    else
        forEachSwitchRun (safeAt, monitorAt, n, [&] (int first, int count)
                          {
                              engine.ProcessBlock (left + first, right + first, count, detector, sampleRate, driveGain,
                                                   safeGain, mono, turbo, safeAt[first], monitorAt[first]);
                          });

    smoothLevel = { detector.peak, detector.rms };
}
