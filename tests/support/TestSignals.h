#pragma once

// Deterministic test signals, the same on every machine, shared by the engine, driver and
// block-path tests and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace enginetest
{

// xorshift64*: portable, unlike the standard distributions.
struct Noise
{
    std::uint64_t state;

    explicit Noise (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    double next() // uniform in [-1, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1Dull;
        return (double) (r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

struct Stereo
{
    std::vector<double> left, right;
    std::size_t size() const { return left.size(); }
};

Stereo noiseSignal (std::size_t n, std::uint64_t seed, double amplitude);

// Bass, chords and a percussive envelope over a noise floor: crest factor and
// dynamics roughly like mixed music, peaks near full scale.
Stereo musicSignal (std::size_t n, double sampleRate, std::uint64_t seed);

// 1 kHz tone bursts separated by digital silence, with a DC and a 20 Hz stretch.
Stereo burstSignal (std::size_t n, double sampleRate);

// Noise sprinkled with NaN, infinities, huge values and subnormals.
Stereo hostileSignal (std::size_t n, std::uint64_t seed);

// FNV-1a over the bit patterns of both channels (the left one only in mono).
std::uint64_t hashOutput (const Stereo& s, bool mono);

} // namespace enginetest
