#pragma once

#include "engine/DspMath.h"

#include <cmath>

// Static curves of the compressor and limiter stages, in dB, and the two
// sample-shaping formulas of the engine. Kept apart so they can be checked
// against exact values without running a detector.

namespace velmor
{

struct CompressorCurve
{
    double y;            // gain-computer output, dB
    bool nearThreshold;  // inside the knee and within 0.9 dB of the threshold
};

// Soft knee of width W around threshold T; S = 1 / ratio - 1.
inline CompressorCurve compressorCurve (double d, double T, double W, double S, double ratio) noexcept
{
    const double o = d - T;

    if (2.0 * o < -W)
        return { d, false };

    if (2.0 * std::fabs (o) <= W)
    {
        // Left-to-right ((S * t) * t) / (2W): squaring t first is one ulp off at 0 dB.
        const double t = o + W / 2.0;
        return { flush (d + ((S * t) * t) / (2.0 * W)), 2.0 * std::fabs (o) <= 1.8 };
    }

    return { flush (T + o / ratio), false };
}

// The linear level under which a compressor's curve is certainly the identity: 0.01 dB below
// the lower edge of its knee (threshold - (knee + 0.01) / 2), a margin far beyond any rounding
// of the level. A compile-time bound, so a fixed stage can skip the logarithm of every sample
// quieter than it; the series below is accurate to a few units in the last place, and only
// has to stay well inside that margin.
constexpr double kneeFloor (double thresholdDb, double kneeDb) noexcept
{
    double x = ((thresholdDb - (kneeDb + 0.01) / 2.0 - 0.01) / 20.0) * 2.302585092994046; // ln of the gain
    int halvings = 0;
    while ((x > 0.125 || x < -0.125) && halvings < 64)
    {
        x /= 2.0;
        ++halvings;
    }
    double term = 1.0, gain = 1.0;
    for (int k = 1; k <= 16; ++k)
    {
        term *= x / k;
        gain += term;
    }
    for (; halvings > 0; --halvings)
        gain *= gain;
    return gain;
}

// Hard knee at -0.1 dB, ratio 100; the ratio branch starts at -0.105 dB.
inline double limiterCurve (double d) noexcept
{
    const double o = d + 0.1;
    return (2.0 * o < -0.01) ? d : flush (o / 100.0 - 0.1);
}

// Linear gain for a reduction of m dB. exp(+-0) is exactly 1, so the call is
// skipped when there is no reduction.
inline double reductionGain (double m) noexcept
{
    return m == 0.0 ? 1.0 : std::exp ((m / -20.0) * L);
}

// Samples above 0.01 in magnitude get sign(s) * |s|^1.2 added.
inline double saturate (double s) noexcept
{
    const double a = std::fabs (s);
    return a > 0.01 ? s + (std::pow (a, 1.2) / a) * s : s;
}

} // namespace velmor
