#include "engine/ChainSettings.h"
#include "engine/DspMath.h"
#include "engine/StageCurves.h"

#include <gtest/gtest.h>

using namespace velmor;

TEST (StageCurves, CompressorStaticTable)
{
    // The safe chain's compressor: threshold -0.15 dB, ratio 100, knee 1.0 (+0.01).
    struct Case { double d, y, reduction; bool knee; };
    const Case cases[] = {
        { -1.0, -1.0, 0.0, false },
        { -0.5, -0.5117746287128713, 0.011774628712871271, true },
        { -0.15, -0.2749875, 0.1249875, true },
        { 0.0, -0.21026472772277227, 0.21026472772277227, true },
        { 3.0, -0.1185, 3.1185, false },
    };
    const double S = 1.0 / 100.0 - 1.0;
    for (const auto& c : cases)
    {
        const CompressorCurve k = compressorCurve (c.d, -0.15, 1.0 + 0.01, S, 100.0);
        EXPECT_EQ (k.y, c.y) << c.d;
        EXPECT_EQ (c.d - k.y, c.reduction) << c.d;
        EXPECT_EQ (k.nearThreshold, c.knee) << c.d;
    }
}

TEST (StageCurves, KneeEdgesAndSlowAttackZone)
{
    const double S = 1.0 / 100.0 - 1.0;
    // Knee of width 1.01 around -0.15: spans -0.655 .. 0.355.
    EXPECT_FALSE (compressorCurve (-0.66, -0.15, 1.01, S, 100.0).nearThreshold);
    EXPECT_TRUE (compressorCurve (-0.6, -0.15, 1.01, S, 100.0).nearThreshold);
    // A 4 dB knee: only the inner 1.8 dB is the slow-attack zone.
    const CompressorCurve wide = compressorCurve (-0.15 + 1.5, -0.15, 4.01, S, 100.0);
    EXPECT_FALSE (wide.nearThreshold);
    EXPECT_LT (wide.y, -0.15 + 1.5);
    EXPECT_TRUE (compressorCurve (-0.15 + 0.85, -0.15, 4.01, S, 100.0).nearThreshold);
    // A knee of 0 is still 0.01 dB wide.
    EXPECT_TRUE (compressorCurve (-0.15 + 0.004, -0.15, 0.0 + 0.01, S, 100.0).nearThreshold);
    EXPECT_FALSE (compressorCurve (-0.15 + 0.006, -0.15, 0.0 + 0.01, S, 100.0).nearThreshold);
}

TEST (StageCurves, LimiterStaticTable)
{
    struct Case { double d, y, reduction, gain; };
    const Case cases[] = {
        { -0.2, -0.2, 0.0, 1.0 },
        { -0.105, -0.10005, -0.00495, 1.0005700522364844 },
        { -0.1, -0.1, 0.0, 1.0 },
        { 0.0, -0.099, 0.099, 0.9886669124331848 },
        { 3.0, -0.069, 3.069, 0.702344195999292 },
    };
    for (const auto& c : cases)
    {
        const double y = limiterCurve (c.d);
        EXPECT_EQ (y, c.y) << c.d;
        EXPECT_NEAR (c.d - y, c.reduction, 1e-17) << c.d; // the cases round this column
        EXPECT_EQ (reductionGain (c.d - y), c.gain) << c.d;
    }
}

TEST (StageCurves, SaturationThreshold)
{
    struct Case { double in, out; };
    const Case cases[] = {
        { 0.01, 0.01 }, { -0.01, -0.01 }, { 0.0, 0.0 }, { 1.0, 2.0 }, { -1.0, -2.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (saturate (c.in), c.out) << c.in;

    const double above = std::nextafter (0.01, 1.0);
    EXPECT_GT (saturate (above), above);
    EXPECT_EQ (saturate (0.5), 0.5 + (std::pow (0.5, 1.2) / 0.5) * 0.5);
}

// The engine skips the level of samples far below the knee and keeps a
// stand-in instead of the previous curve output. That is only sound if every
// knee output compares at or above every sub-knee level, for each of the chain's rows.
TEST (StageCurves, KneeOutputsNeverFallBelowSubKneeLevels)
{
    for (const CompressorRow& row : chain::compressorRows)
    {
        const double T = row.thresholdDb, ratio = row.ratio;
        const double W = row.kneeDb + 0.01, S = 1.0 / ratio - 1.0;
        const double edge = T - W / 2.0;
        auto inKnee = [&] (double d) { return 2.0 * std::fabs (d - T) <= W; };
        auto belowKnee = [&] (double d) { return 2.0 * (d - T) < -W; };

        // The highest sub-knee level, found by stepping across the edge.
        double top = edge + 1e-9;
        while (! belowKnee (top))
            top = std::nextafter (top, -10.0);

        double d = std::nextafter (top, 10.0);
        for (int step = 0; step < 40000 && d < T + W; ++step)
        {
            if (inKnee (d))
                ASSERT_GE (compressorCurve (d, T, W, S, ratio).y, top) << T << " " << d;
            d = step < 20000 ? std::nextafter (d, 10.0) : d + W * 1e-4;
        }
    }
}

// A fixed stage takes every sample quieter than its row's knee floor as below the knee without
// working out its level. The loudest such sample must read below the knee, and the floor should
// sit only about 0.01 dB under the knee's edge, or the shortcut would miss most quiet samples.
TEST (StageCurves, KneeFloorOfEachRowLiesJustBelowItsKnee)
{
    for (const CompressorRow& row : chain::compressorRows)
    {
        const double floor = kneeFloor (row.thresholdDb, row.kneeDb);
        const double T = row.thresholdDb, W = row.kneeDb + 0.01;
        const double loudestSkipped = flush (levelDb (std::nextafter (floor, 0.0)));
        EXPECT_LT (2.0 * (loudestSkipped - T), -W) << "threshold " << T << ", knee " << row.kneeDb;
        EXPECT_GT (loudestSkipped, T - W / 2.0 - 0.0101) << "threshold " << T << ", knee " << row.kneeDb;
    }
}
