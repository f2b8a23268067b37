#pragma once

#include <ebur128.h>

#include <array>
#include <cmath>

#include <vector>

// Reads the 400 ms gating block libebur128 has just completed, at each 100 ms boundary:
// as the mean of its last four 100 ms windows where 100 ms is a whole number of frames (each
// boundary sums 100 ms, not 400), else from its momentary loudness.
class GatingBlockReader
{
public:
    explicit GatingBlockReader (double sampleRate) noexcept : byQuarters (std::fmod (sampleRate, 10.0) == 0.0) {}

    // Called at every 100 ms boundary, in order: the energy (mean square, weighted, summed
    // over the channels) of the block ending there; false before 400 ms have come in.
    bool next (ebur128_state*, double& energy) noexcept;

private:
    bool byQuarters;
    std::array<double, 4> quarters {};
    long boundaries = 0;
};

// The energies of a signal's 400 ms gating blocks (100 ms apart, as libebur128 forms them
// for integrated loudness), kept so that several signals can be gated together exactly:
// an album's loudness is that of all its tracks' blocks under one gate. Ten values per
// second of audio; nothing else grows.
class GatingBlocks
{
public:
    GatingBlocks (int numChannels, double sampleRate);
    ~GatingBlocks();
    GatingBlocks (const GatingBlocks&) = delete;
    GatingBlocks& operator= (const GatingBlocks&) = delete;

    bool isValid() const noexcept { return state != nullptr; }

    void add (const float* const* channels, int numSamples);

    // Blocks at or above the absolute gate (-70 LUFS); the rest never count.
    const std::vector<double>& energies() const noexcept { return kept; }

    // Integrated loudness of the blocks of several signals gated together (-infinity when
    // none passes the gates).
    static double gatedLoudness (const std::vector<const std::vector<double>*>&);

    // A block's energy for a loudness (LUFS), and back, as BS.1770 relates them.
    static double energyOf (double lufs) noexcept { return std::pow (10.0, (lufs + 0.691) / 10.0); }
    static double lufsOf (double energy) noexcept { return 10.0 * std::log10 (energy) - 0.691; }

    // The blocks of the same signal turned down by `gainDb` (at most 0): K-weighting is linear,
    // so each energy scales by the gain squared; those that fall under the absolute gate leave.
    // (Turned up, blocks the gate had left out would be missing.)
    static std::vector<double> turnedDown (const std::vector<double>& energies, double gainDb);

private:
    ebur128_state* state = nullptr;
    int numChannels = 0;
    long hop = 0;         // frames per 100 ms, as libebur128 counts them
    long sinceHop = 0;    // frames since the last block boundary
    GatingBlockReader blocks;
    std::vector<float> interleaved;
    std::vector<double> kept;
};
