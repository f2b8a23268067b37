/*
 * Tests CCompress::DoProcess over the four chains selected by the turbo and safe flags. A bad left
 * sample must give bit-identical output to a zero there. Monitor mode divides the output by the
 * drive. Mono writes only the left output and leaves the second channel's state at zero. Turbo's
 * low band carries DC. Switching chains carries a shared slot's detector state over with new time
 * constants. Reset zeroes processing state but keeps the detector fields. Every engine is first
 * primed with the programme high-pass at 48 kHz.
 */
#include "engine/CCompress.h"
#include "engine/ChainSettings.h"
#include "engine/DspMath.h"
#include "tests/support/Bits.h"
#include "tests/support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace
{

constexpr double fs = 48000.0;
const double drive = velmor::levelGain (1.0, 18.0);
const double safeG = velmor::levelGain (1.0, 6.0);

struct Chain { const char* name; bool turbo, safe; };
// One entry for each combination of the turbo and safe flags, named for the failure messages.
const Chain chains[] = { { "N", false, false }, { "S", false, true }, { "T", true, false }, { "TS", true, true } };

// Returned by value, so each engine in a test starts from identical filter state.
CCompress primedEngine()
{
    CCompress e;
    programmeHighPass (e, fs, true);
    return e;
}

} // namespace

TEST (Chains, GarbageInputIsProcessedAsSilence)
{
    // NaN, both infinities, huge magnitudes and the subnormal 1e-310 must each be processed as 0.0
    // would be.
    const double garbage[] = { NAN, INFINITY, -INFINITY, 100000.0, -100000.0, 1e6, 1e-310 };
    for (const Chain& chain : chains)
        for (double bad : garbage)
        {
            CCompress a = primedEngine(), b = primedEngine();
            double aL = 0, aR = 0, bL = 0, bR = 0;
            for (int i = 0; i < 64; ++i)
            {
                const double x = 0.9 * std::sin (0.05 * i);
                // Only left sample 20 is bad; the reference engine gets 0.0 there instead. Every
                // later sample must still match, so the bad value may leave no trace in filter or
                // detector state.
                const double left = i == 20 ? bad : x;
                a.DoProcess (left, x, &aL, &aR, fs, drive, safeG, false, chain.turbo, chain.safe, false);
                b.DoProcess (i == 20 ? 0.0 : x, x, &bL, &bR, fs, drive, safeG, false, chain.turbo, chain.safe, false);
                // Comparing bit patterns also catches -0.0 versus 0.0 and any NaN output, which ==
                // would treat differently.
                ASSERT_EQ (bitsOf (aL), bitsOf (bL)) << chain.name << " " << bad << " at " << i;
                ASSERT_EQ (bitsOf (aR), bitsOf (bR)) << chain.name << " " << bad << " at " << i;
            }
        }
}

TEST (Chains, MonitorTakesBackTheDrive)
{
    for (const Chain& chain : chains)
    {
        CCompress a = primedEngine(), b = primedEngine();
        double aL = 0, aR = 0, bL = 0, bR = 0;
        for (int i = 0; i < 500; ++i)
        {
            const double x = 0.5 * std::sin (0.01 * i);
            a.DoProcess (x, -x, &aL, &aR, fs, drive, safeG, false, chain.turbo, chain.safe, true);
            b.DoProcess (x, -x, &bL, &bR, fs, drive, safeG, false, chain.turbo, chain.safe, false);
            // Exact floating equality: the monitored output must be the normal output divided by
            // drive, computed the same way.
            ASSERT_EQ (aL, bL / drive) << chain.name;
            ASSERT_EQ (aR, bR / drive) << chain.name;
        }

        // With no drive the monitor changes nothing.
        CCompress c = primedEngine(), d = primedEngine();
        for (int i = 0; i < 100; ++i)
        {
            const double x = 0.7 * std::sin (0.02 * i);
            // Drive and safe gain of 1.0, so the monitor output must equal the normal output bit
            // for bit.
            c.DoProcess (x, x, &aL, &aR, fs, 1.0, 1.0, false, chain.turbo, chain.safe, true);
            d.DoProcess (x, x, &bL, &bR, fs, 1.0, 1.0, false, chain.turbo, chain.safe, false);
            ASSERT_EQ (bitsOf (aL), bitsOf (bL)) << chain.name;
        }
    }
}

TEST (Chains, MonoWritesTheLeftResultOnly)
{
    for (const Chain& chain : chains)
        for (bool monitor : { false, true })
        {
            CCompress mono = primedEngine(), stereo = primedEngine();
            for (int i = 0; i < 300; ++i)
            {
                const double x = 0.8 * std::sin (0.03 * i);
                // The right output is pre-set to -5.0, so any write to it in mono mode shows up.
                double out = 0, sentinel = -5.0, sL = 0, sR = 0;
                mono.DoProcess (x, x, &out, &sentinel, fs, drive, safeG, true, chain.turbo, chain.safe, monitor);
                stereo.DoProcess (x, x, &sL, &sR, fs, drive, safeG, false, chain.turbo, chain.safe, monitor);
                ASSERT_EQ (sentinel, -5.0);
                // Identical channels: the mono result equals the stereo left result.
                ASSERT_EQ (bitsOf (out), bitsOf (sL)) << chain.name << " at " << i;
            }
            EXPECT_EQ (mono.limGrSmooth[1], 0.0);
            EXPECT_EQ (mono.grSmooth[1][0], 0.0);
        }
}

TEST (Chains, TurboLowBandTakesDcAndSubsonics)
{
    CCompress e = primedEngine();
    double l = 0, r = 0;
    for (int i = 0; i < 48000; ++i)
        e.DoProcess (0.9, 0.3 * std::sin (6.283185307179586 * 10.0 * i / fs), &l, &r, fs, 2.0, 1.0, false, true,
                     false, false);
    // DC: the high band has died out; the 10 Hz tone is down about 50 dB.
    EXPECT_LT (std::fabs (e.fltY1[0][1]), 1e-6);
    EXPECT_GT (e.grSmooth[0][1], 0.0); // the low-band compressor is working
}

TEST (Chains, SwitchingChainsCarriesSlotStateAndRecomputesTimes)
{
    using namespace velmor::chain;
    // The rest of the test relies on the normal chain's first compressor and the safe compressor
    // using the same slot.
    ASSERT_EQ (normalFirst.slot, safeCompressor.slot);

    CCompress e = primedEngine();
    double l = 0, r = 0;
    // 480 samples, 10 ms, of 0.9 in chain N to build up gain reduction before switching.
    for (int i = 0; i < 480; ++i)
        e.DoProcess (0.9, 0.9, &l, &r, fs, drive, safeG, false, false, false, false);
    const int slot = safeCompressor.slot;
    const double slotSmooth = e.grSmooth[0][slot];
    const double slotPeak = e.grPeak[0][slot];
    const double limiter = e.limGrSmooth[0];
    ASSERT_GT (slotSmooth, 0.0);
    EXPECT_EQ (e.cmpAttackMs[slot], normalFirst.attackMs);

    // First sample in chain S: the shared slot continues from its state with the safe
    // compressor's times.
    e.DoProcess (0.0, 0.0, &l, &r, fs, drive, safeG, false, false, true, false);
    EXPECT_EQ (e.cmpAttackMs[slot], safeCompressor.attackMs);
    EXPECT_EQ (e.cmpReleaseMs[slot], safeCompressor.releaseMs);
    EXPECT_EQ (e.cmpAttackCoef[slot], velmor::timeCoef (safeCompressor.attackMs, fs));
    const double release = velmor::timeCoef (safeCompressor.releaseMs, fs);
    EXPECT_EQ (e.cmpReleaseCoef[slot], release);
    EXPECT_EQ (e.limReleaseMs[safeLimiter.slot], safeLimiter.releaseMs);
    // With silent input the peak detector decays by exactly the new release coefficient: release ×
    // previous peak + (1 - release) × 0.
    EXPECT_EQ (e.grPeak[0][slot], release * slotPeak + (1.0 - release) * 0.0);
    EXPECT_GT (e.grSmooth[0][slot], 0.0);
    const double limiterAttack = velmor::timeCoef (safeLimiter.attackMs, fs);
    // The limiter's smoothed value follows its new peak with the safe limiter's attack
    // coefficient, starting from the value held in chain N.
    EXPECT_EQ (e.limGrSmooth[0], limiterAttack * limiter + (1.0 - limiterAttack) * e.limGrPeak[0]);

    // Into Turbo: the output limiter starts from the shared detector state.
    const double shared = e.limGrSmooth[0];
    const double sharedPeak = e.limGrPeak[0];
    e.DoProcess (0.0, 0.0, &l, &r, fs, drive, safeG, false, true, false, false);
    const double a = velmor::timeCoef (velmor::outputLimiter.attackMs, fs);
    const double rel = velmor::timeCoef (velmor::outputLimiter.releaseMs, fs);
    // In Turbo the output limiter's own coefficients act on the peak and smoothed values the safe
    // limiter left behind.
    EXPECT_EQ (e.limGrPeak[0], rel * sharedPeak + (1.0 - rel) * 0.0);
    EXPECT_EQ (e.limGrSmooth[0], a * shared + (1.0 - a) * e.limGrPeak[0]);
}

TEST (Chains, ResetClearsProcessingStateButKeepsTheDetector)
{
    CCompress e = primedEngine();
    double l = 0, r = 0;
    for (const Chain& chain : chains)
        for (int i = 0; i < 100; ++i)
            e.DoProcess (0.9, -0.8, &l, &r, fs, drive, safeG, false, chain.turbo, chain.safe, false);
    // Set after processing to non-default values, so the test can check that Reset keeps them.
    e.peakLevel = 0.75;
    e.isDense = true;

    e.Reset();

    // A new engine with the same detector values serves as the reference for the state Reset must
    // restore.
    CCompress fresh;
    fresh.peakLevel = 0.75;
    fresh.isDense = true;
    // Every field from grSmooth up to the detector fields is back to zero.
    const auto* begin = reinterpret_cast<const char*> (&e.grSmooth[0][0]);
    const auto* end = reinterpret_cast<const char*> (&e.peakLevel);
    EXPECT_EQ (std::memcmp (begin, &fresh.grSmooth[0][0], (std::size_t) (end - begin)), 0);
    EXPECT_EQ (e.peakLevel, 0.75);
    EXPECT_TRUE (e.isDense);
}
