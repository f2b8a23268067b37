#pragma once

#include <array>
#include <cstdint>

// Peak of the continuous (band-limited) signal around each sample of one
// channel, as the meters people check a delivery with would read it.
//
// Where a signal has energy close to the Nyquist frequency (a saturated chain
// puts it there), "the" reconstruction is not unique: a steep filter that stops
// just below Nyquist and a short one that lets it through read peaks up to a
// few dB apart, each higher in other places. So the reading is the largest of
// four reconstructions, each interpolated 8x with parabolic refinement of its
// local maxima:
//  - steep: passes 0.93 of Nyquist, half gain at 0.956, -80 dB at 0.99 (a 192-tap
//    Kaiser-windowed sinc), the response of a very-high-quality resampler. Made in
//    two steps: the 192-tap filter makes the 2x points only, a 16-tap one takes
//    those to 8x, so the long filter is evaluated twice per sample, not seven times.
//  - wide: flat within 0.02 dB to 0.975 of Nyquist (21.5 kHz at 44.1 kHz),
//    as an ideal (sinc) reconstruction reads it: the steep one misses what a chain puts
//    at 21-22 kHz, and an FFT resampling reads it. A 192-tap half-band filter
//    (tools/design/wide_reconstruction.py) makes the points halfway between samples (its
//    points at the samples are the samples), over the steep filter's taps in the same
//    sweep; the same 16-tap filter takes them to 8x.
//  - short: a 32-tap Kaiser-windowed sinc cut at Nyquist, as a meter that
//    resamples with a short filter reads it (it passes some of the images).
//  - the 4x (or 2x) points of libebur128's 49-tap filter, whose phases are not
//    normalised and can read a little high.
//
// Samples go in one at a time; the peak of sample n (over the stretch from n-1
// to n+1) comes out `latency` samples later.
class InterSamplePeaks
{
public:
    // `quick` reads the short reconstruction only: about a third of the work, for
    // estimates (a search try's loudness), never for holding a ceiling.
    enum class Reconstruction { full, quick };

    static constexpr int factor = 8;
    static constexpr int steepHalf = 96;   // steep filter: taps x[a-95 .. a+96] for 2x points at a, a+1/2
    static constexpr int fineHalf = 8;     // 2x -> 8x filter: 2x points on each side
    static constexpr int shortHalf = 16;   // short filter: taps x[m-15 .. m+16]
    // Interval m's steep points need the 2x points up to a = m + 4, so x up to m + 100.
    static constexpr int reach = fineHalf / 2 + steepHalf;
    static constexpr int latency = reach + 1;

    explicit InterSamplePeaks (double sampleRate, Reconstruction = Reconstruction::full);

    // Takes the next sample and returns the peak (absolute value) of the
    // sample `latency` places back. Before that many samples the stream is
    // taken to start with silence.
    // `compute` false: the caller will not use the readings of samples m-1 .. m+1 of the
    // interval m = (samples pushed) - reach that this sample completes, so it is not worked out.
    double push (float x, bool compute = true) noexcept;

    void reset() noexcept;

    // Where the exact peak is needed only above `level` (the limiter's ceiling, or a
    // meter's largest reading so far), an interval whose taps are all small enough that
    // no point of it can reach `level` gets a bound instead of the interpolation.
    // Readings above `level` are unchanged.
    void skipBelow (double level) noexcept { skipLevel = level; }

    // The screen's factors: a reading is at most refinementGain() times its interval's
    // largest |point|, and at most readingGain() times its taps' largest |sample|.
    double refinementGain() const noexcept { return pointGain; }
    double readingGain() const noexcept { return tapGain; }

private:
    static constexpr int historySize = 256;  // power of two > 2 * reach
    static constexpr int steepTaps = 2 * steepHalf;
    static constexpr int fineTaps = 2 * fineHalf + 1;  // 2x points spanned by one interval's 8x points
    static constexpr int shortTaps = 2 * shortHalf;
    static constexpr int twiceSize = 32;               // ring of 2x points, power of two > fineTaps + 2

    void computeTwice (int64_t a) noexcept;  // the steep 2x points at a and a + 1/2
    // windowMax: the largest |x| of the interval's taps, for the screen before the refinement.
    void interval (int64_t m, double windowMax, double& inside, double& atStart) noexcept;
    double computeReading (int64_t m, double windowMax) noexcept;  // interval m worked out, then reading (m)
    double reading (int64_t m) const noexcept;  // push's reading once interval m is in
    // The refinement point by point, for intervals whose points are not all finite. The runs
    // hold each reconstruction's point before the interval, its 8 points and its end point.
    void scalarTail (int64_t m, double windowMax, const float (*runs)[factor + 2],
                     double& inside, double& atStart) const noexcept;
    double meterPeak (int64_t m, double peak) const noexcept;  // the larger of peak and libebur128's points
    void fillTailMax (int64_t e) noexcept;  // the block of the window's maxima ending at sample e
    double finish (int64_t m, double windowMax, bool compute) noexcept;  // push's steps after the window
    double finishingBlock (int64_t m, int64_t e, double windowMax, bool compute) noexcept;  // the same, after fillTailMax (e)

    // Each sample is stored twice, at i and i + historySize, so the taps of any
    // interval lie in one contiguous stretch.
    alignas (32) std::array<float, 2 * historySize> history {};
    int64_t count = 0;

    // The steep 2x points: twice[2a] at a, twice[2a + 1] at a + 1/2, stored twice like
    // history (computed only where needed). The ring holds those of a = twiceFrom .. twiceTo,
    // all of them computed: intervals come in order, so each new one mostly needs one more.
    alignas (32) std::array<float, 2 * twiceSize> twice {};
    // The wide reconstruction's 2x points, the same way (at a the sample itself).
    alignas (32) std::array<float, 2 * twiceSize> wideTwice {};
    int64_t twiceFrom = 0, twiceTo = 0;

    // Interval m (from sample m to m+1): the largest interpolated point inside it,
    // and the refined peak at its start point. Kept for the last few intervals.
    std::array<double, 4> inside {}, atStart {};
    float lastSteep = 0.0f, lastShort = 0.0f, lastWide = 0.0f;  // each reconstruction's point just before the current interval
    int64_t lastDone = -1;                      // the interval those belong to

    Reconstruction mode;

    // The largest |point| any interval can have per unit of its taps' largest |sample|,
    // with room for the parabolic refinement.
    double tapGain = 0.0;
    double pointGain = 0.0;  // the most the refinement adds to a point
    double meterGain = 0.0;  // the largest |point| of libebur128's filter per unit of its taps' largest |sample|
    double skipLevel = 0.0;

    // Largest |x| over the taps of the interval being completed: the newest 2 * reach samples
    // for the full reconstructions, the short filter's own 32 for the quick one.
    // Kept in blocks of `span`: the running maximum of the block coming in, and for the block
    // before it each position's maximum from there to its end, so the window's maximum is one
    // of each (exact, and a few operations per sample).
    static constexpr int longestSpan = 2 * reach;
    int span = longestSpan;
    int spanLag = 0;  // how far the interval's last tap lies behind the newest sample
    int spanPos = 0;
    float blockMax = 0.0f;
    std::array<float, longestSpan + 1> tailMax {};

    // libebur128's interpolator: meterFactor points per interval (0: none), from
    // the 49 coefficients. meterRows[i][f] weighs x[m + d - i] for the point f/meterFactor
    // after sample m (zero where that point has no such tap, and in the unused lanes).
    static constexpr int meterLength = 49;
    static constexpr int meterMaxRows = (meterLength + 1) / 2;
    int meterFactor = 0;
    int meterRowCount = 0;
    alignas (32) double meterRows[meterMaxRows][4] {};
};
