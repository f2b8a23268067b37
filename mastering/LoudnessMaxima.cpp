/*
 * Feeds planar audio to libebur128 in short-term mode, in pieces that each end at a 100 ms
 * boundary, and at each boundary reads the momentary and short-term loudness once their windows
 * have filled. It keeps the running maxima and every reading. Integrated loudness and loudness
 * range are later worked out from those stored readings, gated exactly. When initialisation fails,
 * add does nothing and the maxima stay -infinity.
 */
#include "mastering/LoudnessMaxima.h"

#include <algorithm>
#include <cmath>
#include <limits>

// At 44100 Hz, step is 4410 frames; the first reading comes after one step, and the clamp keeps
// step at least 1 for very low rates.
LoudnessMaxima::LoudnessMaxima (int channels, double sampleRate)
    : numChannels (channels),
      step (std::max<int64_t> (1, std::llround (sampleRate / 10.0))),
      momentary (-std::numeric_limits<double>::infinity()),
      shortTerm (-std::numeric_limits<double>::infinity())
{
    untilReading = step;
    // The short-term window is 30 steps (3 s at 44100 Hz: 132300 frames); the momentary window is
    // 4 steps (400 ms).
    untilFullWindow = 30 * step;
    untilFullBlock = 4 * step;
    state = ebur128_init ((unsigned int) std::max (channels, 0), (unsigned long) sampleRate, EBUR128_MODE_S);
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_CENTER);
    // One step of frames is enough, because add never passes more than untilReading frames, which
    // is at most step.
    interleaved.assign ((size_t) (step * std::max (channels, 1)), 0.0f);
}

LoudnessMaxima::~LoudnessMaxima()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMaxima::read()
{
    double m = 0.0, s = 0.0;
    // Each measure from where its window is full, as it is defined.
    if (untilFullBlock == 0 && ebur128_loudness_momentary (state, &m) == EBUR128_SUCCESS)
    {
        momentary = std::max (momentary, m);
        blockLoudness.push_back (m);
    }
    if (untilFullWindow == 0 && ebur128_loudness_shortterm (state, &s) == EBUR128_SUCCESS)
    {
        shortTerm = std::max (shortTerm, s);
        shortTermReadings.push_back (s);
    }
}

double LoudnessMaxima::integratedLufs() const
{
    // Blocks above -70 LUFS, then those within 10 LU of their power mean; the result is the
    // power mean of what is left.
    auto meanOver = [&] (double gate, size_t& count)
    {
        double power = 0.0;
        count = 0;
        for (double l : blockLoudness)
            if (l > gate)
            {
                power += std::pow (10.0, l / 10.0);
                ++count;
            }
        // An empty set gives -infinity rather than log10 of 0/0.
        return count > 0 ? 10.0 * std::log10 (power / (double) count) : -std::numeric_limits<double>::infinity();
    };
    size_t count = 0;
    const double absolute = meanOver (-70.0, count);
    if (count == 0)
        return absolute;
    // Second pass: the relative gate sits 10 LU under the power mean of the blocks above -70 LUFS.
    return meanOver (absolute - 10.0, count);
}

double LoudnessMaxima::loudnessRangeLu() const
{
    // Readings above the absolute gate (-70 LUFS), then above the relative one (20 LU under
    // their power mean); the range is the spread from the 10th to the 95th percentile.
    std::vector<double> kept;
    double power = 0.0;
    for (double l : shortTermReadings)
        if (l > -70.0)
        {
            kept.push_back (l);
            power += std::pow (10.0, l / 10.0);
        }
    if (kept.empty())
        return 0.0;
    const double relativeGate = 10.0 * std::log10 (power / (double) kept.size()) - 20.0;
    kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (double l) { return l < relativeGate; }), kept.end());
    if (kept.empty())
        return 0.0;
    std::sort (kept.begin(), kept.end());
    auto percentile = [&] (double p)
    {
        // With 21 readings, the 95th percentile takes kept[19] (0.95 × 20) and the 10th takes
        // kept[2].
        const auto i = (size_t) std::llround (p * (double) (kept.size() - 1));
        return kept[std::min (i, kept.size() - 1)];
    };
    return percentile (0.95) - percentile (0.10);
}

void LoudnessMaxima::add (const float* const* channels, int numSamples)
{
    if (state == nullptr)
        return;
    for (int done = 0; done < numSamples;)
    {
        // Each piece stops at the next 100 ms boundary, so read() runs exactly there.
        const int n = (int) std::min<int64_t> (numSamples - done, untilReading);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * numChannels + ch)] = channels[ch][done + i];
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
        done += n;
        untilReading -= n;
        // These countdowns clamp at zero, so once a window has filled it stays counted as full.
        untilFullWindow = std::max<int64_t> (0, untilFullWindow - n);
        untilFullBlock = std::max<int64_t> (0, untilFullBlock - n);
        if (untilReading == 0)
        {
            read();
            untilReading = step;
        }
    }
}
