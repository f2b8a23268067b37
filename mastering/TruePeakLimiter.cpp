#include "mastering/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Allowance for the interpolation error of the detector and for the gain
// changing between two samples.
constexpr double safetyDb = 0.02;
constexpr double lookAheadSeconds = 0.0015;
constexpr double releaseSeconds = 0.08;
} // namespace

TruePeakLimiter::TruePeakLimiter (int channels, double sampleRate, double ceilingDb)
    : numChannels (channels),
      window (std::max (4, (int) std::lround (lookAheadSeconds * sampleRate))),
      ceiling (std::isfinite (ceilingDb) ? std::pow (10.0, (ceilingDb - safetyDb) / 20.0) : HUGE_VAL),
      releaseKeep (std::exp (-1.0 / (releaseSeconds * sampleRate))),
      detectors ((size_t) channels, InterSamplePeaks (sampleRate))
{
    // The exact peak matters only where it can pass the ceiling (or, for the picture's
    // marks without a ceiling, 0 dBTP).
    for (auto& d : detectors)
        d.skipBelow (std::min (ceiling, 1.0));

    int64_t size = 1;
    while (size < latency() + 1)
        size <<= 1;
    delayMask = size - 1;
    delay.assign ((size_t) channels, std::vector<float> ((size_t) size, 0.0f));
    peaks.assign ((size_t) size, 0.0f);
    minIndex.assign ((size_t) window + 1, 0);
    minValue.assign ((size_t) window + 1, 1.0);
    reductions.assign ((size_t) window, 0.0);
}

void TruePeakLimiter::process (float* const* channels, int n, float* gainOut, float* peakOut) noexcept
{
    const int detectorLatency = InterSamplePeaks::latency;
    const int64_t queueSize = window + 1;

    for (int i = 0; i < n; ++i)
    {
        const int64_t t = count++;

        double peak = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = channels[ch][i];
            delay[(size_t) ch][(size_t) (t & delayMask)] = x;
            peak = std::max (peak, detectors[(size_t) ch].push (x));
        }

        // Gain needed by sample p = t - detectorLatency.
        const int64_t p = t - detectorLatency;
        peaks[(size_t) (p & delayMask)] = (float) peak;
        const double needed = peak > ceiling ? ceiling / peak : 1.0;

        while (minTail > minHead && minValue[(size_t) ((minTail - 1) % queueSize)] >= needed)
            --minTail;
        minIndex[(size_t) (minTail % queueSize)] = p;
        minValue[(size_t) (minTail % queueSize)] = needed;
        ++minTail;
        while (minIndex[(size_t) (minHead % queueSize)] <= p - window)
            ++minHead;

        // Lowest need over samples q .. q + window - 1, q = p - window + 1.
        const double lookAheadMin = minValue[(size_t) (minHead % queueSize)];
        const int64_t q = p - window + 1;

        double r = 1.0 - (1.0 - released) * releaseKeep;
        if (1.0 - r < 1e-6)  // a millionth below unity: back to exactly unity
            r = 1.0;
        released = std::min (r, lookAheadMin);

        // Average of the released gain over q - window + 1 .. q: every term covers q,
        // so the average is no higher than what q needs.
        const size_t slot = (size_t) (q % window + window) % (size_t) window;
        const double leaving = reductions[slot];
        const double entering = 1.0 - released;
        reductions[slot] = entering;
        reducedCount += (entering != 0.0) - (leaving != 0.0);
        reductionSum = reducedCount == 0 ? 0.0 : reductionSum + entering - leaving;
        const double gain = reducedCount == 0 ? 1.0 : 1.0 - reductionSum / window;

        // q is the sample leaving now: latency() = detectorLatency + window - 1 behind t.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = delay[(size_t) ch][(size_t) (q & delayMask)];
            channels[ch][i] = gain == 1.0 ? x : (float) ((double) x * gain);
        }
        if (gainOut != nullptr)
            gainOut[i] = (float) gain;
        if (peakOut != nullptr)
            peakOut[i] = peaks[(size_t) (q & delayMask)];
    }
}
