#include "mastering/InterSamplePeaks.h"

#include "mastering/WideReconstructionTaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined (__SSE__)
#include <immintrin.h>
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;

// The steep reconstruction: half gain at this fraction of Nyquist, Kaiser beta for its window.
constexpr double steepCutoff = 0.956;
constexpr double steepBeta = 9.0;
constexpr double fineBeta = 10.0;
constexpr double shortBeta = 9.0;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// cutoff * sinc (cutoff * d) under a Kaiser window reaching zero at |d| = half.
double windowedSinc (double d, double cutoff, double half, double beta)
{
    const double x = pi * cutoff * d;
    const double sinc = std::fabs (x) < 1e-12 ? 1.0 : std::sin (x) / x;
    const double r = d / half;
    return cutoff * sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
}

// Refined peak of |v| at the middle of three neighbouring points when the middle
// one is a local maximum; the plain middle value otherwise.
double refinedPeak (float before, float middle, float after) noexcept
{
    const double a = std::fabs ((double) before), b = std::fabs ((double) middle), c = std::fabs ((double) after);
    if (b < a || b < c)
        return b;
    const double curvature = 2.0 * b - a - c;
    if (curvature <= 0.0)
        return b;
    return b + (c - a) * (c - a) / (8.0 * curvature);
}

typedef float Lanes __attribute__ ((vector_size (32)));
typedef double MeterLanes __attribute__ ((vector_size (32)));

__attribute__ ((always_inline)) inline Lanes load (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

typedef int32_t Bits __attribute__ ((vector_size (32)));

// |v| in each lane: the sign bit cleared.
__attribute__ ((always_inline)) inline Lanes magnitude (Lanes v) noexcept
{
    return (Lanes) ((Bits) v & 0x7fffffff);
}

// The 8 lanes as two halves of 4: shuffles that cross the middle, written on the whole,
// come out lane by lane where only 4-lane registers exist (the default build).
typedef float Half __attribute__ ((vector_size (16)));
typedef int32_t HalfBits __attribute__ ((vector_size (16)));

__attribute__ ((always_inline)) inline Half larger (Half a, Half b) noexcept
{
    return a < b ? b : a;
}

__attribute__ ((always_inline)) inline Half lowHalf (Lanes v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
__attribute__ ((always_inline)) inline Half highHalf (Lanes v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }

// Bit k set where lane k of a 4-lane comparison's result is true. The 4-lane sign masks
// are in the baseline instruction set, so both builds use them.
__attribute__ ((always_inline)) inline unsigned laneBits (HalfBits flags) noexcept
{
#if defined (__SSE__)
    return (unsigned) _mm_movemask_ps ((__m128) flags);
#else
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k)
        bits |= (flags[k] < 0 ? 1u : 0u) << k;
    return bits;
#endif
}

// Bit k set where magnitude b[k] is no less than either neighbour's and above zero: the
// points refinedPeak would refine (a zero point with zero neighbours reads zero either way).
__attribute__ ((always_inline)) inline unsigned localMaxima (Lanes b, float before, float after) noexcept
{
    const Half low = lowHalf (b), high = highHalf (b);
    const Half lowBefore = __builtin_shufflevector (low, Half {} + before, 4, 0, 1, 2);
    const Half highBefore = __builtin_shufflevector (low, high, 3, 4, 5, 6);
    const Half lowAfter = __builtin_shufflevector (low, high, 1, 2, 3, 4);
    const Half highAfter = __builtin_shufflevector (high, Half {} + after, 1, 2, 3, 4);
    const HalfBits lowFlags = ~((low < lowBefore) | (low < lowAfter)) & (low > Half {});
    const HalfBits highFlags = ~((high < highBefore) | (high < highAfter)) & (high > Half {});
    return laneBits (lowFlags) | (laneBits (highFlags) << 4);
}

// Magnitudes compared as integers: with the sign bit clear, the order of the bits is the
// order of the values, and infinity and NaN lie above every finite value. So one integer
// maximum gives the largest |point| and tells whether any is not finite.
__attribute__ ((always_inline)) inline Bits largerBits (Bits a, Bits b) noexcept
{
    return a < b ? b : a;
}

__attribute__ ((always_inline)) inline HalfBits largerBits (HalfBits a, HalfBits b) noexcept
{
    return a < b ? b : a;
}

__attribute__ ((always_inline)) inline int32_t largestLaneBits (Bits v) noexcept
{
    HalfBits h = largerBits (__builtin_shufflevector (v, v, 0, 1, 2, 3), __builtin_shufflevector (v, v, 4, 5, 6, 7));
    h = largerBits (h, __builtin_shufflevector (h, h, 2, 3, 0, 1));
    h = largerBits (h, __builtin_shufflevector (h, h, 1, 0, 3, 2));
    return h[0];
}

__attribute__ ((always_inline)) inline int32_t magnitudeBits (float x) noexcept
{
    int32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits & 0x7fffffff;
}

__attribute__ ((always_inline)) inline float fromBits (int32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

constexpr int32_t infinityBits = 0x7f800000;

// A reconstruction's points in order: the one before the interval, its 8, and its end point.
__attribute__ ((always_inline)) inline void joinRun (float* run, float before, Lanes points, float end) noexcept
{
    run[0] = before;
    std::memcpy (run + 1, &points, sizeof (points));
    run[InterSamplePeaks::factor + 1] = end;
}

struct Tables
{
    // steep[p][j]: weight of x[a - steepHalf + 1 + j] for the point a + p/2.
    alignas (32) float steep[2][InterSamplePeaks::steepHalf * 2];
    // wide[j]: weight of x[a - steepHalf + 1 + j] for the wide reconstruction's point a + 1/2
    // (its point at a is x[a] itself).
    alignas (32) float wide[InterSamplePeaks::steepHalf * 2];
    // fine[r]: 8 lanes, the points m + k/8 from the 2x points 2m - 7 + r.
    alignas (32) float fine[2 * InterSamplePeaks::fineHalf + 1][8];
    // shortRows[j]: 8 lanes, the points m + k/8 from x[m - shortHalf + 1 + j].
    alignas (32) float shortRows[2 * InterSamplePeaks::shortHalf][8];
};

const Tables& tables()
{
    // Built out of line: inlined into the filters, its arrays made their stack frame large.
    static const Tables t = [] () __attribute__ ((noinline))
    {
        Tables t {};
        constexpr int steepHalf = InterSamplePeaks::steepHalf, fineHalf = InterSamplePeaks::fineHalf,
                      shortHalf = InterSamplePeaks::shortHalf;
        for (int p = 0; p < 2; ++p)
        {
            double w[2 * steepHalf], sum = 0.0;
            for (int j = 0; j < 2 * steepHalf; ++j)
                sum += w[j] = windowedSinc (0.5 * p + steepHalf - 1 - j, steepCutoff, steepHalf, steepBeta);
            for (int j = 0; j < 2 * steepHalf; ++j)
                t.steep[p][j] = (float) (w[j] / sum);  // unity gain at DC
        }
        // Same taps as the steep filter's, so one sweep of x serves both.
        static_assert (WideReconstruction::taps == 2 * steepHalf, "the wide filter spans the steep one's taps");
        for (int j = 0; j < 2 * steepHalf; ++j)
            t.wide[j] = (float) WideReconstruction::weights[j];

        // 2x points are one unit apart here; interpolation at quarter steps, cut at their Nyquist.
        for (int k = 0; k < 8; ++k)
        {
            const int origin = k < 4 ? fineHalf - 1 : fineHalf;  // row of the 2x point the lane starts from
            const double offset = (k % 4) / 4.0;
            double w[2 * fineHalf + 1] {}, sum = 0.0;
            for (int r = 0; r < 2 * fineHalf + 1; ++r)
            {
                const double e = offset + origin - r;
                if (k % 4 == 0)
                    w[r] = r == origin ? 1.0 : 0.0;
                else if (std::fabs (e) < fineHalf)
                    w[r] = windowedSinc (e, 1.0, fineHalf, fineBeta);
                sum += w[r];
            }
            for (int r = 0; r < 2 * fineHalf + 1; ++r)
                t.fine[r][k] = (float) (w[r] / sum);
        }

        for (int k = 0; k < 8; ++k)
        {
            double w[2 * shortHalf] {}, sum = 0.0;
            for (int j = 0; j < 2 * shortHalf; ++j)
            {
                const double d = k / 8.0 + shortHalf - 1 - j;
                w[j] = k == 0 ? (j == shortHalf - 1 ? 1.0 : 0.0) : windowedSinc (d, 1.0, shortHalf, shortBeta);
                sum += w[j];
            }
            for (int j = 0; j < 2 * shortHalf; ++j)
                t.shortRows[j][k] = (float) (w[j] / sum);
        }
        return t;
    }();
    return t;
}
} // namespace

InterSamplePeaks::InterSamplePeaks (double sampleRate, Reconstruction how) : mode (how)
{
    const auto& t = tables();
    meterFactor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 0;
    std::array<double, meterLength> meterTaps {};
    for (int j = 0; meterFactor > 0 && j < meterLength; ++j)
    {
        const double m = j - (meterLength - 1) / 2.0;
        const double x = m * pi / meterFactor;
        const double sinc = std::fabs (m) > 1e-6 ? std::sin (x) / x : 1.0;
        meterTaps[(size_t) j] = sinc * 0.5 * (1.0 - std::cos (2.0 * pi * j / (meterLength - 1)));
    }
    for (int f = 1; f < meterFactor; ++f)
        for (int i = 0; meterFactor * i + f < meterLength; ++i)
        {
            meterRows[i][f] = meterTaps[(size_t) (meterFactor * i + f)];
            meterRowCount = std::max (meterRowCount, i + 1);
        }
    if (mode == Reconstruction::quick)
    {
        span = shortTaps;
        spanLag = reach - shortHalf;
    }

    // The largest sum of |weights| any point of an interval puts on the samples: the
    // interval's end sample itself, each phase of the short reconstruction, and of the
    // steep one the 2x filter and the 2x -> 8x filter taken together (their product of
    // sums would be twice as loose).
    double largest = 1.0;
    for (int k = 0; k < 8; ++k)
    {
        double shortSum = 0.0;
        for (const auto& row : t.shortRows)
            shortSum += std::fabs ((double) row[k]);
        largest = std::max (largest, shortSum);
    }
    if (mode == Reconstruction::full)
    {
        for (int k = 0; k < 8; ++k)
        {
            // 2x point r of the interval's fine taps sits at m + floor((r - 7) / 2), phase (r + 1) & 1;
            // its steep taps reach x from there - steepHalf + 1.
            double w[2 * reach + 2] {}, wide[2 * reach + 2] {};
            for (int r = 0; r < fineTaps; ++r)
            {
                const int a = (r - (fineHalf - 1) + 2 * fineHalf) / 2 - fineHalf, p = (r + 1) & 1;
                for (int j = 0; j < steepTaps; ++j)
                    w[a - steepHalf + 1 + j + reach] += (double) t.fine[r][k] * (double) t.steep[p][j];
                if (p == 0)
                    wide[a + reach] += (double) t.fine[r][k];
                else
                    for (int j = 0; j < steepTaps; ++j)
                        wide[a - steepHalf + 1 + j + reach] += (double) t.fine[r][k] * (double) t.wide[j];
            }
            double sum = 0.0, wideSum = 0.0;
            for (size_t i = 0; i < std::size (w); ++i)
            {
                sum += std::fabs (w[i]);
                wideSum += std::fabs (wide[i]);
            }
            largest = std::max (largest, std::max (sum, wideSum));
        }
        for (const float* row : { t.steep[0], t.steep[1], t.wide })
        {
            double sum = 0.0;
            for (int j = 0; j < steepTaps; ++j)
                sum += std::fabs ((double) row[j]);
            largest = std::max (largest, sum);
        }
        for (int f = 1; f < meterFactor; ++f)
        {
            double sum = 0.0;
            for (int i = 0; meterFactor * i + f < meterLength; ++i)
                sum += std::fabs (meterTaps[(size_t) (meterFactor * i + f)]);
            meterGain = std::max (meterGain, sum);
        }
        largest = std::max (largest, meterGain);
    }
    // A parabola through three points never rises more than 1/8 above the middle one; the
    // rest is room for the rounding of float sums of up to 192 products.
    pointGain = 1.125 * (1.0 + 1e-4);
    tapGain = largest * pointGain;
    reset();
}

void InterSamplePeaks::reset() noexcept
{
    history.fill (0.0f);
    twice.fill (0.0f);
    wideTwice.fill (0.0f);
    twiceFrom = twiceTo = std::numeric_limits<int64_t>::min() / 2;
    spanPos = 0;
    blockMax = 0.0f;
    tailMax.fill (0.0f);
    inside.fill (0.0);
    atStart.fill (0.0);
    lastSteep = lastShort = lastWide = 0.0f;
    lastDone = -1;
    count = 0;
}

// The 8-lane rows fill one AVX register where the processor has it (GCC builds a
// version for each and picks at load time; clang's linker symbols for that differ, so
// clang builds keep the baseline). Both versions add in the same order, so they agree
// to the bit.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
#define VELMOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define VELMOR_CLONES
#endif

__attribute__ ((always_inline)) inline void InterSamplePeaks::computeTwice (int64_t a) noexcept
{
    constexpr int mask = historySize - 1;
    const auto& t = tables();
    const float* x = history.data() + ((a - steepHalf + 1) & mask);
    // Both phases and the wide point in one sweep, sharing the loads of x; four partial sums
    // each, so the additions do not wait on each other. (Folding the symmetric half-sample
    // weights, x[j] + x[191 - j], saves a third of the products but measured no faster.)
    Lanes sums[2][4] {}, wideSums[4] {};
    for (int j = 0; j < steepTaps; j += 32)
        for (int q = 0; q < 4; ++q)
        {
            const Lanes v = load (x + j + 8 * q);
            sums[0][q] += load (t.steep[0] + j + 8 * q) * v;
            sums[1][q] += load (t.steep[1] + j + 8 * q) * v;
            wideSums[q] += load (t.wide + j + 8 * q) * v;
        }
    // Each phase's lanes summed as ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)), both phases in
    // the same vector operations.
    const Lanes s0 = (sums[0][0] + sums[0][1]) + (sums[0][2] + sums[0][3]);
    const Lanes s1 = (sums[1][0] + sums[1][1]) + (sums[1][2] + sums[1][3]);
    const Lanes pairs = __builtin_shufflevector (s0, s1, 0, 2, 4, 6, 8, 10, 12, 14)
                      + __builtin_shufflevector (s0, s1, 1, 3, 5, 7, 9, 11, 13, 15);
    const Lanes quads = __builtin_shufflevector (pairs, pairs, 0, 2, 4, 6, 0, 2, 4, 6)
                      + __builtin_shufflevector (pairs, pairs, 1, 3, 5, 7, 1, 3, 5, 7);
    for (int p = 0; p < 2; ++p)
    {
        const float v = quads[2 * p] + quads[2 * p + 1];
        const size_t slot = (size_t) ((2 * a + p) & (twiceSize - 1));
        twice[slot] = v;
        twice[slot + twiceSize] = v;
    }
    const Lanes w = (wideSums[0] + wideSums[1]) + (wideSums[2] + wideSums[3]);
    const float widePoint = ((w[0] + w[1]) + (w[2] + w[3])) + ((w[4] + w[5]) + (w[6] + w[7]));
    const float atA = x[steepHalf - 1];
    const size_t slot = (size_t) ((2 * a) & (twiceSize - 1));
    wideTwice[slot] = wideTwice[slot + twiceSize] = atA;
    wideTwice[slot + 1] = wideTwice[slot + 1 + twiceSize] = widePoint;
}

// libebur128's points inside interval m: point f/F after sample m weighs x[m + d - i] by
// tap F*i + f, d = 24/F samples being its delay. All of them at once, one lane each, every
// lane adding in the order of i; the padding adds exact zeros. Returns the larger of `peak`
// and theirs.
__attribute__ ((always_inline)) inline double InterSamplePeaks::meterPeak (int64_t m, double peak) const noexcept
{
    if (meterFactor > 0)
    {
        constexpr int mask = historySize - 1;
        const int d = (meterLength - 1) / 2 / meterFactor;
        const float* x = history.data() + ((m + d - meterRowCount + 1) & mask);
        MeterLanes v {};
        for (int i = 0; i < meterRowCount; ++i)
        {
            MeterLanes row;
            std::memcpy (&row, meterRows[i], sizeof (row));
            v += row * (double) x[meterRowCount - 1 - i];
        }
        for (int f = 1; f < meterFactor; ++f)
            peak = std::max (peak, std::fabs (v[f]));
    }
    return peak;
}

__attribute__ ((always_inline)) inline void InterSamplePeaks::interval (int64_t m, double windowMax, double& insidePeak, double& startPeak) noexcept
{
    constexpr int mask = historySize - 1;
    const auto& t = tables();
    const bool follows = lastDone == m - 1;  // else the point before this interval is taken as 0
    lastDone = m;

    // The short reconstruction, from the samples themselves.
    Lanes shortPts;
    {
        const float* x = history.data() + ((m - shortHalf + 1) & mask);
        Lanes sums[4] {};
        for (int j = 0; j < shortTaps; j += 4)
            for (int q = 0; q < 4; ++q)
                sums[q] += load (t.shortRows[j + q]) * x[j + q];
        shortPts = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
    const float end = history[(size_t) ((m + 1) & mask)];
    const float shortBefore = follows ? lastShort : 0.0f;
    lastShort = shortPts[factor - 1];

    // The steep and wide reconstructions: their 2x points around the interval, then 8x from
    // those (the wide one's end point is the sample at m + 1, `end`).
    Lanes steepPts {}, widePts {};
    float steepEnd = 0.0f, steepBefore = 0.0f, wideBefore = 0.0f;
    if (mode == Reconstruction::full)
    {
        // The points of a = m - 4 .. m + 4; those the interval before computed are still held.
        int64_t a = m - fineHalf / 2;
        if (twiceTo >= a - 1 && twiceFrom <= a)
            a = twiceTo + 1;
        else
            twiceFrom = a;
        for (; a <= m + fineHalf / 2; ++a)
            computeTwice (a);
        twiceTo = m + fineHalf / 2;
        twiceFrom = std::max (twiceFrom, twiceTo - (twiceSize / 2 - 1));

        const size_t first = (size_t) ((2 * m - fineHalf + 1) & (twiceSize - 1));
        const float* u = twice.data() + first;
        const float* v = wideTwice.data() + first;
        Lanes sums[4] {}, wideSums[4] {};
        int r = 0;
        for (; r + 4 <= fineTaps; r += 4)
            for (int q = 0; q < 4; ++q)
            {
                const Lanes row = load (t.fine[r + q]);
                sums[q] += row * u[r + q];
                wideSums[q] += row * v[r + q];
            }
        for (; r < fineTaps; ++r)
        {
            sums[0] += load (t.fine[r]) * u[r];
            wideSums[0] += load (t.fine[r]) * v[r];
        }
        steepPts = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        widePts = (wideSums[0] + wideSums[1]) + (wideSums[2] + wideSums[3]);
        steepEnd = u[fineHalf + 1];  // the 2x point at m + 1
        steepBefore = follows ? lastSteep : 0.0f;
        wideBefore = follows ? lastWide : 0.0f;
        lastSteep = steepPts[factor - 1];
        lastWide = widePts[factor - 1];
    }

    // Each point's |value| is its reading unless it is a local maximum, which the refinement
    // only raises: the interval's largest |point| (lane 0 goes to the start, the end points
    // inside) stands for every point, and only the local maxima are refined on top of it.
    // Quick mode's steep and wide lanes are zeros, which change no maximum.
    const Lanes shortMagnitude = magnitude (shortPts), steepMagnitude = magnitude (steepPts), wideMagnitude = magnitude (widePts);
    const Bits largestLanes = largerBits (largerBits ((Bits) shortMagnitude, (Bits) steepMagnitude), (Bits) wideMagnitude);
    const int32_t edge = std::max (magnitudeBits (end), magnitudeBits (steepEnd));
    const int32_t insideBits = largestLaneBits (__builtin_shufflevector (largestLanes, Bits {} + edge, 8, 1, 2, 3, 4, 5, 6, 7));
    const int32_t startBits = largestLanes[0];

    // Points that are not finite (a damaged input) take the plain scalar way, whose maxima
    // and bound treat a NaN by their order. The points before the interval need no check:
    // one that is not finite makes refinedPeak return the middle point or a NaN, which no
    // maximum here keeps.
    const int32_t largestBits = std::max (insideBits, startBits);
    if (__builtin_expect (largestBits >= infinityBits, 0))
    {
        float runs[3][factor + 2];
        joinRun (runs[0], shortBefore, shortPts, end);
        joinRun (runs[1], steepBefore, steepPts, steepEnd);
        joinRun (runs[2], wideBefore, widePts, end);
        scalarTail (m, windowMax, runs, insidePeak, startPeak);
        return;
    }
    const float insideLargest = fromBits (insideBits), startLargest = fromBits (startBits);

    // A refined point never rises more than pointGain above its middle point: where no
    // point can reach the level that matters even so, the bound stands for the refinement
    // (each reconstruction's points are kept above for the next interval).
    const double bound = std::max (pointGain * fromBits (largestBits), meterGain * windowMax);
    if (bound < skipLevel)
    {
        insidePeak = startPeak = bound;
        return;
    }

    double peak = insideLargest;
    double start = startLargest;
    unsigned maxima = localMaxima (shortMagnitude, std::fabs (shortBefore), std::fabs (end));
    if (mode == Reconstruction::full)
    {
        maxima |= localMaxima (steepMagnitude, std::fabs (steepBefore), std::fabs (steepEnd)) << factor;
        maxima |= localMaxima (wideMagnitude, std::fabs (wideBefore), std::fabs (end)) << (2 * factor);
    }
    if (maxima != 0)
    {
        // Lane k's neighbours are k - 1 and k + 1 here: the points either side of the interval at the ends.
        float runs[3][factor + 2];
        joinRun (runs[0], shortBefore, shortPts, end);
        joinRun (runs[1], steepBefore, steepPts, steepEnd);
        joinRun (runs[2], wideBefore, widePts, end);
        for (; maxima != 0; maxima &= maxima - 1)
        {
            const int lane = __builtin_ctz (maxima), k = lane & (factor - 1);
            const float* run = runs[lane / factor];
            const double refined = refinedPeak (run[k], run[k + 1], run[k + 2]);
            if (k == 0)
                start = std::max (start, refined);
            else
                peak = std::max (peak, refined);
        }
    }

    insidePeak = mode == Reconstruction::full ? meterPeak (m, peak) : peak;
    startPeak = start;
}

// The reading the interval's points give one by one, in the order every maximum is taken;
// the same as the vector way wherever the points are finite.
__attribute__ ((noinline, cold)) void InterSamplePeaks::scalarTail (int64_t m, double windowMax, const float (*runs)[factor + 2],
                                                                    double& insidePeak, double& startPeak) const noexcept
{
    const float* shortRun = runs[0];
    const float* pts = shortRun + 1;
    const float* steep = runs[1] + 1;
    const float* wide = runs[2] + 1;
    const float end = shortRun[factor + 1], steepEnd = runs[1][factor + 1];
    {
        float largest = std::max (std::fabs (end), std::fabs (steepEnd));
        for (int k = 0; k < factor; ++k)
            largest = std::max (largest, mode == Reconstruction::full
                                             ? std::max (std::max (std::fabs (pts[k]), std::fabs (steep[k])), std::fabs (wide[k]))
                                             : std::fabs (pts[k]));
        const double bound = std::max (pointGain * largest, meterGain * windowMax);
        if (bound < skipLevel)
        {
            insidePeak = startPeak = bound;
            return;
        }
    }

    double peak = std::fabs ((double) end);
    for (int k = 1; k < factor; ++k)
        peak = std::max (peak, refinedPeak (pts[k - 1], pts[k], pts[k + 1]));
    double start = std::max (std::fabs ((double) pts[0]), refinedPeak (shortRun[0], pts[0], pts[1]));

    if (mode == Reconstruction::full)
    {
        peak = std::max (peak, std::fabs ((double) steepEnd));
        for (int k = 1; k < factor; ++k)
            peak = std::max (peak, refinedPeak (steep[k - 1], steep[k], steep[k + 1]));
        start = std::max (start, std::max (std::fabs ((double) steep[0]), refinedPeak (runs[1][0], steep[0], steep[1])));
        for (int k = 1; k < factor; ++k)
            peak = std::max (peak, refinedPeak (wide[k - 1], wide[k], wide[k + 1]));
        start = std::max (start, std::max (std::fabs ((double) wide[0]), refinedPeak (runs[2][0], wide[0], wide[1])));
        peak = meterPeak (m, peak);
    }
    insidePeak = peak;
    startPeak = start;
}

// The block of samples e - span + 1 .. e is complete: each position's maximum to its end,
// for the windows to come. Out of line, as push runs it once a span and its vector
// registers would cost push a stack frame every sample; 4-lane, so one build serves all.
__attribute__ ((noinline)) void InterSamplePeaks::fillTailMax (int64_t e) noexcept
{
    constexpr int mask = historySize - 1;
    // Four positions at a time (the span is a multiple of 4): within them by shifts, then
    // the maximum of those after. NaNs count as 0, which no maximum of magnitudes picks.
    static_assert (longestSpan % 4 == 0 && shortTaps % 4 == 0 && longestSpan <= historySize, "whole lanes in one stretch");
    const float* block = history.data() + ((e - (span - 1)) & mask);
    Half after {};
    for (int i = span - 4; i >= 0; i -= 4)
    {
        Half v;
        std::memcpy (&v, block + i, sizeof (v));
        v = (Half) ((HalfBits) v & 0x7fffffff & (HalfBits) (v == v));
        v = larger (v, __builtin_shufflevector (v, Half {}, 1, 2, 3, 4));
        v = larger (v, __builtin_shufflevector (v, Half {}, 2, 3, 4, 4));
        v = larger (v, after);
        std::memcpy (tailMax.data() + i, &v, sizeof (v));
        after = __builtin_shufflevector (v, v, 0, 0, 0, 0);
    }
}

// Sample n = m - 1 lies between intervals n-1 and n; the refined points at n and n+1 are
// the start points of intervals n and m.
__attribute__ ((always_inline)) inline double InterSamplePeaks::reading (int64_t m) const noexcept
{
    const size_t slot = (size_t) (m & 3), n = (size_t) ((m - 1) & 3), nBefore = (size_t) ((m - 2) & 3);
    // By value: on references GCC picks the larger by branches.
    const double a = inside[nBefore], b = inside[n], c = atStart[n], d = atStart[slot];
    return std::max (std::max (a, b), std::max (c, d));
}

// push's last step where the interval is worked out, so that push calls nothing on its
// usual way and keeps no registers of its own.
VELMOR_CLONES __attribute__ ((noinline)) double InterSamplePeaks::computeReading (int64_t m, double windowMax) noexcept
{
    const size_t slot = (size_t) (m & 3);
    interval (m, windowMax, inside[slot], atStart[slot]);
    return reading (m);
}

// The rest of push once the window's largest |x| is known.
__attribute__ ((always_inline)) inline double InterSamplePeaks::finish (int64_t m, double windowMax, bool compute) noexcept
{
    const size_t slot = (size_t) (m & 3);
    const double bound = tapGain * windowMax;
    if (! compute)
    {
        // The caller reads no reading this interval takes part in; the next interval
        // computed sees a zero before it (its caller needs none of that refinement either).
        inside[slot] = 0.0;
        atStart[slot] = 0.0;
    }
    else if (bound < skipLevel)
    {
        // Nothing in this interval can reach the level that matters. The next interval's
        // start refinement sees a zero before it, which can only read higher, and stays
        // far under the level, since that start is one of these small taps.
        inside[slot] = bound;
        atStart[slot] = bound;
    }
    else
    {
        return computeReading (m, windowMax);
    }
    return reading (m);
}

VELMOR_CLONES __attribute__ ((noinline)) double InterSamplePeaks::finishingBlock (int64_t m, int64_t e, double windowMax, bool compute) noexcept
{
    fillTailMax (e);
    spanPos = 0;
    return finish (m, windowMax, compute);
}

VELMOR_CLONES
double InterSamplePeaks::push (float x, bool compute) noexcept
{
    constexpr int mask = historySize - 1;
    history[(size_t) (count & mask)] = x;
    history[(size_t) (count & mask) + historySize] = x;

    // The newest sample completes the taps of interval m = count - reach.
    const int64_t m = count - reach;
    const int64_t t = count++;

    // The largest |x| of samples e - span + 1 .. e, e = t - spanLag the interval's last tap:
    // the block before from there on, and this block.
    const int64_t e = t - spanLag;
    const float latest = std::fabs (history[(size_t) (e & mask)]);
    blockMax = spanPos == 0 ? latest : std::max (blockMax, latest);
    const float largestInWindow = std::max (tailMax[(size_t) spanPos + 1], blockMax);
    // A completed block takes its own way, so that push's usual way calls nothing.
    if (++spanPos == span)
        return finishingBlock (m, e, largestInWindow, compute);
    return finish (m, largestInWindow, compute);
}
