/*
 * Pins DspMath's scalar helpers and the highPass50 coefficients to exact values: where flush and
 * guardInput switch to zero, how levelDb treats zero and sign, two time coefficients, the
 * single-precision ln 10 behind the level gains, and one biquad at 48 kHz. Nearly every check is
 * EXPECT_EQ, so a change in the last bit of rounding fails.
 */
#include "engine/DspMath.h"
#include "engine/HighPass50.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmor;

TEST (DspMath, FlushKeepsNormalNumbersAndZeroesTheRest)
{
    struct Case { double in, out; };
    const Case cases[] = {
        { 1.5, 1.5 },
        { -3.0e300, -3.0e300 },
        { 2.2250738585072014e-308, 2.2250738585072014e-308 },   // smallest normal passes
        { -2.2250738585072014e-308, -2.2250738585072014e-308 },
        { 2.2250738585072009e-308, 0.0 },                       // largest subnormal goes
        { 4.9e-324, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { INFINITY, 0.0 },
        { -INFINITY, 0.0 },
        { std::numeric_limits<double>::max(), std::numeric_limits<double>::max() },
    };
    // Printing c.in names the failing row; flush zeroes NaN and both infinities as well as
    // subnormals, while the largest finite double passes unchanged.
    for (const auto& c : cases)
        EXPECT_EQ (flush (c.in), c.out) << c.in;
}

TEST (DspMath, InputGuardSilencesGarbageFrom100000Up)
{
    struct Case { double in, out; };
    const Case cases[] = {
        { 99999.99, 99999.99 }, { 100000.0, 0.0 }, { -100000.0, 0.0 }, { 1e6, 0.0 },
        { std::nan (""), 0.0 }, { -INFINITY, 0.0 }, { 1e-310, 0.0 }, { -0.25, -0.25 },
    };
    // The cut-off is inclusive at magnitude 100000, and subnormals such as 1e-310 are zeroed too,
    // so the guard also flushes.
    for (const auto& c : cases)
        EXPECT_EQ (guardInput (c.in), c.out) << c.in;
}

TEST (DspMath, LevelDbReadsExactZeroAsMinus160)
{
    EXPECT_EQ (levelDb (0.0), -160.0);
    EXPECT_EQ (levelDb (-0.0), -160.0);
    EXPECT_EQ (levelDb (1.0), 0.0);
    // The sign is dropped before the logarithm, so -0.1 reads the same -20 dB as 0.1.
    EXPECT_EQ (levelDb (-0.1), -20.0);
    EXPECT_EQ (levelDb (1e-9), -180.0); // below -160 is not clamped
}

TEST (DspMath, TimeCoefficientsAt48k)
{
    EXPECT_EQ (timeCoef (14.0, 48000.0), 0.9985130114266146);  // block detector
    EXPECT_EQ (timeCoef (15.0, 48000.0), 0.9986120751709083);  // run_Mlimit attack
}

TEST (DspMath, LevelGainsUseSinglePrecisionLn10)
{
    // Each gain is 10 raised to level times the dB range over 20, e.g. level 0.5 with range 18 is
    // about +9 dB, 2.818; the float-rounded L makes the last digits differ from a pure double
    // result.
    EXPECT_EQ (L, (double) (float) 2.302585092994046);
    EXPECT_EQ (levelGain (0.0, 18.0), 1.0);
    EXPECT_EQ (levelGain (0.5, 18.0), 2.8183829718180156);
    EXPECT_EQ (levelGain (0.5, 6.0), 1.41253755139773);
    EXPECT_EQ (levelGain (1.0, 18.0), 7.9432825758337495);
    EXPECT_EQ (levelGain (1.0, 6.0), 1.995262334108695);
}

TEST (DspMath, HighPassCoefficientsAt48k)
{
    // The numerator is symmetric: b2 equals b0 and b1 is about -2 times b0.
    const SectionCoefs k = highPass50 (48000.0);
    EXPECT_EQ (k.b0, 0.9953826898951084);
    EXPECT_EQ (k.b1, -1.9907653797902167);
    EXPECT_EQ (k.b2, k.b0);
    EXPECT_EQ (k.a1, -1.9907440601211286);
    EXPECT_EQ (k.a2, 0.9907866994593046);
}
