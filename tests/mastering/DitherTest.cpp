// The quantiser before a 16- or 24-bit output: dither that leaves no trace of the signal in
// the error, noise shaping that moves the noise where the filter says, the same samples on
// every run and in any blocks, and integer input passed through untouched.
#include "mastering/Dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 44100.0;
constexpr double step16 = 1.0 / 32768.0;

std::vector<float> tone (int n, double hz, double dbfs, double rate = fs)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (std::pow (10.0, dbfs / 20.0) * std::sin (2.0 * pi * hz * i / rate));
    return x;
}

std::vector<float> quantise (std::vector<float> x, Dither::Kind kind, int bits = 16, int block = 4096, double rate = fs)
{
    Dither d (kind, bits, 1, rate);
    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
    {
        float* p[] = { x.data() + pos };
        d.process (p, (int) std::min<size_t> ((size_t) block, x.size() - pos));
    }
    return x;
}

// Power (relative) of x in a band around `hz`, Hann-windowed, by direct sums: a few
// frequencies are all these tests need.
double powerAt (const std::vector<float>& x, double hz, double rate = fs)
{
    double re = 0.0, im = 0.0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) n);
        re += w * x[i] * std::cos (2.0 * pi * hz * (double) i / rate);
        im += w * x[i] * std::sin (2.0 * pi * hz * (double) i / rate);
    }
    return re * re + im * im;
}

// The average power of bins spread over [lo, hi), away from the tone.
double floorBetween (const std::vector<float>& x, double lo, double hi, double rate = fs)
{
    double sum = 0.0;
    int count = 0;
    const double bin = rate / (double) x.size();
    for (double f = lo; f < hi; f += 37.0 * bin)
    {
        sum += powerAt (x, f, rate);
        ++count;
    }
    return sum / count;
}

// The power of y's error against x, in dB re one step squared at 16 bits.
double errorDb (const std::vector<float>& y, const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < y.size(); ++i)
        sum += ((double) y[i] - x[i]) * ((double) y[i] - x[i]);
    return 10.0 * std::log10 (sum / (double) (y.size() - from) / (step16 * step16));
}
} // namespace

// Every sample is dithered, the ones already on the grid too: the exact zeros of a signal far
// below a step (15 % of them here) get the same noise as the rest, or the noise would follow the
// signal. Only runs on the grid longer than the hold-off are muted: silence at the start, in the
// middle and at the end is silence out alike (after holdOff samples once a signal stops), and a
// short gap inside a signal is dithered.
TEST (Dither, EverySampleIsDitheredUntilARunOfSilence)
{
    std::vector<float> sparse (1 << 15);
    uint64_t seed = 12345;
    for (auto& v : sparse)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double u = (double) (seed >> 11) * 0x1.0p-53;
        v = u < 0.15 ? 0.0f : (float) (std::pow (10.0, -130.0 / 20.0) * (2.0 * u - 1.0));
    }
    auto offGrid = sparse;  // the same with no exact zeros
    for (auto& v : offGrid)
        v = v == 0.0f ? 1.0e-7f : v;
    for (auto kind : { Dither::Kind::tpdf, Dither::Kind::shaped })
    {
        SCOPED_TRACE ((int) kind);
        EXPECT_NEAR (errorDb (quantise (sparse, kind), sparse), errorDb (quantise (offGrid, kind), offGrid), 0.2);
    }
    EXPECT_NEAR (errorDb (quantise (sparse, Dither::Kind::tpdf), sparse), 10.0 * std::log10 (0.25), 0.2);

    // Silence, a tone, a long gap, a tone with a gap shorter than the hold-off, silence.
    const int quiet = 3000, loud = 5000, shortGap = Dither::holdOff - 4;
    const auto t = tone (loud, 997.0, -60.0);
    std::vector<float> x (quiet, 0.0f);
    x.insert (x.end(), t.begin(), t.end());
    x.insert (x.end(), (size_t) quiet, 0.0f);
    x.insert (x.end(), t.begin(), t.end());
    x.insert (x.end(), (size_t) quiet, 0.0f);
    const size_t gapAt = (size_t) (2 * quiet + loud + loud / 2);
    std::fill (x.begin() + (long) gapAt, x.begin() + (long) gapAt + shortGap, 0.0f);
    for (auto kind : { Dither::Kind::tpdf, Dither::Kind::shaped })
        for (double rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (std::to_string ((int) kind) + " at " + std::to_string (rate));
            const auto y = quantise (x, kind, 16, 777, rate);
            auto nonZero = [&] (size_t from, size_t to)
            {
                return std::count_if (y.begin() + (long) from, y.begin() + (long) to, [] (float v) { return v != 0.0f; });
            };
            EXPECT_EQ (nonZero (0, (size_t) quiet), 0);
            for (size_t end : { (size_t) (quiet + loud), (size_t) (2 * quiet + 2 * loud) })
            {
                EXPECT_GT (nonZero (end, end + Dither::holdOff), 0);  // the hold-off: still dithered
                EXPECT_EQ (nonZero (end + Dither::holdOff, end + quiet), 0);
            }
            EXPECT_GT (nonZero (gapAt, gapAt + (size_t) shortGap), 0);
        }
}

// A double signal is rounded once, to the nearest step: no float on the way (at 24 bits a
// float is one bit finer than a step, so rounding through it goes wrong at half of its values).
TEST (Dither, DoubleInputIsRoundedOnceToTheNearestStep)
{
    const int n = 1 << 14;
    const double scale = std::ldexp (1.0, 23);
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.9 * std::sin (2.0 * pi * 997.0 * i / fs);
    std::vector<float> y ((size_t) n);
    Dither d (Dither::Kind::off, 24, 1, fs);
    const double* in[] = { x.data() };
    float* out[] = { y.data() };
    d.process (in, out, n);
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += (double) y[(size_t) i] != std::nearbyint (x[(size_t) i] * scale) / scale;
    EXPECT_EQ (wrong, 0);
}

// A tone at -90 dBFS is three steps of a 16-bit output: rounded, its error is a set of
// harmonics; dithered (plain or shaped), the error is noise and no harmonic stands out.
TEST (Dither, QuietToneLeavesNoHarmonicsOnlyWithDither)
{
    const auto x = tone (1 << 15, 1000.0, -90.0);
    struct Case { Dither::Kind kind; bool harmonics; };
    for (const auto c : { Case { Dither::Kind::off, true }, Case { Dither::Kind::tpdf, false }, Case { Dither::Kind::shaped, false } })
    {
        SCOPED_TRACE ((int) c.kind);
        const auto y = quantise (x, c.kind);
        double worst = 0.0;
        for (int h : { 3, 5, 7 })
        {
            const double around = (floorBetween (y, h * 1000.0 - 400.0, h * 1000.0 - 100.0)
                                   + floorBetween (y, h * 1000.0 + 100.0, h * 1000.0 + 400.0)) / 2.0;
            worst = std::max (worst, 10.0 * std::log10 (powerAt (y, h * 1000.0) / around));
        }
        if (c.harmonics)
            EXPECT_GT (worst, 20.0);
        else
            EXPECT_LT (worst, 10.0);  // a single bin of noise varies by several dB
    }
}

// TPDF of ±1 step: a flat floor of a quarter step squared (-101.1 dB re full scale in one
// step's terms, -96.3 dBFS at 16 bits). Shaped: the threshold-of-hearing curve of the rate's
// filter, 21-24 dB louder in total, far below the flat floor at 3-5 kHz and far above it at
// 17-20 kHz.
TEST (Dither, NoiseFloorHasTheLevelAndShapeOfItsKind)
{
    const std::vector<float> silence (1 << 15, 0.5f * (float) step16);  // half a step: never on the grid
    const auto flat = quantise (silence, Dither::Kind::tpdf);
    EXPECT_NEAR (errorDb (flat, silence), 10.0 * std::log10 (0.25), 0.2);

    struct Case { double rate, totalDb; };
    for (const auto c : { Case { 44100.0, 24.2 }, Case { 48000.0, 21.2 } })
    {
        SCOPED_TRACE (c.rate);
        const auto shaped = quantise (silence, Dither::Kind::shaped, 16, 4096, c.rate);
        EXPECT_NEAR (errorDb (shaped, silence) - errorDb (flat, silence), c.totalDb, 0.5);
        const double low = floorBetween (shaped, 3000.0, 5000.0, c.rate), high = floorBetween (shaped, 17000.0, 20000.0, c.rate);
        const double flatMid = floorBetween (flat, 3000.0, 5000.0, c.rate);
        EXPECT_LT (10.0 * std::log10 (low / flatMid), -12.0);
        EXPECT_GT (10.0 * std::log10 (high / low), 35.0);
    }
}

TEST (Dither, SameSamplesOnEveryRunAndInAnyBlocks)
{
    const auto x = tone (20000, 997.0, -60.0);
    for (auto kind : { Dither::Kind::tpdf, Dither::Kind::shaped })
        for (double rate : { 44100.0, 48000.0 })
        {
            const auto a = quantise (x, kind, 16, 4096, rate);
            EXPECT_EQ (a, quantise (x, kind, 16, 4096, rate));
            EXPECT_EQ (a, quantise (x, kind, 16, 1, rate));
            EXPECT_EQ (a, quantise (x, kind, 16, 777, rate));
        }
}

TEST (Dither, StepsAreOnTheOutputsGridAndIntegerInputStaysAsItIs)
{
    for (int bits : { 16, 24 })
    {
        const double scale = std::ldexp (1.0, bits - 1);
        // An integer input (an untouched 16-bit file) and digital silence: nothing to dither.
        std::vector<float> onGrid (5000);
        for (size_t i = 0; i < onGrid.size(); ++i)
            onGrid[i] = i < 1000 ? 0.0f : (float) (std::round (3000.0 * std::sin ((double) i * 0.01)) / scale);
        for (auto kind : { Dither::Kind::off, Dither::Kind::tpdf, Dither::Kind::shaped })
            EXPECT_EQ (quantise (onGrid, kind, bits), onGrid);

        for (auto kind : { Dither::Kind::tpdf, Dither::Kind::shaped })
            for (float v : quantise (tone (5000, 440.0, -20.0), kind, bits))
                EXPECT_EQ ((double) v * scale, std::nearbyint ((double) v * scale));
    }
}

// Plain rounding is the nearest step, as the writer rounds; overs are clipped and counted.
TEST (Dither, RoundsClipsAndCountsOvers)
{
    std::vector<float> x { 0.49f * (float) step16, -0.51f * (float) step16, 1.5f, -2.0f, NAN, 0.25f };
    Dither d (Dither::Kind::off, 16, 1, fs);
    float* p[] = { x.data() };
    EXPECT_EQ (d.process (p, (int) x.size()), 2);
    EXPECT_EQ (x, (std::vector<float> { 0.0f, -(float) step16, (float) (32767.0 * step16), -1.0f, 0.0f, 0.25f }));
}

// The shaping filters have a gain of 30 dB and more at the top of the band: an overload fed
// back as it is would ring on and grow. After a clipped stretch (a square wave over full scale,
// a sine 3 dB over it) the loop's noise is what it is on the same quiet signal never clipped,
// every sample a number within full scale.
TEST (Dither, ClippingDoesNotSetTheShapingLoopRunningAway)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto quiet = tone (16384, 997.0, -60.0, rate);
        const double alone = errorDb (quantise (quiet, Dither::Kind::shaped, 16, 4096, rate), quiet, 1000);

        std::vector<float> square ((size_t) rate);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 22) % 2 == 0 ? 1.2f : -1.2f;
        for (const auto& hot : { square, tone ((int) rate, 1000.0, 3.0, rate) })
        {
            auto x = hot;
            x.insert (x.end(), quiet.begin(), quiet.end());
            const auto y = quantise (x, Dither::Kind::shaped, 16, 4096, rate);
            for (float v : y)
                ASSERT_TRUE (std::isfinite (v) && v >= -1.0f && v < 1.0f) << v;
            const std::vector<float> after (y.begin() + (long) hot.size(), y.end());
            EXPECT_NEAR (errorDb (after, quiet, 1000), alone, 1.0);
        }
    }
}
