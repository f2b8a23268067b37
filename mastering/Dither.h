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
// - shaped: the same dither inside an error-feedback loop with the 5-tap E-weighted filter of
//           Lipshitz, Vanderkooy and Wannamaker, "Minimally Audible Noise Shaping" (J. Audio Eng.
//           Soc. 39(11), 1991): the noise moves out of the ear's most sensitive band (2-5 kHz)
//           to the top of the spectrum. The filter was designed for 44.1 kHz; at 48 kHz its
//           curve sits 9% higher in frequency, still above the sensitive band.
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

    Dither (Kind, int bits, int numChannels);

    // Quantises n samples of every channel in place; returns how many lay beyond full
    // scale and were written at it. NaN becomes 0.
    int64_t process (float* const* channels, int n) noexcept;

    Kind kind() const noexcept { return type; }

    static constexpr int shapingTaps = 5;

private:
    struct Channel
    {
        uint64_t state = 0;                 // the noise generator
        double error[shapingTaps] {};       // the last errors, newest first
        bool idle = true;                   // no error to carry (always, without shaping)
    };

    double uniform (Channel&) noexcept;

    Kind type;
    double scale;  // steps per unit
    std::vector<Channel> channels;
};
