#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

// Numeric helpers shared by the engine and the block driver. Every result must
// be reproducible to the bit, so each formula keeps its written evaluation order.

namespace velmor
{

// ln 10 rounded to single precision, held as a double: all dB-to-linear
// conversions use this value, not the double-precision constant.
constexpr double L = 2.3025851249694824;

constexpr double smallestNormalDouble = 2.2250738585072014e-308;

// Inputs at or above this magnitude are treated as garbage and silenced.
constexpr double inputCeiling = 100000.0;

// NaN, infinities and subnormals become 0; every other value passes. Read off the exponent
// field (normal numbers have 1 to 2046 there): one compare instead of two, no branch.
inline double flush (double v) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const std::uint64_t exponent = bits & 0x7ff0000000000000ull;
    return exponent - 0x0010000000000000ull < 0x7fe0000000000000ull ? v : 0.0;
}

// The engine's input guard: flushed, and absurdly large samples silenced.
inline double guardInput (double v) noexcept
{
    const double f = flush (v);
    return std::fabs (f) >= inputCeiling ? 0.0 : f;
}

inline double levelDb (double x) noexcept
{
    return x == 0.0 ? -160.0 : 20.0 * std::log10 (std::fabs (x));
}

// Coefficient of the one-pole smoother state = coef * state + (1 - coef) * input.
inline double timeCoef (double ms, double sampleRate) noexcept
{
    return std::exp (-1000.0 / (sampleRate * ms));
}

// Linear gain of a level control spanning 0 to rangeDb dB: e^((level * rangeDb / 20) * L).
inline double levelGain (double level, double rangeDb) noexcept
{
    return std::exp (((level * rangeDb) / 20.0) * L);
}

// Equal to the bit, so a memo keyed on its arguments returns exactly what a fresh evaluation
// would (+0 and -0 differ).
[[gnu::always_inline]] inline bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

} // namespace velmor
