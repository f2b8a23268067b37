#pragma once

#include <cstdint>
#include <vector>

// Quantises float or double samples to the steps of a 16- or 24-bit output, with or without dither.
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
// Every sample is dithered, on the grid or not: skipping the ones already on it (the zeros of
// a very quiet signal) would make the noise follow the signal. Only a run of samples already
// on the grid (digital silence, an untouched integer input) longer than holdOff mutes the
// dither, and the loop's error with it, until a sample off the grid comes; the stream is taken
// to start after such a run. So silence in is silence out at the start, in the middle and at
// the end alike (after holdOff samples of noise, once a signal stops), and integer input
// passes through as it is.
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
    // The same from a double signal: no rounding to float before the output's own (at 24 bits,
    // a float has only one bit more than the grid, and the two roundings add up).
    int64_t process (const double* const* in, float* const* out, int n) noexcept;

    Kind kind() const noexcept { return type; }

    static constexpr int maxShapingTaps = 20;
    // Samples on the grid in a row after which the dither is muted.
    static constexpr int holdOff = 32;

private:
    struct Channel
    {
        uint64_t state = 0;                 // the noise generator
        double error[maxShapingTaps] {};    // the last errors, newest first
        int onGrid = holdOff;               // samples on the grid in a row, up to holdOff
    };

    double uniform (Channel&) noexcept;
    template <typename Sample>
    int64_t run (const Sample* const* in, float* const* out, int n) noexcept;

    Kind type;
    double scale;  // steps per unit
    const double* shaping = nullptr;  // the feedback filter's taps (shaped only)
    int taps = 0;
    std::vector<Channel> channels;
};
