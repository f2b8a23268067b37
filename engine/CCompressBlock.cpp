// The block entry point. Each stage runs over a stretch of up to `stretch` samples in three
// passes: the levels and static curves (independent per sample), the detector recursion
// (serial, cheap), then the gains (independent per sample). Every sample sees exactly the
// arithmetic of DoProcess, in the same order within its own computation.

#include "engine/CCompress.h"

#include "engine/CCompressKernels.h"

namespace
{
// Sizes every stack array in the kernels below, so no caller may pass a stretch longer than this.
constexpr int stretch = 64;
}

// Stage bodies that take their settings as plain arguments and reuse the CCompressKernels helpers
// through K.
struct CCompressBlockKernels
{
    using K = CCompressKernels;

    template <bool Mono>
    static VELMOR_ALWAYS_INLINE void compress (CCompress& e, int s, const double* in0, const double* in1, double* out0,
                                               double* out1, int n, double sampleRate, double inputGain,
                                               double thresholdDb, double ratio, double attackMs, double releaseMs,
                                               double kneeDb, double kneeFloor) noexcept
    {
        // DoProcess makes this call for every sample with the same arguments; after the first
        // it changes nothing.
        const K::CompressorSettings set = K::compressorSettings (e, s, sampleRate, thresholdDb, ratio, attackMs,
                                                                 releaseMs, kneeDb);
        const StageCoefs coefs = set.coefs;
        // T is the threshold, W the knee width and S is 1 / ratio - 1; e.g. ratio 3 gives S =
        // -2/3.
        const double T = set.T, W = set.W, S = set.S;

        // Buffers for the three passes: scaled inputs, curve outputs, linked reductions, smoothed
        // reductions and near-threshold flags.
        double i0[stretch], i1[stretch], y0[stretch], y1[stretch], g[stretch], m0[stretch], m1[stretch];
        bool near0[stretch], near1[stretch];

        // Pass one: input gain, level and static curve; no sample here depends on another.
        for (int k = 0; k < n; ++k)
        {
            i0[k] = in0[k] * inputGain;
            double d0;
            const CompressorCurve k0 = K::levelCurve<true> (i0[k], T, W, S, ratio, kneeFloor, d0);
            y0[k] = k0.y;
            near0[k] = k0.nearThreshold;
            double gk = d0 - k0.y;

            if (! Mono)
            {
                i1[k] = in1[k] * inputGain;
                double d1 = d0;
                CompressorCurve k1 = k0;
                // Equal magnitudes reuse the first channel's curve and skip a second evaluation.
                if (std::fabs (i1[k]) != std::fabs (i0[k]))
                    k1 = K::levelCurve<true> (i1[k], T, W, S, ratio, kneeFloor, d1);
                y1[k] = k1.y;
                near1[k] = k1.nearThreshold;
                // Linked stereo: the larger reduction drives both channels, and a NaN on one side
                // yields the other side's value.
                gk = maxIgnoringNaN (gk, d1 - k1.y); // linked
            }

            g[k] = gk;
        }

        const double rC = coefs.release;

        for (int k = 0; k < n; ++k)
        {
            // Pass two must run in sample order: slow attack needs the previous sample's curve
            // output, which storeOutput below records and previousOutput may resolve from a
            // deferred input.
            bool slowAttack = near0[k] && y0[k] >= K::previousOutput (e, 0, s);
            if (! Mono)
                slowAttack = slowAttack || (near1[k] && y1[k] >= K::previousOutput (e, 1, s));

            // The memoised slow coefficient is the attack time doubled.
            const double a = slowAttack ? K::slowAttackCoef (e, s, attackMs, sampleRate) : coefs.attack;
            const double gk = g[k];
            // Equal detector state in both channels would give identical numbers, so the second
            // channel copies the first.
            const bool sameState = ! Mono && e.grPeak[1][s] == e.grPeak[0][s] && e.grSmooth[1][s] == e.grSmooth[0][s];

            // The peak hold jumps up to gk at once and otherwise decays toward it; e.g. rC 0.9,
            // stored peak 6 and gk 0 give max(0, 5.4) = 5.4.
            const double p0 = std::max (gk, rC * e.grPeak[0][s] + (1.0 - rC) * gk);
            m0[k] = flush (a * e.grSmooth[0][s] + (1.0 - a) * p0);

            if (! Mono)
            {
                double p1 = p0;
                m1[k] = m0[k];
                if (! sameState)
                {
                    p1 = std::max (gk, rC * e.grPeak[1][s] + (1.0 - rC) * gk);
                    m1[k] = flush (a * e.grSmooth[1][s] + (1.0 - a) * p1);
                }
                e.grSmooth[1][s] = m1[k];
                e.grPeak[1][s] = flush (p1);
            }

            e.grSmooth[0][s] = m0[k];
            e.grPeak[0][s] = flush (p0);
            K::storeOutput (e, 0, s, y0[k], i0[k]);
            if (! Mono)
                K::storeOutput (e, 1, s, y1[k], i1[k]);
        }

        // Mono zeroes the unused channel's detector, as LinkedDetector::storeTo does, so a later
        // stereo call starts that channel from 0.
        if (Mono)
        {
            e.grSmooth[1][s] = 0.0;
            e.grPeak[1][s] = 0.0;
        }

        // Pass three: linear gains per sample; the second channel reuses the first gain whenever
        // the smoothed reductions match.
        for (int k = 0; k < n; ++k)
        {
            const double lin0 = K::compressorGain (m0[k], set.limitToUnity);
            out0[k] = i0[k] * lin0;

            if (! Mono)
                out1[k] = i1[k] * (m1[k] != m0[k] ? K::compressorGain (m1[k], set.limitToUnity) : lin0);
        }
    }

    template <bool Mono>
    static VELMOR_ALWAYS_INLINE void limit (CCompress& e, int slot, const double* in0, const double* in1, double* out0,
                                            double* out1, int n, double sampleRate, double attackMs, double releaseMs,
                                            bool useBlockPeak, const double* peakLevels, const bool* denseFlags) noexcept
    {
        // The coefficient cache is per slot: slot 0 serves the turbo output limiter and slot 1 the
        // input limiter of the other chain.
        const StageCoefs coefs = cachedCoefs (e.limSampleRate[slot], e.limAttackMs[slot], e.limAttackCoef[slot],
                                              e.limReleaseMs[slot], e.limReleaseCoef[slot], attackMs, releaseMs,
                                              sampleRate);
        double x0[stretch], x1[stretch], g[stretch], m0[stretch], m1[stretch];

        for (int k = 0; k < n; ++k)
        {
            // The block peak counts only when the caller asks for it and the driver flagged this
            // sample dense.
            const bool withPeak = useBlockPeak && denseFlags[k];
            const double peakLevel = peakLevels[k];
            x0[k] = flush (in0[k]);
            double gk = K::limiterReduction (x0[k], withPeak, peakLevel);

            if (! Mono)
            {
                x1[k] = flush (in1[k]);
                const double a0 = std::fabs (x0[k]), a1 = std::fabs (x1[k]);
                // The second reduction is skipped only when it cannot differ: equal nonzero
                // magnitudes, or both under a dense peak that then sets the level. A zero sample
                // always goes its own way, since limiterReduction returns 0 for it before the peak
                // is considered.
                const bool sameLevel = x0[k] != 0.0 && x1[k] != 0.0
                                       && (a1 == a0 || (withPeak && a0 <= peakLevel && a1 <= peakLevel));
                if (! sameLevel)
                    gk = maxIgnoringNaN (gk, K::limiterReduction (x1[k], withPeak, peakLevel));
            }

            g[k] = gk;
        }

        const double aC = coefs.attack;
        const double rC = coefs.release;

        for (int k = 0; k < n; ++k)
        {
            const double gk = g[k];
            const bool sameState = ! Mono && e.limGrPeak[1] == e.limGrPeak[0] && e.limGrSmooth[1] == e.limGrSmooth[0];

            const double p0 = std::max (gk, rC * e.limGrPeak[0] + (1.0 - rC) * gk);
            m0[k] = flush (aC * e.limGrSmooth[0] + (1.0 - aC) * p0);

            if (! Mono)
            {
                double p1 = p0;
                m1[k] = m0[k];
                if (! sameState)
                {
                    p1 = std::max (gk, rC * e.limGrPeak[1] + (1.0 - rC) * gk);
                    m1[k] = flush (aC * e.limGrSmooth[1] + (1.0 - aC) * p1);
                }
                e.limGrSmooth[1] = m1[k];
                e.limGrPeak[1] = flush (p1);
            }

            e.limGrSmooth[0] = m0[k];
            e.limGrPeak[0] = flush (p0);
        }

        if (Mono)
        {
            e.limGrSmooth[1] = 0.0;
            e.limGrPeak[1] = 0.0;
        }

        for (int k = 0; k < n; ++k)
        {
            // Unlike compressorGain, the limiter puts no unity cap on the gain.
            const double gain0 = reductionGain (m0[k]);
            out0[k] = x0[k] * gain0;

            if (! Mono)
                out1[k] = x1[k] * (m1[k] != m0[k] ? reductionGain (m1[k]) : gain0);
        }
    }

    template <bool Mono>
    static void stretchOfSamples (CCompress& e, double* left, double* right, int n, const double* peakLevels,
                                  const bool* denseFlags, double sampleRate, double driveGain, double safeGain,
                                  bool turbo, bool safe, bool monitor) noexcept
    {
        // Work buffers are reused across stages: x holds the guarded input and finally the chain
        // output, while a and b alternate as stage inputs and outputs.
        double x0[stretch], x1[stretch], a0[stretch], a1[stretch], b0[stretch], b1[stretch];

        for (int k = 0; k < n; ++k)
        {
            x0[k] = guardInput (left[k]);
            x1[k] = Mono ? 0.0 : guardInput (right[k]);
        }

        // Turbo chain: optional levelling, a 50 Hz split, compression of the low band only,
        // recombination through saturate, then an output compressor and the output limiter.
        if (turbo)
        {
            // a: the driven signal, b: its 50 Hz high band.
            if (safe)
                compress<Mono> (e, 0, x0, x1, a0, a1, n, sampleRate, driveGain, 1.5, 100.0, 0.01, 3500.0, 1.0,
                                kneeFloorT0);
            else
                for (int k = 0; k < n; ++k)
                {
                    a0[k] = x0[k] * driveGain;
                    a1[k] = x1[k] * driveGain;
                }

            for (int k = 0; k < n; ++k)
            {
                // Sections 0 and 1 of each channel's bank, in cascade.
                b0[k] = K::biquad (e, 0, 1, K::biquad (e, 0, 0, flush (a0[k])));
                if (! Mono)
                    b1[k] = K::biquad (e, 1, 1, K::biquad (e, 1, 0, flush (a1[k])));
            }

            // x: the low band, compressed in place.
            for (int k = 0; k < n; ++k)
            {
                // The low band is the driven signal minus its high band, so adding the high band
                // back reconstructs the driven signal apart from the low band's compression.
                x0[k] = a0[k] - b0[k];
                if (! Mono)
                    x1[k] = a1[k] - b1[k];
            }
            compress<Mono> (e, 1, x0, x1, x0, x1, n, sampleRate, 1.0, -0.1, 3.0, 5.0, 15.0, 1.0, kneeFloorT1);

            for (int k = 0; k < n; ++k)
            {
                a0[k] = saturate (x0[k] + b0[k]);
                if (! Mono)
                    a1[k] = saturate (x1[k] + b1[k]);
                // Safe turbo trims by 0.7 after saturation and before the output compressor.
                if (safe)
                {
                    a0[k] = a0[k] * 0.7;
                    if (! Mono)
                        a1[k] = a1[k] * 0.7;
                }
            }

            compress<Mono> (e, 2, a0, a1, b0, b1, n, sampleRate, 1.0, -0.3, 20.0, 0.01, 0.1, 1.0, kneeFloorT2);
            // useBlockPeak is false here, so the detector arrays are passed but never read.
            limit<Mono> (e, 0, b0, b1, x0, x1, n, sampleRate, 0.001, 0.1, false, peakLevels, denseFlags);
        }
        else
        {
            // The other chain runs the input limiter (slot 1) with the block peak, then one safe
            // compressor fed safeGain, or two compressors in series.
            for (int k = 0; k < n; ++k)
            {
                a0[k] = x0[k] * driveGain;
                a1[k] = x1[k] * driveGain;
            }

            if (safe)
            {
                limit<Mono> (e, 1, a0, a1, b0, b1, n, sampleRate, 15.0, 3500.0, true, peakLevels, denseFlags);
                compress<Mono> (e, 0, b0, b1, x0, x1, n, sampleRate, safeGain, -0.15, 100.0, 0.001, 3.3, 1.0,
                                kneeFloorS0);
            }
            else
            {
                // Outside safe mode the input limiter's release is 0.2 ms rather than 3500 ms.
                limit<Mono> (e, 1, a0, a1, b0, b1, n, sampleRate, 15.0, 0.2, true, peakLevels, denseFlags);
                compress<Mono> (e, 0, b0, b1, a0, a1, n, sampleRate, 1.0, -0.15, 100.0, 0.1, 0.1, 0.5, kneeFloorN);
                compress<Mono> (e, 1, a0, a1, x0, x1, n, sampleRate, 1.0, -0.15, 49.5, 0.001, 0.1, 0.5, kneeFloorN);
            }
        }

        for (int k = 0; k < n; ++k)
        {
            double out0 = x0[k];
            // Monitor divides the drive back out; e.g. drive 4 and output 0.8 give 0.2.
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

void CCompress::ProcessBlock (double* left, double* right, int n, const double* peakLevels, const bool* denseFlags,
                              double sampleRate, double driveGain, double safeGain, bool mono, bool turbo, bool safe,
                              bool monitor) noexcept
{
    if (n <= 0)
        return;

    // Each stretch gets detector pointers offset by start, so sample k of a stretch reads entry
    // start + k.
    for (int start = 0; start < n; start += stretch)
    {
        const int len = std::min (stretch, n - start);
        if (mono)
            CCompressBlockKernels::stretchOfSamples<true> (*this, left + start, left + start, len, peakLevels + start,
                                                           denseFlags + start, sampleRate, driveGain, safeGain, turbo,
                                                           safe, monitor);
        else
            CCompressBlockKernels::stretchOfSamples<false> (*this, left + start, right + start, len,
                                                            peakLevels + start, denseFlags + start, sampleRate,
                                                            driveGain, safeGain, turbo, safe, monitor);
    }

    // Leaves the driver's fields at the last pair's values, as n DoProcess calls would.
    peakLevel = peakLevels[n - 1];
    isDense = denseFlags[n - 1];
}
