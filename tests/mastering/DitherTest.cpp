// The quantiser before a 16- or 24-bit output: dither that leaves no trace of the signal in
// the error, noise shaping that moves the noise where the filter says, the same samples on
// every run and in any blocks, and integer input passed through untouched.
#include "mastering/Dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 44100.0;
constexpr double step16 = 1.0 / 32768.0;

std::vector<float> tone (int n, double hz, double dbfs)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (std::pow (10.0, dbfs / 20.0) * std::sin (2.0 * pi * hz * i / fs));
    return x;
}

std::vector<float> quantise (std::vector<float> x, Dither::Kind kind, int bits = 16, int block = 4096)
{
    Dither d (kind, bits, 1);
    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
    {
        float* p[] = { x.data() + pos };
        d.process (p, (int) std::min<size_t> ((size_t) block, x.size() - pos));
    }
    return x;
}

// Power (relative) of x in a band around `hz`, Hann-windowed, by direct sums: a few
// frequencies are all these tests need.
double powerAt (const std::vector<float>& x, double hz)
{
    double re = 0.0, im = 0.0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) n);
        re += w * x[i] * std::cos (2.0 * pi * hz * (double) i / fs);
        im += w * x[i] * std::sin (2.0 * pi * hz * (double) i / fs);
    }
    return re * re + im * im;
}

// The average power of bins spread over [lo, hi), away from the tone.
double floorBetween (const std::vector<float>& x, double lo, double hi)
{
    double sum = 0.0;
    int count = 0;
    const double bin = fs / (double) x.size();
    for (double f = lo; f < hi; f += 37.0 * bin)
    {
        sum += powerAt (x, f);
        ++count;
    }
    return sum / count;
}
} // namespace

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
// step's terms, -96.3 dBFS at 16 bits). Shaped: the E-weighted filter's curve, far below
// that floor at 3 kHz and far above it at 20 kHz.
TEST (Dither, NoiseFloorHasTheLevelAndShapeOfItsKind)
{
    const std::vector<float> silence (1 << 15, 0.5f * (float) step16);  // half a step: never on the grid
    auto noiseDb = [] (const std::vector<float>& y)
    {
        double sum = 0.0;
        for (float v : y)
            sum += ((double) v - 0.5 * step16) * ((double) v - 0.5 * step16);
        return 10.0 * std::log10 (sum / (double) y.size());
    };
    const auto flat = quantise (silence, Dither::Kind::tpdf);
    EXPECT_NEAR (noiseDb (flat), 10.0 * std::log10 (0.25 * step16 * step16), 0.2);

    const auto shaped = quantise (silence, Dither::Kind::shaped);
    const double low = floorBetween (shaped, 2500.0, 4000.0), high = floorBetween (shaped, 18000.0, 21000.0);
    const double flatMid = floorBetween (flat, 2500.0, 4000.0);
    EXPECT_LT (10.0 * std::log10 (low / flatMid), -10.0);
    EXPECT_GT (10.0 * std::log10 (high / low), 30.0);
}

TEST (Dither, SameSamplesOnEveryRunAndInAnyBlocks)
{
    const auto x = tone (20000, 997.0, -60.0);
    for (auto kind : { Dither::Kind::tpdf, Dither::Kind::shaped })
    {
        const auto a = quantise (x, kind, 16, 4096);
        EXPECT_EQ (a, quantise (x, kind, 16, 4096));
        EXPECT_EQ (a, quantise (x, kind, 16, 1));
        EXPECT_EQ (a, quantise (x, kind, 16, 777));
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

// Plain rounding is the nearest step, as the writer rounds; overs are clipped and counted,
// and a clipped run does not set the shaping loop ringing.
TEST (Dither, RoundsClipsAndCountsOvers)
{
    std::vector<float> x { 0.49f * (float) step16, -0.51f * (float) step16, 1.5f, -2.0f, NAN, 0.25f };
    Dither d (Dither::Kind::off, 16, 1);
    float* p[] = { x.data() };
    EXPECT_EQ (d.process (p, (int) x.size()), 2);
    EXPECT_EQ (x, (std::vector<float> { 0.0f, -(float) step16, (float) (32767.0 * step16), -1.0f, 0.0f, 0.25f }));

    auto hot = tone (4410, 1000.0, 3.0);  // 1.41 of full scale
    hot.resize (8820, 0.0f);
    hot.resize (13230, 1e-3f);            // then a steady level just over 32 steps
    const auto y = quantise (hot, Dither::Kind::shaped);
    for (size_t i = 9000; i < y.size(); ++i)
        ASSERT_LT (std::fabs (y[i] - 1e-3), 40.0 * step16) << i;
}
