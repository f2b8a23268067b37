#pragma once

#include <cmath>

namespace velmor
{

// The 50 Hz band split: two identical sections per channel, a fourth-order high-pass.
constexpr int highPassSections = 2;

struct SectionCoefs
{
    double b0, b1, b2, a1, a2;
};

// Second-order 50 Hz high-pass, Q = 1 / 1.4142136 (the single-precision sqrt 2),
// normalised to a0 = 1.
inline SectionCoefs highPass50 (double sampleRate) noexcept
{
    const double w = 314.1592653589793 / sampleRate;
    const double s = std::sin (w);
    const double c = std::cos (w);
    const double alpha = s / 1.4142136573791504;
    const double k = 1.0 / (1.0 + alpha);
    const double b0 = (1.0 + c) * k * 0.5;
    return { b0, b0 * -2.0, b0, c * -2.0 * k, (1.0 - alpha) * k };
}

// Writes one coefficient set into the band split's sections of a channel of a filter bank
// laid out as the engine's (fltB0 ... fltA2, [channel][section]).
template <typename Bank>
inline void setHighPassSections (Bank& bank, int channel, const SectionCoefs& k) noexcept
{
    for (int section = 0; section < highPassSections; ++section)
    {
        bank.fltB0[channel][section] = k.b0;
        bank.fltB1[channel][section] = k.b1;
        bank.fltB2[channel][section] = k.b2;
        bank.fltA1[channel][section] = k.a1;
        bank.fltA2[channel][section] = k.a2;
    }
}

} // namespace velmor
