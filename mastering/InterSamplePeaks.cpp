#include "mastering/InterSamplePeaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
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
} // namespace

const std::array<std::array<float, InterSamplePeaks::factor>, 2 * InterSamplePeaks::halfTaps>&
InterSamplePeaks::coefficients()
{
    static const auto table = []
    {
        std::array<std::array<float, factor>, 2 * halfTaps> c {};
        constexpr double beta = 9.0;
        for (int k = 1; k < factor; ++k)
        {
            double sum = 0.0;
            std::array<double, 2 * halfTaps> w {};
            for (int j = 0; j < 2 * halfTaps; ++j)
            {
                // distance from tap j (sample m - halfTaps + 1 + j) to the point m + k/8
                const double d = (double) k / factor + halfTaps - 1 - j;
                const double sinc = std::sin (pi * d) / (pi * d);
                const double r = d / halfTaps;
                const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
                w[(size_t) j] = sinc * window;
                sum += w[(size_t) j];
            }
            for (int j = 0; j < 2 * halfTaps; ++j)
                c[(size_t) j][(size_t) k] = (float) (w[(size_t) j] / sum);  // unity gain at DC
        }
        return c;
    }();
    return table;
}

InterSamplePeaks::InterSamplePeaks (double sampleRate)
{
    coefficients();
    meterFactor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 0;
    for (int j = 0; meterFactor > 0 && j < meterLength; ++j)
    {
        const double m = j - (meterLength - 1) / 2.0;
        const double x = m * pi / meterFactor;
        const double sinc = std::fabs (m) > 1e-6 ? std::sin (x) / x : 1.0;
        meterTaps[(size_t) j] = sinc * 0.5 * (1.0 - std::cos (2.0 * pi * j / (meterLength - 1)));
    }

    double largest = 1.0;
    for (int k = 1; k < factor; ++k)
    {
        double sum = 0.0;
        for (const auto& row : coefficients())
            sum += std::fabs ((double) row[(size_t) k]);
        largest = std::max (largest, sum);
    }
    for (int f = 1; f < meterFactor; ++f)
    {
        double sum = 0.0;
        for (int i = 0; meterFactor * i + f < meterLength; ++i)
            sum += std::fabs (meterTaps[(size_t) (meterFactor * i + f)]);
        largest = std::max (largest, sum);
    }
    // A parabola through three points never rises more than 1/8 above the middle one.
    tapGain = largest * 1.125 * (1.0 + 1e-6);
}

void InterSamplePeaks::reset() noexcept
{
    history.fill (0.0f);
    maxHead = maxTail = 0;
    inside.fill (0.0);
    atStart.fill (0.0);
    lastInterpolated = 0.0f;
    count = 0;
}

// The 8-lane rows fill one AVX register where the processor has it (GCC builds a
// version for each and picks at load time; clang's linker symbols for that differ, so
// clang builds keep the baseline).
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
__attribute__ ((target_clones ("avx2", "default")))
#endif
double InterSamplePeaks::push (float x) noexcept
{
    constexpr int mask = historySize - 1;
    history[(size_t) (count & mask)] = x;
    history[(size_t) (count & mask) + historySize] = x;

    // The newest sample completes the taps of interval m = count - halfTaps.
    const int64_t m = count - halfTaps;
    const int64_t t = count++;

    const float magnitude = std::fabs (x);
    while (maxTail > maxHead && maxValue[(size_t) ((maxTail - 1) & mask)] <= magnitude)
        --maxTail;
    maxIndex[(size_t) (maxTail & mask)] = t;
    maxValue[(size_t) (maxTail & mask)] = magnitude;
    ++maxTail;
    while (maxIndex[(size_t) (maxHead & mask)] <= t - 2 * halfTaps)
        ++maxHead;

    const float start = history[(size_t) (m & mask)];
    const size_t slot = (size_t) (m & 3);
    const size_t n = (size_t) ((m - 1) & 3), nBefore = (size_t) ((m - 2) & 3);
    auto reading = [&] { return std::max (std::max (inside[nBefore], inside[n]), std::max (atStart[n], atStart[slot])); };

    const double bound = tapGain * maxValue[(size_t) (maxHead & mask)];
    if (bound < skipLevel)
    {
        // Nothing in this interval can reach the level that matters. The next interval's
        // start refinement sees a zero before it, which can only read higher, and stays
        // far under the level, since that start is one of these small taps.
        inside[slot] = bound;
        atStart[slot] = bound;
        lastInterpolated = 0.0f;
        return reading();
    }

    const auto& coef = coefficients();
    // One 8-wide row per tap: the eight points of the interval are summed side by side.
    typedef float Lanes __attribute__ ((vector_size (32)));
    const float* taps = history.data() + ((m - halfTaps + 1) & mask);
    // Four partial sums, so the additions do not wait on each other.
    Lanes sums[4] {};
    static_assert ((2 * halfTaps) % 4 == 0);
    for (int j = 0; j < 2 * halfTaps; j += 4)
        for (int p = 0; p < 4; ++p)
        {
            Lanes row;
            std::memcpy (&row, coef[(size_t) (j + p)].data(), sizeof (row));
            sums[p] += row * taps[j + p];
        }
    const Lanes sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    float points[factor];
    std::memcpy (points, &sum, sizeof (points));

    const float end = history[(size_t) ((m + 1) & mask)];
    points[0] = start;

    double insidePeak = std::fabs ((double) end);
    for (int k = 1; k < factor; ++k)
        insidePeak = std::max (insidePeak, refinedPeak (points[k - 1], points[k], k + 1 < factor ? points[k + 1] : end));

    // The meter's points inside the interval: point f/F after sample m weighs
    // x[m + d - i] by tap F*i + f, d = 24/F samples being the meter's delay.
    if (meterFactor > 0)
    {
        const int d = (meterLength - 1) / 2 / meterFactor;
        for (int f = 1; f < meterFactor; ++f)
        {
            double v = 0.0;
            for (int i = 0; meterFactor * i + f < meterLength; ++i)
                v += meterTaps[(size_t) (meterFactor * i + f)] * history[(size_t) ((m + d - i) & mask)];
            insidePeak = std::max (insidePeak, std::fabs (v));
        }
    }

    inside[slot] = insidePeak;
    atStart[slot] = std::max (std::fabs ((double) start), refinedPeak (lastInterpolated, start, points[1]));
    lastInterpolated = points[factor - 1];

    // Sample n = m - 1 lies between intervals n-1 and n; the refined points at
    // n and n+1 are the start points of intervals n and m.
    return reading();
}
