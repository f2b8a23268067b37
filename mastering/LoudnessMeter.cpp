#include "mastering/LoudnessMeter.h"

#include "mastering/GatingBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

constexpr double absoluteGateLufs = -70.0;
const double absoluteGateEnergy = GatingBlocks::energyOf (absoluteGateLufs);

// The loudness range of short-term readings already past the absolute gate: those above the
// relative gate (20 LU under their power mean) spread from the 10th to the 95th percentile.
double rangeOf (std::vector<double> kept)
{
    if (kept.empty())
        return 0.0;
    double power = 0.0;
    for (double l : kept)
        power += std::pow (10.0, l / 10.0);
    const double relativeGate = 10.0 * std::log10 (power / (double) kept.size()) - 20.0;
    kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (double l) { return l < relativeGate; }), kept.end());
    if (kept.empty())
        return 0.0;
    std::sort (kept.begin(), kept.end());
    auto percentile = [&] (double p)
    {
        const auto i = (size_t) std::llround (p * (double) (kept.size() - 1));
        return kept[std::min (i, kept.size() - 1)];
    };
    return percentile (0.95) - percentile (0.10);
}
} // namespace

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, TruePeak peak, Range range)
    : blockReader (sampleRate), numChannels (channels), truePeakMode (peak), rangeMode (range)
{
    // The histogram keeps libebur128's memory constant; the integrated loudness comes from
    // the blocks this meter keeps instead (recordBlock).
    const int mode = EBUR128_MODE_M | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM;
    if (peak != TruePeak::skipped)
        peakDetectors.assign ((size_t) std::max (channels, 0),
                             InterSamplePeaks (sampleRate, peak == TruePeak::quick ? InterSamplePeaks::Reconstruction::quick
                                                                                  : InterSamplePeaks::Reconstruction::full));
    state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, mode);

    // libebur128 completes a gating block when 400 ms, and then each further 100 ms, of
    // frames have come in; its 100 ms is the rate's tenth, rounded. Every 100 ms boundary
    // is visited, since the block is read a quarter at a time.
    framesIn100ms = ((int64_t) sampleRate + 5) / 10;
    nextBlockEnd = framesIn100ms;

    capacity = 8192;
    interleaved.assign ((size_t) (capacity * std::max (channels, 1)), 0.0f);

    // A mono file is a single centre channel; libebur128 defaults it to left, which
    // reads the same, so only make the intent explicit.
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_CENTER);
}

bool LoudnessMeter::setChannelWeights (const std::vector<ChannelWeight>& weights)
{
    if (state == nullptr || weights.size() != (size_t) numChannels)
        return false;
    // libebur128 weighs its surround positions by 1.41 and leaves unused channels out.
    for (size_t ch = 0; ch < weights.size(); ++ch)
    {
        const int position = weights[ch] == ChannelWeight::front      ? EBUR128_CENTER
                           : weights[ch] == ChannelWeight::surround   ? EBUR128_LEFT_SURROUND
                                                                      : EBUR128_UNUSED;
        if (ebur128_set_channel (state, (unsigned int) ch, position) != EBUR128_SUCCESS)
            return false;
    }
    return true;
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMeter::add (const float* const* channels, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    // In pieces of the buffer made at construction, each ending at the latest where
    // libebur128 completes a gating block, so that the block can be read there.
    for (int done = 0; done < numSamples;)
    {
        const int n = (int) std::min<int64_t> (std::min (capacity, numSamples - done), nextBlockEnd - framesAdded);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* src = channels[ch] + done;
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * numChannels + ch)] = src[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
        done += n;
        framesAdded += n;
        if (framesAdded == nextBlockEnd)
        {
            recordBlock();
            nextBlockEnd += framesIn100ms;
        }
    }

    // Only a reading above the largest so far can change the figure, so the detectors
    // skip intervals that cannot reach it.
    for (size_t ch = 0; ch < peakDetectors.size(); ++ch)
    {
        auto& d = peakDetectors[ch];
        const float* src = channels[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const double p = d.push (src[i]);
            if (p > truePeak)
            {
                truePeak = p;
                d.skipBelow (p);
            }
        }
    }
}

// At each 100 ms boundary from 400 ms on, the gating block ending there is the momentary
// loudness (the last 400 ms). These steps are also where the largest momentary and
// short-term (once 3 s have come in) readings are taken.
void LoudnessMeter::recordBlock()
{
    double energy = 0.0;
    if (! blockReader.next (state, energy))
        return;
    double shortTerm = 0.0;
    if ((readsShortTerm || rangeMode == Range::everyReading) && framesAdded >= 30 * framesIn100ms
        && ebur128_loudness_shortterm (state, &shortTerm) == EBUR128_SUCCESS)
    {
        maxShortTerm = std::max (maxShortTerm, shortTerm);
        if (rangeMode == Range::everyReading && shortTerm > absoluteGateLufs)
            shortTermReadings.push_back (shortTerm);
    }
    if (energy <= 0.0)
        return;
    maxMomentary = std::max (maxMomentary, GatingBlocks::lufsOf (energy));
    if (energy >= absoluteGateEnergy)
        blockEnergies.push_back (energy);
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures f;
    if (state == nullptr)
        return f;

    f.integratedLufs = GatingBlocks::gatedLoudness ({ &blockEnergies });
    f.maxMomentaryLufs = maxMomentary;
    f.maxShortTermLufs = maxShortTerm;

    double range = 0.0;
    if (rangeMode == Range::everyReading)
        f.rangeLu = rangeOf (shortTermReadings);
    else
        f.rangeLu = ebur128_loudness_range (state, &range) == EBUR128_SUCCESS ? range : 0.0;

    double samplePeak = 0.0;
    for (unsigned int ch = 0; ch < (unsigned int) numChannels; ++ch)
    {
        double p = 0.0;
        if (ebur128_sample_peak (state, ch, &p) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, p);
    }
    f.samplePeakDbfs = toDb (samplePeak);

    // The detectors still hold the last samples' readings: copies flushed with silence
    // give them without disturbing a meter that goes on.
    double peak = truePeak;
    for (const auto& d : peakDetectors)
    {
        auto flushed = d;
        flushed.skipBelow (peak);
        for (int i = 0; i < InterSamplePeaks::latency; ++i)
            peak = std::max (peak, flushed.push (0.0f));
    }
    f.truePeakDbtp = measuresTruePeak() ? toDb (peak) : std::numeric_limits<double>::quiet_NaN();
    return f;
}

double LoudnessMeter::shortTermLufs() const
{
    double v = -std::numeric_limits<double>::infinity();
    if (state == nullptr || ebur128_loudness_shortterm (state, &v) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return v;
}

double LoudnessMeter::combinedIntegratedLufs (const std::vector<const LoudnessMeter*>& meters)
{
    std::vector<const std::vector<double>*> signals;
    for (const auto* m : meters)
        if (m != nullptr && m->state != nullptr)
            signals.push_back (&m->blockEnergies);
    return GatingBlocks::gatedLoudness (signals);
}
