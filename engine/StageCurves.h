#pragma once

#include "engine/DspMath.h"

#include <cmath>

// Static curves of the compressor and limiter stages, in dB, and the two
// sample-shaping formulas of the engine. Kept apart so they can be checked
// against exact values without running a detector.

VELMOR_MATH_NAMESPACE_BEGIN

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
    return m == 0.0 ? 1.0 : mathExp ((m / -20.0) * L);
}

// Samples above 0.01 in magnitude get sign(s) * |s|^1.2 added.
inline double saturate (double s) noexcept
{
    const double a = std::fabs (s);
    return a > 0.01 ? s + (mathPow (a, 1.2) / a) * s : s;
}

VELMOR_MATH_NAMESPACE_END
