#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Peak of the continuous (band-limited) signal around each sample of one
// channel. The signal is interpolated 8x with a windowed-sinc filter, and the
// local maxima among the interpolated points are refined with a parabola, so
// the reading stays within a few thousandths of a dB of the true peak even for
// content close to the Nyquist frequency.
//
// The reading also takes in the points of the report's loudness meter
// (libebur128: a 49-tap Hann-windowed sinc, 4x below 96 kHz, 2x below
// 192 kHz), whose phases are not normalised and can read a little above the
// true peak; so a signal held under a ceiling reads under it on that meter too.
//
// Samples go in one at a time; the peak of sample n (over the stretch from
// n-1 to n+1) comes out `latency` samples later.
class InterSamplePeaks
{
public:
    static constexpr int factor = 8;
    static constexpr int halfTaps = 48;      // base-rate samples on each side of an interval
    static constexpr int latency = halfTaps + 1;

    explicit InterSamplePeaks (double sampleRate);

    // Takes the next sample and returns the peak (absolute value) of the
    // sample `latency` places back. Before that many samples the stream is
    // taken to start with silence.
    double push (float x) noexcept;

    void reset() noexcept;

    // Where the exact peak is needed only above `level` (the limiter's ceiling), an
    // interval whose taps are all small enough that no point of it can reach `level`
    // gets a bound instead of the interpolation. Readings above `level` are unchanged.
    void skipBelow (double level) noexcept { skipLevel = level; }

private:
    static constexpr int historySize = 128; // power of two > 2 * halfTaps + 1
    // Each sample is stored twice, at i and i + historySize, so the taps of any
    // interval lie in one contiguous stretch.
    alignas (32) std::array<float, 2 * historySize> history {};
    int64_t count = 0;

    // Interval m (from sample m to m+1): the largest interpolated point inside it,
    // and the refined peak at its start point. Kept for the last few intervals.
    std::array<double, 4> inside {}, atStart {};
    float lastInterpolated = 0.0f;  // the point just before the current interval's start

    // coefficients[j][k]: weight of history tap j for the point k/8 into the interval;
    // lane 0 is unused so each tap is one 8-wide row.
    static const std::array<std::array<float, factor>, 2 * halfTaps>& coefficients();

    // The largest |point| any interval can have per unit of its taps' largest |sample|:
    // the largest sum of |weights| of a point, with room for the parabolic refinement.
    double tapGain = 0.0;
    double skipLevel = 0.0;

    // Sliding maximum of |x| over the newest 2 * halfTaps samples (a monotonic queue).
    std::array<int64_t, historySize> maxIndex {};
    std::array<float, historySize> maxValue {};
    int64_t maxHead = 0, maxTail = 0;

    // The meter's interpolator: meterFactor points per interval (0: none), from
    // the 49 coefficients meterTaps.
    static constexpr int meterLength = 49;
    int meterFactor = 0;
    std::array<double, meterLength> meterTaps {};
};
