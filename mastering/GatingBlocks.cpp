/*
 * Feeds planar float audio to libebur128 in momentary mode and, at each 100 ms boundary, keeps the
 * energy of the 400 ms gating block just completed if it passes the -70 LUFS absolute gate. add
 * interleaves into one reused buffer in pieces that never cross a boundary, so
 * GatingBlockReader::next runs exactly when a whole 100 ms has gone in. gatedLoudness pools the
 * kept energies of several signals under one relative gate, and turnedDown predicts the kept
 * blocks after a cut without measuring again.
 */
#include "mastering/GatingBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int pieceFrames = 4096;

const double absoluteGate = GatingBlocks::energyOf (-70.0);
} // namespace

bool GatingBlockReader::next (ebur128_state* state, double& energy) noexcept
{
    ++boundaries;
    double lufs = 0.0;
    if (byQuarters)
    {
        if (ebur128_loudness_window (state, 100, &lufs) != EBUR128_SUCCESS)
            return false;
        // Silence reads as -infinity LUFS, stored as zero energy. The counter is raised before
        // this, so the first boundary fills slot 1 and the fourth fills slot 0, completing all
        // four.
        quarters[(size_t) (boundaries & 3)] = std::isfinite (lufs) ? GatingBlocks::energyOf (lufs) : 0.0;
        if (boundaries < 4)
            return false;
        energy = (quarters[0] + quarters[1] + quarters[2] + quarters[3]) / 4.0;
        return true;
    }
    // Four boundaries are 400 ms, the first whole momentary window.
    if (boundaries < 4 || ebur128_loudness_momentary (state, &lufs) != EBUR128_SUCCESS)
        return false;
    energy = std::isfinite (lufs) ? GatingBlocks::energyOf (lufs) : 0.0;
    return true;
}

// hop rounds the rate's tenth to the nearest frame: 44100 Hz gives (44100 + 5) / 10 = 4410.
GatingBlocks::GatingBlocks (int channels, double sampleRate)
    : numChannels (channels), hop (((long) sampleRate + 5) / 10), blocks (sampleRate)
{
    // Momentary loudness is the mean over the last 400 ms, the very sum libebur128 takes
    // for a gating block; read at each 100 ms boundary it gives the blocks themselves.
    state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, EBUR128_MODE_M);
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_CENTER);
    interleaved.assign ((size_t) (pieceFrames * std::max (channels, 1)), 0.0f);
}

GatingBlocks::~GatingBlocks()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void GatingBlocks::add (const float* const* channels, int numSamples)
{
    if (state == nullptr)
        return;
    for (int done = 0; done < numSamples;)
    {
        // Each piece stops at the next boundary: with hop 4410, sinceHop 0 and 5000 samples, the
        // pieces are 4096, 314 (boundary) and then 590.
        const int n = (int) std::min<long> ({ (long) (numSamples - done), (long) pieceFrames, hop - sinceHop });
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * numChannels + ch)] = channels[ch][done + i];
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
        done += n;
        sinceHop += n;
        if (sinceHop == hop)
        {
            sinceHop = 0;
            if (double e = 0.0; blocks.next (state, e) && e >= absoluteGate)
                kept.push_back (e);
        }
    }
}

double GatingBlocks::gatedLoudness (const std::vector<const std::vector<double>*>& signals)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto* s : signals)
        for (double e : *s)
        {
            sum += e;
            ++count;
        }
    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // A tenth of the mean energy is 10 dB under it; with blocks 1.0 and 0.05 the gate is 0.0525,
    // so only 1.0 counts and the result is -0.691 LUFS.
    const double relativeGate = sum / (double) count * 0.1;  // -10 LU
    double gatedSum = 0.0;
    size_t gatedCount = 0;
    for (const auto* s : signals)
        for (double e : *s)
            if (e >= relativeGate)
            {
                gatedSum += e;
                ++gatedCount;
            }
    return gatedCount == 0 ? -std::numeric_limits<double>::infinity() : lufsOf (gatedSum / (double) gatedCount);
}

std::vector<double> GatingBlocks::turnedDown (const std::vector<double>& energies, double gainDb)
{
    // Energy is a power, so dB / 10 scales it: -6 dB gives about 0.251. Positive gains are taken
    // as 0 dB.
    const double factor = std::pow (10.0, std::min (gainDb, 0.0) / 10.0);
    std::vector<double> out;
    out.reserve (energies.size());
    for (double e : energies)
        if (const double scaled = e * factor; scaled >= absoluteGate)
            out.push_back (scaled);
    return out;
}
