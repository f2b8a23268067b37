#pragma once

#include "mastering/InterSamplePeaks.h"

#include <array>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <vector>

// Holds the true peak of a signal under a ceiling (dBTP). The peak is found on
// an 8x interpolated copy of the signal; the gain follows it at the base rate:
// a look-ahead minimum of the gain each sample needs, a release back towards
// unity, then a moving average as long as the look-ahead, so the gain never
// jumps and is already down when a peak arrives. All channels share one gain.
//
// The output lags the input by latency() samples. While the gain is 1 the
// output samples are the input samples, bit for bit.
class TruePeakLimiter
{
public:
    // ceilingDb may be +infinity: then nothing is limited, but the peaks are
    // still found (peakOut below), e.g. for marking overs in a picture. A quick
    // detector (see InterSamplePeaks) gives nearly the same gains for a third of the
    // work: for estimating what the stage does to loudness, not for delivery.
    TruePeakLimiter (int numChannels, double sampleRate, double ceilingDb,
                     InterSamplePeaks::Reconstruction = InterSamplePeaks::Reconstruction::full);

    int latency() const noexcept { return InterSamplePeaks::latency + window - 1; }

    // Whether the gain would stay exactly 1 (the output the input, bit for bit) on a signal
    // whose detector readings are at most `peakDb`, and at most `startPeakDb` over its first
    // startSamples samples, which are held with an allowance for what came before them.
    static bool leavesUnchanged (double peakDb, double startPeakDb, double ceilingDb) noexcept;
    static constexpr int startSamples = InterSamplePeaks::steepHalf;
    // The largest reading (dBTP) over those first samples, from the signal's first `frames`
    // (startFrames of them suffice; fewer: silence follows).
    static constexpr int startFrames = startSamples + InterSamplePeaks::latency;
    static double startPeakDb (const float* const* channels, int numChannels, int frames, double sampleRate,
                               InterSamplePeaks::Reconstruction);

    // Processes n samples in place. Optional outputs, one value per output sample:
    // gainOut the gain applied, peakOut the true peak of the input at that sample
    // (both aligned with the delayed output).
    void process (float* const* channels, int n, float* gainOut = nullptr, float* peakOut = nullptr) noexcept;
    // The same on doubles, for an integer output rounded from them: the peaks are found on
    // their floats, the delayed samples and the gain stay doubles.
    void process (double* const* channels, int n, float* gainOut = nullptr, float* peakOut = nullptr) noexcept;

    // Also measures the true peak of the output (what a full detector would read of it),
    // from the samples leaving from sample 0 on (the first latency() outputs, the delay's
    // silence, are not counted). Call before the first process(). Where the gain stayed
    // exactly 1 around a sample, the output there is the input bit for bit, so the stage's
    // own reading stands for it; a detector on the output works only where the gain moved
    // or where the stage's reading was a bound that could matter.
    void measureOutput();

    // The output's true peak so far, linear, the stream taken to go on with silence.
    double outputTruePeak() const;

private:
    static constexpr int outputLag = 4;  // output samples held back until the gains around them are known

    template <typename Sample>
    void run (Sample* const* channels, int n, float* gainOut, float* peakOut) noexcept;
    bool needed (int64_t k, double largest) const noexcept;
    void boundOutputReading (int64_t q, double gain) noexcept;
    bool movedNear (int64_t k) const noexcept;
    double inputLevelAt (int64_t k) const noexcept;
    void feedOutput (std::vector<InterSamplePeaks>& on, int64_t s, const float* y, double& largest) const noexcept;

    int numChannels;
    int window;               // look-ahead and smoothing length, samples
    double ceiling;           // linear, with a small safety margin
    double releaseKeep;       // per-sample factor on the remaining reduction

    std::vector<InterSamplePeaks> detectors;
    std::vector<std::vector<double>> delay;  // per channel, power-of-two ring (floats or doubles as fed)
    int64_t delayMask = 0;
    int64_t count = 0;

    // Sliding minimum of the needed gain over the look-ahead (monotonic queue, a
    // power-of-two ring).
    std::vector<int64_t> minIndex;
    std::vector<double> minValue;
    int64_t minHead = 0, minTail = 0, minMask = 0;

    // Peaks in flight, for peakOut; ring as long as the delay.
    std::vector<float> peaks;

    double released = 1.0;  // gain after the release, before smoothing

    // Output measurement (measureOutput): detectors on the output, the stage's own readings
    // (before the start allowance) per input sample, the last output samples, the last
    // output sample whose gain was not 1, and the largest output reading so far.
    std::vector<InterSamplePeaks> outputDetectors;
    std::vector<double> inputReadings;
    int64_t readingMask = 0;
    std::vector<std::array<float, 8>> outputRing;
    int64_t lastTouched = std::numeric_limits<int64_t>::min() / 2;
    int64_t outputCount = 0;
    double outputPeak = 0.0;

    // Where the gain moved, output y_j = g_j x_j, and around sample k (taps j within `spread`)
    // each point of y is at most g_k times x's point plus (the most g_j strays from g_k) x
    // (the largest |x_j|) x (the points' summed |taps|). So the output's reading of k is at
    // most refinementGain x g_k x (the stage's reading of x at k) + readingGain x (that stray)
    // x (that largest |x_j|): under the largest output reading so far, it need not be worked out.
    // The extremes of the gain and of |x| per block of 128 output samples (the last four
    // blocks; the taps of a reading lie in at most three), and the bounds of the last few
    // samples k (up to boundsUpTo). Whether the gain moved near k is decided there too, once,
    // so that every look at sample k (the intervals around it are computed, then its reading
    // is read, three outputs apart) sees the same answer.
    static constexpr int spread = InterSamplePeaks::reach + 2;
    static constexpr int blockShift = 7;
    static_assert (2 * spread < 2 << blockShift, "a reading's taps span at most three blocks");
    std::array<double, 4> blockHighestGain {}, blockLowestGain {}, blockLargestInput {};
    std::array<double, 256> recentGains {};
    std::array<double, 8> outputBounds {};
    std::array<bool, 8> gainMovedNear {};  // the gain was not 1 somewhere in those blocks
    int64_t boundsUpTo = -1;

    // Moving average over `window` values of the reduction (1 - gain); exact zero
    // whenever the window holds no reduction at all.
    std::vector<double> reductions;
    size_t reductionSlot = 0;  // where the next value goes (the oldest one leaves)
    double reductionSum = 0.0;
    int reducedCount = 0;
};
