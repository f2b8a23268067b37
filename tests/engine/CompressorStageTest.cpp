#include "engine/CCompress.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

using velmor::L;
using velmor::timeCoef;

namespace
{

constexpr double fs = 48000.0;

// The curve of the safe chain's compressor (chain::safeCompressor: threshold -0.15 dB, ratio 100,
// 1 dB knee) in slot 0, with times each test picks.
void compressOnce (CCompress& e, double in0, double in1, double* o0, double* o1, bool mono = false,
                   double rate = fs, double attack = 0.1, double release = 0.1)
{
    e.Compress (0, in0, in1, o0, o1, rate, 1.0, -0.15, 100.0, attack, release, 1.0, mono);
}

} // namespace

TEST (CompressorStage, SteadyInputSettlesOnTheStaticCurve)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 4800; ++i)
        compressOnce (e, 1.0, -1.0, &o0, &o1);

    const double g = 0.21026472772277227; // 0 dB in, from the static table
    EXPECT_NEAR (o0, std::exp ((g / -20.0) * L), 1e-15);
    EXPECT_NEAR (o1, -std::exp ((g / -20.0) * L), 1e-15);
    EXPECT_EQ (e.gcPrev[0][0], -0.21026472772277227);
    EXPECT_EQ (e.grPeak[0][0], g);
}

TEST (CompressorStage, SilenceGivesNoReductionAndTheReductionDecays)
{
    CCompress e;
    double o0 = 1, o1 = 1;
    compressOnce (e, 0.0, 0.0, &o0, &o1);
    EXPECT_EQ (o0, 0.0);
    EXPECT_EQ (o1, 0.0);
    EXPECT_EQ (e.gcPrev[0][0], -160.0);
    EXPECT_EQ (e.grSmooth[0][0], 0.0);

    for (int i = 0; i < 100; ++i)
        compressOnce (e, 2.0, 2.0, &o0, &o1, false, fs, 0.1, 50.0);
    const double held = e.grSmooth[0][0];
    const double heldPeak = e.grPeak[0][0];
    ASSERT_GT (held, 5.0);

    compressOnce (e, 0.0, 0.0, &o0, &o1, false, fs, 0.1, 50.0);
    const double rC = timeCoef (50.0, fs);
    EXPECT_EQ (e.grPeak[0][0], rC * heldPeak + (1.0 - rC) * 0.0);
    EXPECT_LT (e.grSmooth[0][0], held);
    EXPECT_GT (e.grSmooth[0][0], 0.9 * held);
    EXPECT_EQ (o0, 0.0);
}

TEST (CompressorStage, StereoIsLinked)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 2000; ++i)
        compressOnce (e, 2.0, 0.5, &o0, &o1);
    EXPECT_GT (e.grSmooth[0][0], 5.0);
    EXPECT_EQ (e.grSmooth[1][0], e.grSmooth[0][0]);
    EXPECT_EQ (o1 / 0.5, o0 / 2.0);
}

TEST (CompressorStage, MonoWritesOnlyTheFirstOutputAndClearsRightState)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 100; ++i)
        compressOnce (e, 2.0, 2.0, &o0, &o1);
    ASSERT_GT (e.grSmooth[1][0], 0.0);

    double sentinel = 12345.0;
    compressOnce (e, 2.0, 2.0, &o0, &sentinel, true);
    EXPECT_EQ (sentinel, 12345.0);
    EXPECT_LT (o0, 2.0);
    EXPECT_EQ (e.grSmooth[1][0], 0.0);
    EXPECT_EQ (e.grPeak[1][0], 0.0);
}

TEST (CompressorStage, CoefficientCacheIsReusedAndRecomputedOnChange)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    compressOnce (e, 0.5, 0.5, &o0, &o1, false, fs, 5.0, 15.0);
    EXPECT_EQ (e.cmpAttackCoef[0], timeCoef (5.0, fs));
    EXPECT_EQ (e.cmpReleaseCoef[0], timeCoef (15.0, fs));
    EXPECT_EQ (e.cmpSampleRate[0], fs);

    // Same times and rate: the cached values are used as they stand.
    e.cmpAttackCoef[0] = 0.25;
    e.cmpReleaseCoef[0] = 0.5;
    compressOnce (e, 0.5, 0.5, &o0, &o1, false, fs, 5.0, 15.0);
    EXPECT_EQ (e.cmpAttackCoef[0], 0.25);
    EXPECT_EQ (e.cmpReleaseCoef[0], 0.5);

    // Only the release changes: the attack stays cached.
    compressOnce (e, 0.5, 0.5, &o0, &o1, false, fs, 5.0, 20.0);
    EXPECT_EQ (e.cmpAttackCoef[0], 0.25);
    EXPECT_EQ (e.cmpReleaseCoef[0], timeCoef (20.0, fs));

    // Only the rate changes: both are recomputed.
    e.cmpReleaseCoef[0] = 0.5;
    compressOnce (e, 0.5, 0.5, &o0, &o1, false, 44100.0, 5.0, 20.0);
    EXPECT_EQ (e.cmpAttackCoef[0], timeCoef (5.0, 44100.0));
    EXPECT_EQ (e.cmpReleaseCoef[0], timeCoef (20.0, 44100.0));
    EXPECT_EQ (e.cmpSampleRate[0], 44100.0);
}

TEST (CompressorStage, SlowAttackZoneHalvesTheAttackSpeed)
{
    // Input at -0.15 dB sits in the knee within 0.9 dB of the threshold; from
    // silence the gain computer output rises, so the attack uses 2 x attackMs.
    const double in = std::pow (10.0, -0.15 / 20.0);
    CCompress slow;
    double o0 = 0, o1 = 0;
    slow.gcPrev[0][0] = slow.gcPrev[1][0] = -10.0;
    compressOnce (slow, in, in, &o0, &o1, false, fs, 1.0, 100.0);

    const double g = slow.grPeak[0][0];
    const double a2 = timeCoef (2.0, fs);
    EXPECT_EQ (slow.grSmooth[0][0], velmor::flush ((1.0 - a2) * g));
    EXPECT_EQ (slow.cmpAttackCoef[0], timeCoef (1.0, fs)); // the cache keeps the plain coefficient

    // A falling gain computer output leaves the zone.
    CCompress fast;
    fast.gcPrev[0][0] = fast.gcPrev[1][0] = 10.0;
    compressOnce (fast, in, in, &o0, &o1, false, fs, 1.0, 100.0);
    EXPECT_EQ (fast.grSmooth[0][0], velmor::flush ((1.0 - timeCoef (1.0, fs)) * g));
}

TEST (CompressorStage, RatioBelowOneMayRaiseTheGain)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 4800; ++i)
        e.Compress (0, 0.5, 0.5, &o0, &o1, fs, 1.0, -20.0, 0.5, 0.1, 0.1, 0.0, false);
    EXPECT_GT (o0, 0.5);

    for (int i = 0; i < 4800; ++i)
        e.Compress (1, 0.5, 0.5, &o0, &o1, fs, 1.0, -20.0, 1.0, 0.1, 0.1, 0.0, false);
    EXPECT_LE (o0, 0.5); // ratio 1: at most rounding noise, never a boost
    EXPECT_NEAR (o0, 0.5, 1e-15);
}

TEST (CompressorStage, InputGainAppliesBeforeDetection)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 4800; ++i)
        e.Compress (0, 0.5, 0.5, &o0, &o1, fs, 2.0, -0.15, 100.0, 0.1, 0.1, 1.0, false);
    EXPECT_NEAR (o0, std::exp ((0.21026472772277227 / -20.0) * L), 1e-15);
}
