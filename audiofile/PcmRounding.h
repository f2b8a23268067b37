#pragma once

#include <cmath>
#include <cstdint>

// How a float sample becomes a `bits`-bit integer sample (16 or 24): the nearest step, full
// scale at 2^(bits - 1) as readers take it, clipped to the range; NaN becomes 0. The writer
// and everything that measures "the output as written" share this one rule.
struct PcmStep
{
    double value;  // the integer, as a double
    bool clipped;  // the float lay outside what the integers hold
};

// 2^(bits - 1), exactly as std::ldexp gives it, without a library call per sample.
inline double pcmScale (int bits) noexcept
{
    return (double) (int64_t { 1 } << (bits - 1));
}

inline PcmStep pcmStep (float x, int bits) noexcept
{
    const double scale = pcmScale (bits);
    const double scaled = std::nearbyint ((double) x * scale);  // NaN fails both tests below
    if (scaled >= scale)
        return { scale - 1.0, true };
    if (scaled >= -scale)
        return { scaled, false };
    if (std::isnan (scaled))
        return { 0.0, false };
    return { -scale, true };
}

// The float a reader gets back from the integer written for x.
inline float asWritten (float x, int bits, bool& clipped) noexcept
{
    const auto s = pcmStep (x, bits);
    clipped = s.clipped;
    return (float) (s.value / pcmScale (bits));
}
