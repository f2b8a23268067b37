#pragma once

#include <cstdint>
#include <vector>

// Quantises float samples to the steps of a 16- or 24-bit output, with or without dither.
// The result is a float on the output's grid (k / 2^(bits - 1), clipped to the integers'
// range), so the writer's own rounding leaves it as it is and the meters read the samples
// as written.
//
// - off:    the nearest step.
// - tpdf:   triangular (TPDF) noise of ±1 step added before rounding: the error no longer
//           follows the signal (no harmonics of a quiet tone), at the cost of a flat floor
//           4.8 dB above plain rounding.
// - shaped: the same dither inside an error-feedback loop whose filter makes the noise follow
//           the threshold of hearing (ISO 226:2003's, joined above 11 kHz by the rise of
//           Terhardt's formula of 1979, as the standard stops at 12.5): very little in the
//           ear's most sensitive band (2-5 kHz), most of it above 15 kHz. One filter for
//           44.1 kHz (20 taps), one for 48 kHz (16), both designed by
//           tools/design/noise_shaping.py; the noise is 21-24 dB above plain TPDF in total,
//           18-21 dB below it at 2-6 kHz. Other rates use the nearer of the two (the renderer
//           only offers shaping at these two). Errors fed back are held to a step's own
//           largest, so a clipped stretch cannot set the loop's high gain running away.
//
// A sample that already lies on the grid (an untouched integer input, digital silence) is
// written as it is, as a converter that only dithers when it reduces precision would; with
// shaping, only until the loop has started (its noise then runs on, as it must).
//
// The noise comes from a fixed generator seeded per channel, so the same signal gives the
// same samples on every run and every thread.
class Dither
{
public:
    enum class Kind { off, tpdf, shaped };

    // sampleRate chooses the shaping filter; it does not matter without shaping.
    Dither (Kind, int bits, int numChannels, double sampleRate);

    // Quantises n samples of every channel in place; returns how many lay beyond full
    // scale and were written at it. NaN becomes 0.
    int64_t process (float* const* channels, int n) noexcept;

    Kind kind() const noexcept { return type; }

    static constexpr int maxShapingTaps = 20;

private:
    struct Channel
    {
        uint64_t state = 0;                 // the noise generator
        double error[maxShapingTaps] {};    // the last errors, newest first
        bool idle = true;                   // no error to carry (always, without shaping)
    };

    double uniform (Channel&) noexcept;

    Kind type;
    double scale;  // steps per unit
    const double* shaping = nullptr;  // the feedback filter's taps (shaped only)
    int taps = 0;
    std::vector<Channel> channels;
};
