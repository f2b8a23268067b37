#pragma once

// The stage bodies shared by the per-sample and the block entry points of CCompress,
// inlined with their fixed settings and the mono flag known at compile time. Internal to
// the engine's own sources.

#include "engine/CCompress.h"
#include "engine/DspMath.h"
#include "engine/StageCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__)
#define VELMOR_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
#define VELMOR_ALWAYS_INLINE inline
#endif

VELMOR_MATH_NAMESPACE_BEGIN

struct StageCoefs
{
    double attack;
    double release;
};

// Per-slot coefficient cache: exact comparison of the times and of the sample
// rate seen by the slot's previous call; one rate entry serves both coefficients.
VELMOR_ALWAYS_INLINE StageCoefs cachedCoefs (double& slotRate, double& cachedAttackMs, double& cachedAttackCoef,
                                             double& cachedReleaseMs, double& cachedReleaseCoef, double attackMs,
                                             double releaseMs, double sampleRate) noexcept
{
    const double prevRate = slotRate;
    slotRate = sampleRate;
    const bool sameRate = prevRate == sampleRate;

    if (! (sameRate && cachedAttackMs == attackMs))
        cachedAttackCoef = timeCoef (attackMs, sampleRate);
    cachedAttackMs = attackMs;

    if (! (sameRate && cachedReleaseMs == releaseMs))
        cachedReleaseCoef = timeCoef (releaseMs, sampleRate);
    cachedReleaseMs = releaseMs;

    return { cachedAttackCoef, cachedReleaseCoef };
}

VELMOR_ALWAYS_INLINE bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// The larger of two values, ignoring a NaN (inline; std::fmax is a library call).
VELMOR_ALWAYS_INLINE double maxIgnoringNaN (double a, double b) noexcept
{
    if (a != a)
        return b;
    if (b != b)
        return a;
    return a < b ? b : a;
}

// Marks the curve result of the fast path below the knee, where the level itself was
// never worked out. No real level comes anywhere near it.
constexpr double belowKneeStandIn = -1.0e300;

// Linear level 0.01 dB below the knee of a row: anything quieter is certainly
// below it, with a margin far beyond any rounding of the level.
inline double kneeFloor (double thresholdDb, double kneeDb)
{
    return std::pow (10.0, (thresholdDb - (kneeDb + 0.01) / 2.0 - 0.01) / 20.0);
}

inline const double kneeFloorT0 = kneeFloor (1.5, 1.0);
inline const double kneeFloorT1 = kneeFloor (-0.1, 1.0);
inline const double kneeFloorT2 = kneeFloor (-0.3, 1.0);
inline const double kneeFloorS0 = kneeFloor (-0.15, 1.0);
inline const double kneeFloorN = kneeFloor (-0.15, 0.5);

VELMOR_MATH_NAMESPACE_END

using namespace velmor;

// The stage bodies, inlined into DoProcess with their fixed settings and the
// mono flag known at compile time.
struct CCompressKernels
{
    static VELMOR_ALWAYS_INLINE double slowAttackCoef (CCompress& e, int s, double attackMs, double sampleRate) noexcept
    {
        if (! (sameBits (e.slowAttackMs[s], attackMs) && sameBits (e.slowSampleRate[s], sampleRate)))
        {
            e.slowAttackMs[s] = attackMs;
            e.slowSampleRate[s] = sampleRate;
            e.slowAttackCoef[s] = timeCoef (2.0 * attackMs, sampleRate);
        }
        return e.slowAttackCoef[s];
    }

    // The previous gain-computer output of a slot's channel. Below the knee it equals the
    // level, which the fast path leaves uncomputed; it is worked out here, only when a knee
    // sample needs the comparison.
    static VELMOR_ALWAYS_INLINE double previousOutput (CCompress& e, int c, int s) noexcept
    {
        if (e.gcPrevDue[c][s])
        {
            e.gcPrev[c][s] = flush (levelDb (e.gcPrevInput[c][s]));
            e.gcPrevDue[c][s] = false;
        }
        return e.gcPrev[c][s];
    }

    static VELMOR_ALWAYS_INLINE void storeOutput (CCompress& e, int c, int s, double y, double input) noexcept
    {
        if (y == belowKneeStandIn)
        {
            e.gcPrevDue[c][s] = true;
            e.gcPrevInput[c][s] = input;
        }
        else
        {
            e.gcPrev[c][s] = y;
            e.gcPrevDue[c][s] = false;
        }
    }

    // Level and static curve of one channel. Far below the knee the curve is the
    // identity, so the reduction is exactly 0 whatever the level: the fast path
    // then skips the logarithm and the previous output is kept as its input.
    template <bool Fast>
    static VELMOR_ALWAYS_INLINE CompressorCurve levelCurve (double i, double T, double W, double S, double ratio,
                                                            double kneeFloor, double& d) noexcept
    {
        if (Fast && std::fabs (i) < kneeFloor)
        {
            d = belowKneeStandIn;
            return { belowKneeStandIn, false };
        }
        d = flush (levelDb (i));
        return compressorCurve (d, T, W, S, ratio);
    }

    struct CompressorSettings
    {
        StageCoefs coefs;
        double T, W, S;     // threshold, knee width, 1 / ratio - 1
        bool limitToUnity;  // a ratio of 1 or more never raises the gain
    };

    static VELMOR_ALWAYS_INLINE CompressorSettings compressorSettings (CCompress& e, int s, double sampleRate,
                                                                       double thresholdDb, double ratio,
                                                                       double attackMs, double releaseMs,
                                                                       double kneeDb) noexcept
    {
        const StageCoefs coefs = cachedCoefs (e.cmpSampleRate[s], e.cmpAttackMs[s], e.cmpAttackCoef[s],
                                              e.cmpReleaseMs[s], e.cmpReleaseCoef[s], attackMs, releaseMs, sampleRate);
        return { coefs, flush (thresholdDb), kneeDb + 0.01, 1.0 / ratio - 1.0, ! (ratio < 1.0) };
    }

    static VELMOR_ALWAYS_INLINE double compressorGain (double m, bool limitToUnity) noexcept
    {
        const double lin = reductionGain (m);
        return limitToUnity ? std::min (lin, 1.0) : lin;
    }

    // Fast: the fixed chain settings, where kneeFloor is the linear level of a
    // point 0.01 dB below the knee.
    template <bool Mono, bool Fast>
    static VELMOR_ALWAYS_INLINE void compress (CCompress& e, int s, double in0, double in1, double& out0,
                                               double& out1, double sampleRate, double inputGain, double thresholdDb,
                                               double ratio, double attackMs, double releaseMs, double kneeDb,
                                               double kneeFloor = 0.0) noexcept
    {
        const CompressorSettings set = compressorSettings (e, s, sampleRate, thresholdDb, ratio, attackMs, releaseMs,
                                                           kneeDb);
        const StageCoefs coefs = set.coefs;
        const double T = set.T, W = set.W, S = set.S;

        const double i0 = in0 * inputGain;
        double d0;
        const CompressorCurve k0 = levelCurve<Fast> (i0, T, W, S, ratio, kneeFloor, d0);
        bool slowAttack = k0.nearThreshold && k0.y >= previousOutput (e, 0, s);
        double g = d0 - k0.y;

        double i1 = 0.0;
        CompressorCurve k1 { 0.0, false };

        if (! Mono)
        {
            i1 = in1 * inputGain;
            // Equal magnitudes give an equal level: skip the second logarithm.
            double d1 = d0;
            if (std::fabs (i1) == std::fabs (i0))
                k1 = k0;
            else
                k1 = levelCurve<Fast> (i1, T, W, S, ratio, kneeFloor, d1);
            slowAttack = slowAttack || (k1.nearThreshold && k1.y >= previousOutput (e, 1, s));
            g = maxIgnoringNaN (g, d1 - k1.y); // linked
        }

        const double a = slowAttack ? slowAttackCoef (e, s, attackMs, sampleRate) : coefs.attack;
        const double rC = coefs.release;
        const bool sameState = e.grPeak[1][s] == e.grPeak[0][s] && e.grSmooth[1][s] == e.grSmooth[0][s];

        const double p0 = std::max (g, rC * e.grPeak[0][s] + (1.0 - rC) * g);
        const double m0 = flush (a * e.grSmooth[0][s] + (1.0 - a) * p0);
        const double lin0 = compressorGain (m0, set.limitToUnity);

        out0 = i0 * lin0;
        e.grSmooth[0][s] = m0;
        e.grPeak[0][s] = flush (p0);
        storeOutput (e, 0, s, k0.y, i0);

        if (Mono)
        {
            e.grSmooth[1][s] = 0.0;
            e.grPeak[1][s] = 0.0;
            return;
        }

        // Linked channels usually carry identical detector state; then the
        // right channel's result is the left one's.
        double p1 = p0, m1 = m0, lin1 = lin0;
        if (! sameState)
        {
            p1 = std::max (g, rC * e.grPeak[1][s] + (1.0 - rC) * g);
            m1 = flush (a * e.grSmooth[1][s] + (1.0 - a) * p1);
            if (m1 != m0)
                lin1 = compressorGain (m1, set.limitToUnity);
        }

        out1 = i1 * lin1;
        e.grSmooth[1][s] = m1;
        e.grPeak[1][s] = flush (p1);
        storeOutput (e, 1, s, k1.y, i1);
    }

    // Reduction asked for by one channel. Below -0.105 dB the curve is the
    // identity and the reduction exactly 0, so quiet samples need no logarithm.
    static VELMOR_ALWAYS_INLINE double limiterReduction (double x, bool withPeak, double peakLevel) noexcept
    {
        if (x == 0.0)
            return 0.0; // -160 dB
        double v = std::fabs (x);
        if (withPeak)
            v = std::max (v, peakLevel);
        if (v < 0.98) // -0.175 dB
            return 0.0;
        const double d = flush (20.0 * mathLog10 (v));
        return d - limiterCurve (d);
    }

    template <bool Mono>
    static VELMOR_ALWAYS_INLINE void limit (CCompress& e, int slot, double in0, double in1, double& out0,
                                            double& out1, double sampleRate, double attackMs, double releaseMs,
                                            bool useBlockPeak) noexcept
    {
        const StageCoefs coefs = cachedCoefs (e.limSampleRate[slot], e.limAttackMs[slot], e.limAttackCoef[slot],
                                              e.limReleaseMs[slot], e.limReleaseCoef[slot], attackMs, releaseMs,
                                              sampleRate);
        const bool withPeak = useBlockPeak && e.isDense;

        const double x0 = flush (in0);
        double g = limiterReduction (x0, withPeak, e.peakLevel);
        double x1 = 0.0;

        if (! Mono)
        {
            x1 = flush (in1);
            // The same detected magnitude gives the same reduction.
            const bool sameLevel = x0 != 0.0 && x1 != 0.0
                                   && (std::fabs (x1) == std::fabs (x0)
                                       || (withPeak && std::fabs (x0) <= e.peakLevel && std::fabs (x1) <= e.peakLevel));
            if (! sameLevel)
                g = maxIgnoringNaN (g, limiterReduction (x1, withPeak, e.peakLevel));
        }

        const double aC = coefs.attack;
        const double rC = coefs.release;
        const bool sameState = e.limGrPeak[1] == e.limGrPeak[0] && e.limGrSmooth[1] == e.limGrSmooth[0];

        const double p0 = std::max (g, rC * e.limGrPeak[0] + (1.0 - rC) * g);
        const double m0 = flush (aC * e.limGrSmooth[0] + (1.0 - aC) * p0);
        const double gain0 = reductionGain (m0);
        out0 = x0 * gain0;

        if (Mono)
        {
            e.limGrSmooth[0] = m0;
            e.limGrPeak[0] = flush (p0);
            e.limGrSmooth[1] = 0.0;
            e.limGrPeak[1] = 0.0;
            return;
        }

        double p1 = p0, m1 = m0, gain1 = gain0;
        if (! sameState)
        {
            p1 = std::max (g, rC * e.limGrPeak[1] + (1.0 - rC) * g);
            m1 = flush (aC * e.limGrSmooth[1] + (1.0 - aC) * p1);
            if (m1 != m0)
                gain1 = reductionGain (m1);
        }

        out1 = x1 * gain1;
        e.limGrSmooth[0] = m0;
        e.limGrPeak[0] = flush (p0);
        e.limGrSmooth[1] = m1;
        e.limGrPeak[1] = flush (p1);
    }

    static VELMOR_ALWAYS_INLINE double biquad (CCompress& e, int ch, int k, double u) noexcept
    {
        const double y = (((e.fltB0[ch][k] * u + e.fltB1[ch][k] * e.fltX1[ch][k]) + e.fltB2[ch][k] * e.fltX2[ch][k])
                          - e.fltA1[ch][k] * e.fltY1[ch][k])
                         - e.fltA2[ch][k] * e.fltY2[ch][k];
        const double out = flush (y);

        e.fltX2[ch][k] = e.fltX1[ch][k];
        e.fltX1[ch][k] = u;
        e.fltY2[ch][k] = e.fltY1[ch][k];
        e.fltY1[ch][k] = out;

        return out;
    }

    template <bool Mono>
    static VELMOR_ALWAYS_INLINE void process (CCompress& e, double inL, double inR, double* outL, double* outR,
                                              double sampleRate, double driveGain, double safeGain, bool turbo,
                                              bool safe, bool monitor) noexcept
    {
        const double x0 = guardInput (inL);
        const double x1 = Mono ? 0.0 : guardInput (inR);
        double out0 = 0.0, out1 = 0.0;

        if (turbo)
        {
            double v0, v1 = 0.0;
            if (safe)
                compress<Mono, true> (e, 0, x0, x1, v0, v1, sampleRate, driveGain, 1.5, 100.0, 0.01, 3500.0, 1.0, kneeFloorT0);
            else
            {
                v0 = x0 * driveGain;
                v1 = x1 * driveGain;
            }

            // 50 Hz fourth-order high band; the low band is its exact complement.
            const double h0 = biquad (e, 0, 1, biquad (e, 0, 0, flush (v0)));
            const double h1 = Mono ? 0.0 : biquad (e, 1, 1, biquad (e, 1, 0, flush (v1)));

            double c0, c1 = 0.0;
            compress<Mono, true> (e, 1, v0 - h0, v1 - h1, c0, c1, sampleRate, 1.0, -0.1, 3.0, 5.0, 15.0, 1.0, kneeFloorT1);

            double s0 = saturate (c0 + h0);
            double s1 = Mono ? 0.0 : saturate (c1 + h1);
            if (safe)
            {
                s0 = s0 * 0.7;
                s1 = s1 * 0.7;
            }

            double t0, t1 = 0.0;
            compress<Mono, true> (e, 2, s0, s1, t0, t1, sampleRate, 1.0, -0.3, 20.0, 0.01, 0.1, 1.0, kneeFloorT2);
            limit<Mono> (e, 0, t0, t1, out0, out1, sampleRate, 0.001, 0.1, false);
        }
        else if (safe)
        {
            double m0, m1 = 0.0;
            limit<Mono> (e, 1, x0 * driveGain, x1 * driveGain, m0, m1, sampleRate, 15.0, 3500.0, true);
            compress<Mono, true> (e, 0, m0, m1, out0, out1, sampleRate, safeGain, -0.15, 100.0, 0.001, 3.3, 1.0, kneeFloorS0);
        }
        else
        {
            double m0, m1 = 0.0, c0, c1 = 0.0;
            limit<Mono> (e, 1, x0 * driveGain, x1 * driveGain, m0, m1, sampleRate, 15.0, 0.2, true);
            compress<Mono, true> (e, 0, m0, m1, c0, c1, sampleRate, 1.0, -0.15, 100.0, 0.1, 0.1, 0.5, kneeFloorN);
            compress<Mono, true> (e, 1, c0, c1, out0, out1, sampleRate, 1.0, -0.15, 49.5, 0.001, 0.1, 0.5, kneeFloorN);
        }

        if (monitor)
        {
            out0 = out0 / driveGain;
            out1 = out1 / driveGain;
        }

        *outL = out0;
        if (! Mono)
            *outR = out1;
    }
};
