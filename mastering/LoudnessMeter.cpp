#include "mastering/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}
} // namespace

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, TruePeak peak)
    : numChannels (channels), truePeakMode (peak)
{
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM;
    if (peak != TruePeak::skipped)
        peakDetectors.assign ((size_t) std::max (channels, 0),
                             InterSamplePeaks (sampleRate, peak == TruePeak::quick ? InterSamplePeaks::Reconstruction::quick
                                                                                  : InterSamplePeaks::Reconstruction::full));
    state = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, mode);

    capacity = 8192;
    hop = std::max<int64_t> (1, std::llround (sampleRate / 10.0));
    interleaved.assign ((size_t) (capacity * std::max (channels, 1)), 0.0f);

    // A mono file is a single centre channel; libebur128 defaults it to left, which
    // reads the same, so only make the intent explicit.
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_CENTER);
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

    // In pieces of the buffer made at construction: a meter fed on a measuring
    // thread never allocates there.
    // The pieces end on the 100 ms steps, where the momentary and short-term readings are taken.
    for (int done = 0; done < numSamples;)
    {
        const int n = (int) std::min<int64_t> (std::min (capacity, numSamples - done), hop - framesSeen % hop);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* src = channels[ch] + done;
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * numChannels + ch)] = src[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
        done += n;
        framesSeen += n;
        if (framesSeen % hop == 0)
        {
            double v = 0.0;
            if (framesSeen >= 4 * hop && ebur128_loudness_momentary (state, &v) == EBUR128_SUCCESS)
                maxMomentary = std::max (maxMomentary, v);
            if (framesSeen >= 30 * hop && ebur128_loudness_shortterm (state, &v) == EBUR128_SUCCESS)
                maxShortTerm = std::max (maxShortTerm, v);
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

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures f;
    if (state == nullptr)
        return f;

    double integrated = 0.0;
    ebur128_loudness_global (state, &integrated);
    f.integratedLufs = integrated;

    double range = 0.0;
    f.rangeLu = ebur128_loudness_range (state, &range) == EBUR128_SUCCESS ? range : 0.0;

    double samplePeak = 0.0;
    for (unsigned int ch = 0; ch < (unsigned int) numChannels; ++ch)
    {
        double p = 0.0;
        if (ebur128_sample_peak (state, ch, &p) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, p);
    }
    f.samplePeakDbfs = toDb (samplePeak);
    f.maxMomentaryLufs = maxMomentary;
    f.maxShortTermLufs = maxShortTerm;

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
    std::vector<ebur128_state*> states;
    for (const auto* m : meters)
        if (m != nullptr && m->state != nullptr)
            states.push_back (m->state);

    double v = -std::numeric_limits<double>::infinity();
    if (states.empty() || ebur128_loudness_global_multiple (states.data(), states.size(), &v) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return v;
}
