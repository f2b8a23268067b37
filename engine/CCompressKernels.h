#pragma once

// The stage bodies behind CCompress's entry points. Internal to the engine's own sources.

#include "engine/CCompress.h"
#include "engine/ChainSettings.h"
#include "engine/DspMath.h"
#include "engine/HighPass50.h"
#include "engine/StageCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmor
{

struct StageCoefs
{
    double attack;
    double release;
};

// Per-slot coefficient cache: exact comparison of the times and of the sample
// rate seen by the slot's previous call; one rate entry serves both coefficients.
[[gnu::always_inline]] inline StageCoefs cachedCoefs (double& slotRate, double& cachedAttackMs,
                                                      double& cachedAttackCoef, double& cachedReleaseMs,
                                                      double& cachedReleaseCoef, double attackMs, double releaseMs,
                                                      double sampleRate) noexcept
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

// The larger of two values, ignoring a NaN (inline; std::fmax is a library call).
[[gnu::always_inline]] inline double maxIgnoringNaN (double a, double b) noexcept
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

struct DetectorSample
{
    double peak;
    bool dense;
};

// The detector values the driver worked out beforehand, one per sample.
struct DetectorArrays
{
    const double* peaks;
    const bool* dense;
    int next = 0;

    [[gnu::always_inline]] DetectorSample step() noexcept
    {
        const DetectorSample s { peaks[next], dense[next] };
        ++next;
        return s;
    }
};

// The detector's smoothing stepped here, one sample at a time. A value, so a pass can hold
// it in registers.
struct DetectorSteps
{
    DetectorRamp ramp;

    [[gnu::always_inline]] DetectorSample step() noexcept
    {
        ramp.peak = ramp.peak * ramp.peakPole + ramp.peakStep;
        ramp.rms = ramp.rms * ramp.rmsPole + ramp.rmsStep;
        return { ramp.peak, ramp.rms > 0.5 * ramp.peak };
    }
};

// Each stage runs over a stretch of up to `stretch` samples in two passes: the levels and
// static curves (independent per sample), then the detector recursion (serial) together with
// the gains (independent per sample), so the processor can overlap the logarithms and
// exponentials of neighbouring samples. Every sample still sees the same operations in the same
// order as a call on that sample alone. The chain's rows (ChainSettings.h) and the mono flag
// are known at compile time.
struct CCompressKernels
{
    static constexpr int stretch = 64;

    // The band split runs the first two sections of each channel's filter bank, unrolled below.
    static_assert (highPassSections == 2 && highPassSections <= CCompress::filterSections);

    [[gnu::always_inline]] static double slowAttackCoef (CCompress& e, int s, double attackMs,
                                                         double sampleRate) noexcept
    {
        if (! (sameBits (e.slowAttackMs[s], attackMs) && sameBits (e.slowSampleRate[s], sampleRate)))
        {
            e.slowAttackMs[s] = attackMs;
            e.slowSampleRate[s] = sampleRate;
            e.slowAttackCoef[s] = timeCoef (2.0 * attackMs, sampleRate);
        }
        return e.slowAttackCoef[s];
    }

    // The previous gain-computer output of a channel as the slow-attack test reads it. Below
    // the knee the output equals the level, which the fast path leaves uncomputed (stand-in);
    // it is worked out here, only when a knee sample needs the comparison.
    [[gnu::always_inline]] static double priorOutput (double y, double input) noexcept
    {
        return y == belowKneeStandIn ? flush (levelDb (input)) : y;
    }

    [[gnu::always_inline]] static double previousOutput (CCompress& e, int c, int s) noexcept
    {
        if (e.gcPrevDue[c][s])
        {
            e.gcPrev[c][s] = priorOutput (belowKneeStandIn, e.gcPrevInput[c][s]);
            e.gcPrevDue[c][s] = false;
        }
        return e.gcPrev[c][s];
    }

    [[gnu::always_inline]] static double loadOutput (const CCompress& e, int c, int s) noexcept
    {
        return e.gcPrevDue[c][s] ? belowKneeStandIn : e.gcPrev[c][s];
    }

    [[gnu::always_inline]] static void storeOutput (CCompress& e, int c, int s, double y, double input) noexcept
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

    // Level and static curve of one channel. Below kneeFloor (a level under the knee, or 0
    // for none) the curve is the identity, so the reduction is exactly 0 whatever the level:
    // the logarithm is skipped and the previous output is kept as its input.
    [[gnu::always_inline]] static CompressorCurve levelCurve (double i, double T, double W, double S, double ratio,
                                                              double kneeFloor, double& d) noexcept
    {
        if (std::fabs (i) < kneeFloor)
        {
            d = belowKneeStandIn;
            return { belowKneeStandIn, false };
        }
        d = flush (levelDb (i));
        return compressorCurve (d, T, W, S, ratio);
    }

    // The two-stage gain-reduction detector of a stage for both channels, held in locals while
    // a stretch runs: a release-held peak, then an attack smoother. Linked stereo: both channels
    // see the same reduction, so the second channel's state is worked out only when it differs.
    struct LinkedDetector
    {
        double peak0, smooth0, peak1, smooth1;

        template <bool Mono>
        [[gnu::always_inline]] void step (double gk, double attack, double release, double& m0, double& m1) noexcept
        {
            const bool sameState = ! Mono && peak1 == peak0 && smooth1 == smooth0;

            const double p0 = std::max (gk, release * peak0 + (1.0 - release) * gk);
            m0 = flush (attack * smooth0 + (1.0 - attack) * p0);
            m1 = m0;

            if (! Mono)
            {
                double p1 = p0;
                if (! sameState)
                {
                    p1 = std::max (gk, release * peak1 + (1.0 - release) * gk);
                    m1 = flush (attack * smooth1 + (1.0 - attack) * p1);
                }
                smooth1 = m1;
                peak1 = flush (p1);
            }

            smooth0 = m0;
            peak0 = flush (p0);
        }

        // In mono the second channel's state is cleared.
        template <bool Mono>
        [[gnu::always_inline]] void storeTo (double& p0, double& s0, double& p1, double& s1) const noexcept
        {
            p0 = peak0;
            s0 = smooth0;
            p1 = Mono ? 0.0 : peak1;
            s1 = Mono ? 0.0 : smooth1;
        }
    };

    struct CompressorSettings
    {
        StageCoefs coefs;
        double T, W, S;     // threshold, knee width, 1 / ratio - 1
        bool limitToUnity;  // a ratio of 1 or more never raises the gain
    };

    [[gnu::always_inline]] static CompressorSettings compressorSettings (CCompress& e, const CompressorRow& row,
                                                                         double sampleRate) noexcept
    {
        const int s = row.slot;
        const StageCoefs coefs = cachedCoefs (e.cmpSampleRate[s], e.cmpAttackMs[s], e.cmpAttackCoef[s],
                                              e.cmpReleaseMs[s], e.cmpReleaseCoef[s], row.attackMs, row.releaseMs,
                                              sampleRate);
        return { coefs, flush (row.thresholdDb), row.kneeDb + 0.01, 1.0 / row.ratio - 1.0, ! (row.ratio < 1.0) };
    }

    [[gnu::always_inline]] static double compressorGain (double m, bool limitToUnity) noexcept
    {
        const double lin = reductionGain (m);
        return limitToUnity ? std::min (lin, 1.0) : lin;
    }

    // Reduction asked for by one channel. Below -0.105 dB the curve is the
    // identity and the reduction exactly 0, so quiet samples need no logarithm.
    [[gnu::always_inline]] static double limiterReduction (double x, bool withPeak, double peakLevel) noexcept
    {
        if (x == 0.0)
            return 0.0; // -160 dB
        double v = std::fabs (x);
        if (withPeak)
            v = std::max (v, peakLevel);
        if (v < 0.98) // -0.175 dB
            return 0.0;
        const double d = flush (20.0 * std::log10 (v));
        return d - limiterCurve (d);
    }

    // One second-order section in direct form I, held in locals while a stretch runs through
    // it so its recursion never waits on a store and reload.
    struct Section
    {
        double b0, b1, b2, a1, a2;
        double x1, x2, y1, y2;

        [[gnu::always_inline]] static Section load (const CCompress& e, int ch, int k) noexcept
        {
            return { e.fltB0[ch][k], e.fltB1[ch][k], e.fltB2[ch][k], e.fltA1[ch][k], e.fltA2[ch][k],
                     e.fltX1[ch][k], e.fltX2[ch][k], e.fltY1[ch][k], e.fltY2[ch][k] };
        }

        [[gnu::always_inline]] void store (CCompress& e, int ch, int k) const noexcept
        {
            e.fltX1[ch][k] = x1;
            e.fltX2[ch][k] = x2;
            e.fltY1[ch][k] = y1;
            e.fltY2[ch][k] = y2;
        }

        [[gnu::always_inline]] double run (double u) noexcept
        {
            const double y = (((b0 * u + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
            const double out = flush (y);
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = out;
            return out;
        }
    };

    // Soft-knee compressor of a row over n samples, stereo linked; kneeFloor as for levelCurve.
    template <bool Mono>
    [[gnu::always_inline]] static void compress (CCompress& e, const CompressorRow& row, double kneeFloor,
                                                 const double* in0, const double* in1, double* out0, double* out1,
                                                 int n, double sampleRate, double inputGain) noexcept
    {
        // Once per stretch: the cache would see the same arguments for every sample, and after
        // the first call it changes nothing.
        const int s = row.slot;
        const CompressorSettings set = compressorSettings (e, row, sampleRate);
        const StageCoefs coefs = set.coefs;
        const double T = set.T, W = set.W, S = set.S, ratio = row.ratio;

        double i0[stretch], i1[stretch], g[stretch], coef[stretch];

        // The slow-attack test of a sample compares its curve output with the previous
        // sample's, so it is settled here with the levels and leaves the recursion below
        // nothing to wait for but its own state.
        const double slowCoef = slowAttackCoef (e, s, row.attackMs, sampleRate);
        double prevY0 = loadOutput (e, 0, s), prevI0 = e.gcPrevInput[0][s];
        double prevY1 = loadOutput (e, 1, s), prevI1 = e.gcPrevInput[1][s];

        for (int k = 0; k < n; ++k)
        {
            i0[k] = in0[k] * inputGain;
            double d0;
            const CompressorCurve k0 = levelCurve (i0[k], T, W, S, ratio, kneeFloor, d0);
            double gk = d0 - k0.y;
            bool slowAttack = k0.nearThreshold && k0.y >= priorOutput (prevY0, prevI0);
            prevY0 = k0.y;
            prevI0 = i0[k];

            if (! Mono)
            {
                i1[k] = in1[k] * inputGain;
                double d1 = d0;
                CompressorCurve k1 = k0;
                if (std::fabs (i1[k]) != std::fabs (i0[k]))
                    k1 = levelCurve (i1[k], T, W, S, ratio, kneeFloor, d1);
                gk = maxIgnoringNaN (gk, d1 - k1.y); // linked
                slowAttack = slowAttack || (k1.nearThreshold && k1.y >= priorOutput (prevY1, prevI1));
                prevY1 = k1.y;
                prevI1 = i1[k];
            }

            g[k] = gk;
            coef[k] = slowAttack ? slowCoef : coefs.attack;
        }

        if (n > 0)
        {
            storeOutput (e, 0, s, prevY0, prevI0);
            if (! Mono)
                storeOutput (e, 1, s, prevY1, prevI1);
        }

        // The detector recursion is serial; each sample's gain is not, so it is worked out in
        // the same loop, where the exponential overlaps the next steps of the recursion. The
        // detector state stays in registers.
        LinkedDetector det { e.grPeak[0][s], e.grSmooth[0][s], e.grPeak[1][s], e.grSmooth[1][s] };

        for (int k = 0; k < n; ++k)
        {
            double m0, m1;
            det.step<Mono> (g[k], coef[k], coefs.release, m0, m1);

            const double lin0 = compressorGain (m0, set.limitToUnity);
            out0[k] = i0[k] * lin0;
            if (! Mono)
                out1[k] = i1[k] * (m1 != m0 ? compressorGain (m1, set.limitToUnity) : lin0);
        }

        det.storeTo<Mono> (e.grPeak[0][s], e.grSmooth[0][s], e.grPeak[1][s], e.grSmooth[1][s]);
    }

    // The shared limiter detector with a row's times over n samples. With UseBlockPeak the
    // block detector is stepped once per sample and its peak counts for samples it flags dense;
    // without, the detector is not touched.
    template <bool Mono, bool UseBlockPeak, typename Detector>
    [[gnu::always_inline]] static void limit (CCompress& e, const LimiterRow& row, const double* in0, const double* in1,
                                              double* out0, double* out1, int n, double sampleRate,
                                              Detector& detector) noexcept
    {
        const int slot = row.slot;
        const StageCoefs coefs = cachedCoefs (e.limSampleRate[slot], e.limAttackMs[slot], e.limAttackCoef[slot],
                                              e.limReleaseMs[slot], e.limReleaseCoef[slot], row.attackMs,
                                              row.releaseMs, sampleRate);
        double x0[stretch], x1[stretch], g[stretch];
        Detector blockDetector = detector; // a local: no store can alias it

        for (int k = 0; k < n; ++k)
        {
            bool withPeak = false;
            double peakLevel = 0.0;
            if (UseBlockPeak)
            {
                const DetectorSample now = blockDetector.step();
                withPeak = now.dense;
                peakLevel = now.peak;
            }
            x0[k] = flush (in0[k]);
            double gk = limiterReduction (x0[k], withPeak, peakLevel);

            if (! Mono)
            {
                x1[k] = flush (in1[k]);
                const double a0 = std::fabs (x0[k]), a1 = std::fabs (x1[k]);
                const bool sameLevel = x0[k] != 0.0 && x1[k] != 0.0
                                       && (a1 == a0 || (withPeak && a0 <= peakLevel && a1 <= peakLevel));
                if (! sameLevel)
                    gk = maxIgnoringNaN (gk, limiterReduction (x1[k], withPeak, peakLevel));
            }

            g[k] = gk;
        }

        if (UseBlockPeak)
            detector = blockDetector;

        // Recursion and gains in one loop, as in compress.
        LinkedDetector det { e.limGrPeak[0], e.limGrSmooth[0], e.limGrPeak[1], e.limGrSmooth[1] };

        for (int k = 0; k < n; ++k)
        {
            double m0, m1;
            det.step<Mono> (g[k], coefs.attack, coefs.release, m0, m1);

            const double gain0 = reductionGain (m0);
            out0[k] = x0[k] * gain0;
            if (! Mono)
                out1[k] = x1[k] * (m1 != m0 ? reductionGain (m1) : gain0);
        }

        det.storeTo<Mono> (e.limGrPeak[0], e.limGrSmooth[0], e.limGrPeak[1], e.limGrSmooth[1]);
    }

    [[gnu::always_inline]] static double inputGainOf (StageInput input, double driveGain, double safeGain) noexcept
    {
        return input == StageInput::drive ? driveGain : input == StageInput::safe ? safeGain : 1.0;
    }

    // One of the chain's fixed compressor rows: its settings and knee floor are known at
    // compile time.
    template <bool Mono, const CompressorRow& Row>
    [[gnu::always_inline]] static void compressRow (CCompress& e, const double* in0, const double* in1, double* out0,
                                                    double* out1, int n, double sampleRate, double driveGain,
                                                    double safeGain) noexcept
    {
        constexpr double rowKneeFloor = kneeFloor (Row.thresholdDb, Row.kneeDb);
        compress<Mono> (e, Row, rowKneeFloor, in0, in1, out0, out1, n, sampleRate,
                        inputGainOf (Row.input, driveGain, safeGain));
    }

    // The block detector is stepped once per sample, inside a pass with work to overlap it.
    template <bool Mono, typename Detector>
    static void stretchOfSamples (CCompress& e, double* left, double* right, int n, Detector& detector,
                                  double sampleRate, double driveGain, double safeGain, bool turbo, bool safe,
                                  bool monitor) noexcept
    {
        double x0[stretch], x1[stretch], a0[stretch], a1[stretch], b0[stretch], b1[stretch];

        for (int k = 0; k < n; ++k)
        {
            x0[k] = guardInput (left[k]);
            x1[k] = Mono ? 0.0 : guardInput (right[k]);
        }

        if (turbo)
        {
            // a: the driven signal, b: its 50 Hz high band.
            if (safe)
                compressRow<Mono, chain::turboLevelling> (e, x0, x1, a0, a1, n, sampleRate, driveGain, safeGain);
            else
                for (int k = 0; k < n; ++k)
                {
                    a0[k] = x0[k] * driveGain;
                    a1[k] = x1[k] * driveGain;
                }

            Detector blockDetector = detector;
            Section l0 = Section::load (e, 0, 0), l1 = Section::load (e, 0, 1);
            Section r0 = Section::load (e, 1, 0), r1 = Section::load (e, 1, 1);
            for (int k = 0; k < n; ++k)
            {
                blockDetector.step(); // the output limiter does not read it
                b0[k] = l1.run (l0.run (flush (a0[k])));
                if (! Mono)
                    b1[k] = r1.run (r0.run (flush (a1[k])));
            }
            detector = blockDetector;
            l0.store (e, 0, 0);
            l1.store (e, 0, 1);
            if (! Mono)
            {
                r0.store (e, 1, 0);
                r1.store (e, 1, 1);
            }

            // x: the low band, compressed in place.
            for (int k = 0; k < n; ++k)
            {
                x0[k] = a0[k] - b0[k];
                if (! Mono)
                    x1[k] = a1[k] - b1[k];
            }
            compressRow<Mono, chain::turboLowBand> (e, x0, x1, x0, x1, n, sampleRate, driveGain, safeGain);

            for (int k = 0; k < n; ++k)
            {
                a0[k] = saturate (x0[k] + b0[k]);
                if (! Mono)
                    a1[k] = saturate (x1[k] + b1[k]);
                if (safe)
                {
                    a0[k] = a0[k] * chain::turboSafeTrim;
                    if (! Mono)
                        a1[k] = a1[k] * chain::turboSafeTrim;
                }
            }

            compressRow<Mono, chain::turboOutput> (e, a0, a1, b0, b1, n, sampleRate, driveGain, safeGain);
            limit<Mono, false> (e, outputLimiter, b0, b1, x0, x1, n, sampleRate, detector);
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                a0[k] = x0[k] * driveGain;
                a1[k] = x1[k] * driveGain;
            }

            if (safe)
            {
                limit<Mono, true> (e, chain::safeLimiter, a0, a1, b0, b1, n, sampleRate, detector);
                compressRow<Mono, chain::safeCompressor> (e, b0, b1, x0, x1, n, sampleRate, driveGain, safeGain);
            }
            else
            {
                limit<Mono, true> (e, chain::normalLimiter, a0, a1, b0, b1, n, sampleRate, detector);
                compressRow<Mono, chain::normalFirst> (e, b0, b1, a0, a1, n, sampleRate, driveGain, safeGain);
                compressRow<Mono, chain::normalSecond> (e, a0, a1, x0, x1, n, sampleRate, driveGain, safeGain);
            }
        }

        for (int k = 0; k < n; ++k)
        {
            double out0 = x0[k];
            if (monitor)
                out0 = out0 / driveGain;
            left[k] = out0;

            if (! Mono)
            {
                double out1 = x1[k];
                if (monitor)
                    out1 = out1 / driveGain;
                right[k] = out1;
            }
        }
    }
};

} // namespace velmor
