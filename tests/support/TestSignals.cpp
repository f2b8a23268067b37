/*
 * Deterministic stereo double-precision test signals, with a hash of output bits for comparing
 * runs. All randomness comes from Noise seeded by the caller, so the same arguments always give
 * the same samples. hostileSignal builds on noiseSignal, and hashOutput hashes bitsOf values, so a
 * change of sign on zero or in a NaN pattern changes the hash.
 */
#include "tests/support/TestSignals.h"

#include "tests/support/Bits.h"

#include <cmath>

namespace enginetest
{

Stereo noiseSignal (std::size_t n, std::uint64_t seed, double amplitude)
{
    Noise noise (seed);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    // Left and right take alternate draws from one generator, so the two channels differ.
    for (std::size_t i = 0; i < n; ++i)
    {
        s.left[i] = amplitude * noise.next();
        s.right[i] = amplitude * noise.next();
    }
    return s;
}

Stereo musicSignal (std::size_t n, double sampleRate, std::uint64_t seed)
{
    Noise noise (seed);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    const double twoPi = 6.283185307179586;
    // The pulse restarts every half second, and hit decays from 1 as exp(-18 s⁻¹ × time since the
    // restart).
    const double beat = 0.5 * sampleRate;

    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const double phase = std::fmod ((double) i, beat) / sampleRate;
        const double hit = std::exp (-phase * 18.0);
        const double bass = 0.35 * std::sin (twoPi * 55.0 * t) * (0.6 + 0.4 * hit);
        const double chord = 0.12 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t)
                                     + std::sin (twoPi * 329.6 * t));
        // The kick's pitch starts high while hit is near 1 and falls towards 60 Hz as it decays.
        const double kick = 0.45 * hit * std::sin (twoPi * 60.0 * phase * (1.0 + 4.0 * hit));
        const double air = 0.03 * noise.next();
        s.left[i] = bass + chord + kick + air + 0.05 * hit * noise.next();
        s.right[i] = bass + 0.9 * chord + kick + air + 0.05 * hit * noise.next();
    }
    return s;
}

Stereo burstSignal (std::size_t n, double sampleRate)
{
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    // At 48 kHz the period is 9600 samples: 4800 of 1 kHz sine, 1200 of DC at 0.5, 1200 of 20 Hz
    // sine, then 2400 of silence.
    const std::size_t period = (std::size_t) (0.2 * sampleRate);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t k = i % period;
        const double t = (double) i / sampleRate;
        double v = 0.0;
        if (k < period / 2)
            v = 0.9 * std::sin (6.283185307179586 * 1000.0 * t);
        else if (k < period / 2 + period / 8)
            v = 0.5;
        else if (k < period / 2 + period / 4)
            v = 0.8 * std::sin (6.283185307179586 * 20.0 * t);
        s.left[i] = v;
        // The right channel is the left one inverted and scaled by 0.7.
        s.right[i] = -0.7 * v;
    }
    return s;
}

Stereo hostileSignal (std::size_t n, std::uint64_t seed)
{
    Stereo s = noiseSignal (n, seed, 1.2);
    const double specials[] = { std::nan (""), INFINITY, -INFINITY, 1e6, -100000.0, 100000.0, 99999.0,
                                4.9e-324, -2.0e-308, 1e-30, 0.0, -0.0 };
    Noise pick (seed + 7);
    // One sample in every 37 is overwritten, on the right channel for even i and the left for odd
    // i: i=0 right, i=37 left, i=74 right.
    for (std::size_t i = 0; i < n; i += 37)
    {
        // The % 12 keeps the index inside the twelve-entry table.
        const auto k = (std::size_t) ((pick.next() + 1.0) * 6.0) % 12;
        (i % 2 ? s.left : s.right)[i] = specials[k];
    }
    return s;
}

std::uint64_t hashOutput (const Stereo& s, bool mono)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h] (double v) {
        std::uint64_t b = bitsOf (v);
        // The 8 bytes of each value are mixed from the lowest byte up, each one XORed in and then
        // multiplied.
        for (int k = 0; k < 8; ++k)
        {
            h ^= (b >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        mix (s.left[i]);
        // For mono only the left channel counts, so right-channel contents do not change the hash.
        if (! mono)
            mix (s.right[i]);
    }
    return h;
}

} // namespace enginetest
