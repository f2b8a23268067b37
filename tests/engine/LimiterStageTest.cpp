/*
 * Checks the two limiter front ends of CCompress. run_Mlimit works in coefficient slot 1 with a
 * fixed 15 ms attack and the release it is given, and may take its level from the block peak on
 * dense material; run_OutputLimit works in slot 0 with a 0.001 ms attack and 0.1 ms release and
 * never reads the block peak. Both act on the same limGrSmooth and limGrPeak, link stereo by the
 * larger reduction and zero non-finite input.
 */
#include "engine/CCompress.h"
#include "engine/DspMath.h"
#include "engine/StageCurves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double fs = 48000.0;
}

TEST (LimiterStage, MlimitAttackCoefficientAt48k)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    e.run_Mlimit (0.5, 0.5, &o0, &o1, fs, 3500.0, false);
    // The same value DspMath's test gives for timeCoef(15, 48000).
    EXPECT_EQ (e.limAttackCoef[1], 0.9986120751709083);
    EXPECT_EQ (e.limReleaseCoef[1], velmor::timeCoef (3500.0, fs));
    EXPECT_EQ (e.limAttackMs[1], 15.0);
    EXPECT_EQ (e.limSampleRate[0], 0.0); // the output limiter's slot is untouched
}

TEST (LimiterStage, FullScaleSquareSettlesJustBelowFullScale)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 48000; ++i)
    {
        // A square wave flipping every 24 samples, a 1 kHz rate at 48 kHz.
        const double x = (i / 24) % 2 ? 1.0 : -1.0;
        e.run_OutputLimit (x, x, &o0, &o1, fs, false);
    }
    EXPECT_NEAR (std::fabs (o0), 0.9886669124331848, 1e-15); // the static gain at 0 dB
    EXPECT_NEAR (20.0 * std::log10 (std::fabs (o0)), -0.099, 1e-8);
    EXPECT_EQ (o0, o1);
    EXPECT_EQ (e.limAttackCoef[0], velmor::timeCoef (0.001, fs));
}

TEST (LimiterStage, DenseMaterialUsesTheBlockPeak)
{
    const double quiet = 0.1;
    const double blockPeak = 1.4125375446227544; // about +3 dB
    const double dPeak = velmor::flush (20.0 * std::log10 (blockPeak));
    const double reduction = dPeak - velmor::limiterCurve (dPeak);
    ASSERT_GT (reduction, 3.0);

    struct Case { bool dense; double expectedPeakStage; };
    // Input 0.1 reads -20 dB, well below the curve, so any reduction in the peak stage can only
    // come from the +3 dB block peak, and only when dense.
    for (const Case c : { Case { true, reduction }, Case { false, 0.0 } })
    {
        CCompress e;
        e.peakLevel = blockPeak;
        e.isDense = c.dense;
        double o0 = 0, o1 = 0;
        e.run_Mlimit (quiet, quiet, &o0, &o1, fs, 3500.0, false);
        EXPECT_EQ (e.limGrPeak[0], c.expectedPeakStage) << c.dense;
        EXPECT_EQ (e.limGrPeak[1], c.expectedPeakStage) << c.dense;
    }

    // A zero sample reads -160 dB even on dense material; the output limiter
    // never looks at the block peak.
    CCompress e;
    e.peakLevel = blockPeak;
    e.isDense = true;
    double o0 = 1, o1 = 1;
    e.run_Mlimit (0.0, 0.0, &o0, &o1, fs, 3500.0, false);
    EXPECT_EQ (e.limGrPeak[0], 0.0);
    EXPECT_EQ (o0, 0.0);
    e.run_OutputLimit (quiet, quiet, &o0, &o1, fs, false);
    EXPECT_EQ (e.limGrPeak[0], 0.0);
    EXPECT_EQ (o0, quiet);
}

TEST (LimiterStage, BothFrontEndsShareOneDetector)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 100; ++i)
        e.run_Mlimit (2.0, 2.0, &o0, &o1, fs, 3500.0, false);
    const double carried = e.limGrSmooth[0];
    const double carriedPeak = e.limGrPeak[0];
    ASSERT_GT (carried, 0.5);

    // Silence through the output limiter: its release acts on the same state.
    e.run_OutputLimit (0.0, 0.0, &o0, &o1, fs, false);
    const double rC = velmor::timeCoef (0.1, fs);
    const double aC = velmor::timeCoef (0.001, fs);
    // The silent sample's reduction is 0, so the peak stage releases with the 0.1 ms coefficient
    // and the smoother moves toward that released value with the 0.001 ms attack coefficient.
    EXPECT_EQ (e.limGrSmooth[0], aC * carried + (1.0 - aC) * e.limGrPeak[0]);
    EXPECT_EQ (e.limGrPeak[0], rC * carriedPeak + (1.0 - rC) * 0.0);
}

TEST (LimiterStage, LinkedMonoAndBadInput)
{
    CCompress e;
    double o0 = 0, o1 = 0;
    for (int i = 0; i < 1000; ++i)
        e.run_OutputLimit (0.0, 2.0, &o0, &o1, fs, false);
    // The left channel is silent but linked to the right's reduction, so both smoothers agree
    // while its output stays 0 times the gain.
    EXPECT_EQ (o0, 0.0);
    const double d = 20.0 * std::log10 (2.0);
    // 2.0 reads about +6.02 dB; the output is the input times the static reduction turned back
    // into a linear gain.
    EXPECT_NEAR (o1, 2.0 * std::exp (((d - velmor::limiterCurve (d)) / -20.0) * velmor::L), 1e-15);
    EXPECT_EQ (e.limGrSmooth[0], e.limGrSmooth[1]);

    double sentinel = 7.0;
    e.run_OutputLimit (2.0, 2.0, &o0, &sentinel, fs, true);
    EXPECT_EQ (sentinel, 7.0);
    EXPECT_EQ (e.limGrSmooth[1], 0.0);
    EXPECT_EQ (e.limGrPeak[1], 0.0);

    // Non-finite input is flushed before detection: output 0, state finite.
    e.run_Mlimit (NAN, INFINITY, &o0, &o1, fs, 0.2, false);
    EXPECT_EQ (o0, 0.0);
    EXPECT_EQ (o1, 0.0);
    EXPECT_TRUE (std::isfinite (e.limGrSmooth[0]));
}
