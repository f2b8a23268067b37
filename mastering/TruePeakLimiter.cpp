#include "mastering/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Allowance for the interpolation error of the detector and for the gain
// changing between two samples.
constexpr double safetyDb = 0.03;
constexpr double lookAheadSeconds = 0.0015;
constexpr double releaseSeconds = 0.08;
constexpr int minWindow = 64;
// What came before the first sample is each meter's own guess (silence, a mirror image
// of the start, a resampler's start-up), and a signal that starts near full level reads
// up to 6% apart on them: the first samples are held with that allowance.
constexpr double startAllowance = 1.07;
} // namespace

TruePeakLimiter::TruePeakLimiter (int channels, double sampleRate, double ceilingDb, InterSamplePeaks::Reconstruction how)
    : numChannels (channels),
      // At low rates 1.5 ms is a dozen samples, and a gain that moves that fast shapes
      // the waveform between samples enough to pass the ceiling: never fewer than 64.
      window (std::max (minWindow, (int) std::lround (lookAheadSeconds * sampleRate))),
      ceiling (std::isfinite (ceilingDb) ? std::pow (10.0, (ceilingDb - safetyDb) / 20.0) : HUGE_VAL),
      releaseKeep (std::exp (-1.0 / (releaseSeconds * sampleRate))),
      detectors ((size_t) channels, InterSamplePeaks (sampleRate, how))
{
    // The exact peak matters only where it can pass the ceiling (or, for the picture's
    // marks without a ceiling, 0 dBTP); over the first samples, held with the start
    // allowance, a little lower (process() raises it once they are past).
    for (auto& d : detectors)
        d.skipBelow (std::min (ceiling, 1.0) / startAllowance);

    int64_t size = 1;
    while (size < latency() + 1)
        size <<= 1;
    delayMask = size - 1;
    delay.assign ((size_t) channels, std::vector<double> ((size_t) size, 0.0));
    peaks.assign ((size_t) size, 0.0f);
    int64_t queueSize = 1;
    while (queueSize < window + 1)
        queueSize <<= 1;
    minMask = queueSize - 1;
    minIndex.assign ((size_t) queueSize, 0);
    minValue.assign ((size_t) queueSize, 1.0);
    reductions.assign ((size_t) window, 0.0);
}

bool TruePeakLimiter::leavesUnchanged (double peakDb, double startPeakDb, double ceilingDb) noexcept
{
    if (std::isnan (ceilingDb) || std::isnan (peakDb) || std::isnan (startPeakDb))
        return false;
    if (ceilingDb == HUGE_VAL)
        return true;
    // A hundredth of a dB to spare: the readings of the same signal scaled by a gain
    // differ from the scaled readings by the rounding of each sample.
    const double limit = std::pow (10.0, (ceilingDb - safetyDb - 0.01) / 20.0);
    return std::pow (10.0, peakDb / 20.0) <= limit && std::pow (10.0, startPeakDb / 20.0) * startAllowance <= limit;
}

double TruePeakLimiter::startPeakDb (const float* const* channels, int numChannels, int frames, double sampleRate,
                                     InterSamplePeaks::Reconstruction how)
{
    double peak = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        InterSamplePeaks detector (sampleRate, how);
        for (int i = 0; i < startFrames; ++i)
        {
            const double reading = detector.push (i < frames ? channels[c][i] : 0.0f);
            if (i >= InterSamplePeaks::latency)
                peak = std::max (peak, reading);
        }
    }
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
}

void TruePeakLimiter::process (float* const* channels, int n, float* gainOut, float* peakOut) noexcept
{
    run (channels, n, gainOut, peakOut);
}

void TruePeakLimiter::process (double* const* channels, int n, float* gainOut, float* peakOut) noexcept
{
    run (channels, n, gainOut, peakOut);
}

template <typename Sample>
void TruePeakLimiter::run (Sample* const* channels, int n, float* gainOut, float* peakOut) noexcept
{
    const int detectorLatency = InterSamplePeaks::latency;

    for (int i = 0; i < n; ++i)
    {
        const int64_t t = count++;

        // The interval the detectors finish now touches no reading of the first samples.
        if (t == InterSamplePeaks::reach + InterSamplePeaks::steepHalf + 2)
            for (auto& d : detectors)
                d.skipBelow (std::min (ceiling, 1.0));

        double peak = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const Sample x = channels[ch][i];
            delay[(size_t) ch][(size_t) (t & delayMask)] = x;
            peak = std::max (peak, detectors[(size_t) ch].push ((float) x));
        }

        // Gain needed by sample p = t - detectorLatency.
        const int64_t p = t - detectorLatency;
        if (! outputDetectors.empty() && p >= 0)
            inputReadings[(size_t) (p & readingMask)] = peak;
        if (p < startSamples)
            peak *= startAllowance;
        peaks[(size_t) (p & delayMask)] = (float) peak;
        const double needed = peak > ceiling ? ceiling / peak : 1.0;

        while (minTail > minHead && minValue[(size_t) ((minTail - 1) & minMask)] >= needed)
            --minTail;
        minIndex[(size_t) (minTail & minMask)] = p;
        minValue[(size_t) (minTail & minMask)] = needed;
        ++minTail;
        while (minIndex[(size_t) (minHead & minMask)] <= p - window)
            ++minHead;

        // Lowest need over samples q .. q + window - 1, q = p - window + 1.
        const double lookAheadMin = minValue[(size_t) (minHead & minMask)];
        const int64_t q = p - window + 1;

        double r = 1.0 - (1.0 - released) * releaseKeep;
        if (1.0 - r < 1e-6)  // a millionth below unity: back to exactly unity
            r = 1.0;
        released = std::min (r, lookAheadMin);

        // Average of the released gain over q - window + 1 .. q: every term covers q,
        // so the average is no higher than what q needs.
        const double leaving = reductions[reductionSlot];
        const double entering = 1.0 - released;
        reductions[reductionSlot] = entering;
        reductionSlot = reductionSlot + 1 == (size_t) window ? 0 : reductionSlot + 1;
        reducedCount += (entering != 0.0) - (leaving != 0.0);
        reductionSum = reducedCount == 0 ? 0.0 : reductionSum + entering - leaving;
        const double gain = reducedCount == 0 ? 1.0 : 1.0 - reductionSum / window;

        // q is the sample leaving now: latency() = detectorLatency + window - 1 behind t.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double x = delay[(size_t) ch][(size_t) (q & delayMask)];
            channels[ch][i] = (Sample) (gain == 1.0 ? x : x * gain);
        }
        if (! outputDetectors.empty() && q >= 0)
        {
            if (gain != 1.0)
                lastTouched = q;
            boundOutputReading (q, gain);
            for (int ch = 0; ch < numChannels; ++ch)
                outputRing[(size_t) ch][(size_t) (q & 7)] = (float) channels[ch][i];
            outputCount = q + 1;
            if (q >= outputLag)
            {
                float y[2];
                for (int ch = 0; ch < numChannels; ++ch)
                    y[ch] = outputRing[(size_t) ch][(size_t) ((q - outputLag) & 7)];
                feedOutput (outputDetectors, q - outputLag, y, outputPeak);
            }
        }
        if (gainOut != nullptr)
            gainOut[i] = (float) gain;
        if (peakOut != nullptr)
            peakOut[i] = peaks[(size_t) (q & delayMask)];
    }
}

void TruePeakLimiter::measureOutput()
{
    outputDetectors = detectors;
    for (auto& d : outputDetectors)
    {
        d.reset();
        d.skipBelow (0.0);
    }
    int64_t size = 1;
    while (size < window + 2 * InterSamplePeaks::latency + 64)
        size <<= 1;
    readingMask = size - 1;
    inputReadings.assign ((size_t) size, 0.0);
    outputRing.assign ((size_t) numChannels, {});
}

// Output sample q has left with `gain`: the bound of the output's reading of sample
// q - spread, whose taps are all known now.
void TruePeakLimiter::boundOutputReading (int64_t q, double gain) noexcept
{
    double input = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        input = std::max (input, (double) std::fabs (delay[(size_t) ch][(size_t) (q & delayMask)]));
    recentGains[(size_t) (q & 255)] = gain;
    const size_t block = (size_t) ((q >> blockShift) & 3);
    if ((q & ((1 << blockShift) - 1)) == 0)
    {
        blockHighestGain[block] = blockLowestGain[block] = gain;
        blockLargestInput[block] = input;
    }
    else
    {
        blockHighestGain[block] = std::max (blockHighestGain[block], gain);
        blockLowestGain[block] = std::min (blockLowestGain[block], gain);
        blockLargestInput[block] = std::max (blockLargestInput[block], input);
    }

    const int64_t k = q - spread;
    if (k < 0)
        return;
    // Before the first sample the signal is silence: no gain there matters.
    double highest = 0.0, lowest = 1.0, largestX = 0.0;
    for (int64_t b = std::max<int64_t> (0, q - 2 * spread) >> blockShift; b <= q >> blockShift; ++b)
    {
        highest = std::max (highest, blockHighestGain[(size_t) (b & 3)]);
        lowest = std::min (lowest, blockLowestGain[(size_t) (b & 3)]);
        largestX = std::max (largestX, blockLargestInput[(size_t) (b & 3)]);
    }
    const double g = recentGains[(size_t) (k & 255)];
    const auto& d = detectors.front();
    // The last term is room for the float rounding of y and of each reconstruction's sums.
    outputBounds[(size_t) (k & 7)] = d.refinementGain() * g * inputReadings[(size_t) (k & readingMask)]
                                   + d.readingGain() * (std::max (highest - g, g - lowest) + 2e-4) * largestX;
    gainMovedNear[(size_t) (k & 7)] = lowest < 1.0;
    boundsUpTo = k;
}

// Whether the gain moved within the taps of the output's reading of sample k (or near them).
__attribute__ ((always_inline)) inline bool TruePeakLimiter::movedNear (int64_t k) const noexcept
{
    // Past the last bound (the stream's end, where the gains no longer change) the last gain
    // that moved decides.
    return k <= boundsUpTo ? gainMovedNear[(size_t) (k & 7)] : lastTouched >= k - (InterSamplePeaks::latency + 1);
}

// The readings the stage's detectors give for sample k are exact from this level up (they
// skip up to it, lower over the first samples).
__attribute__ ((always_inline)) inline double TruePeakLimiter::inputLevelAt (int64_t k) const noexcept
{
    const double level = std::min (ceiling, 1.0);
    return k + 1 >= InterSamplePeaks::steepHalf + 2 ? level : level / startAllowance;
}

// Whether the output's reading of sample k must come from the output's own detectors:
// the gain moved within its taps, or the stage's reading there is only a bound and could
// be above the largest output reading so far. Needs the gains up to k + latency + 1.
__attribute__ ((always_inline)) inline bool TruePeakLimiter::needed (int64_t k, double largest) const noexcept
{
    if (k < 0)
        return false;
    if (movedNear (k))
        return k > boundsUpTo || outputBounds[(size_t) (k & 7)] >= largest;
    const double in = inputReadings[(size_t) (k & readingMask)];
    return in < inputLevelAt (k) && in >= largest;
}

// Output sample s into the output's detectors; the reading of sample s - latency comes out.
void TruePeakLimiter::feedOutput (std::vector<InterSamplePeaks>& on, int64_t s, const float* y, double& largest) const noexcept
{
    const int64_t m = s - InterSamplePeaks::reach, n = m - 1;
    const bool compute = needed (m - 1, largest) || needed (m, largest) || needed (m + 1, largest);
    double r = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        r = std::max (r, on[(size_t) ch].push (y[ch], compute));
    if (n < 0)
        return;

    double v = 0.0;
    if (needed (n, largest))
        v = r;
    else if (! movedNear (n))
    {
        const double in = inputReadings[(size_t) (n & readingMask)];
        if (in >= inputLevelAt (n))
            v = in;  // the output here is the input, and this reading is exact
    }
    if (v > largest)
    {
        largest = v;
        for (auto& d : on)
            d.skipBelow (v);
    }
}

double TruePeakLimiter::outputTruePeak() const
{
    if (outputDetectors.empty())
        return 0.0;
    // The held-back samples, then silence until every output sample has been read.
    auto on = outputDetectors;
    double largest = outputPeak;
    for (int64_t s = std::max<int64_t> (0, outputCount - outputLag); s < outputCount + InterSamplePeaks::latency; ++s)
    {
        float y[2] = { 0.0f, 0.0f };
        if (s < outputCount)
            for (int ch = 0; ch < numChannels; ++ch)
                y[ch] = outputRing[(size_t) ch][(size_t) (s & 7)];
        feedOutput (on, s, y, largest);
    }
    return largest;
}
