#include "engine/CCompress.h"

#include "engine/DspMath.h"
#include "engine/StageCurves.h"

#include <algorithm>
#include <cstring>

using namespace velmor;

namespace
{

struct StageCoefs
{
    double attack;
    double release;
};

// Per-slot coefficient cache: exact comparison of the times and of the sample
// rate seen by the slot's previous call; one rate entry serves both coefficients.
inline StageCoefs cachedCoefs (double& slotRate, double& cachedAttackMs, double& cachedAttackCoef,
                               double& cachedReleaseMs, double& cachedReleaseCoef,
                               double attackMs, double releaseMs, double sampleRate) noexcept
{
    const double prevRate = slotRate;
    slotRate = sampleRate;

    const double aC = (cachedAttackMs == attackMs && prevRate == sampleRate) ? cachedAttackCoef
                                                                              : timeCoef (attackMs, sampleRate);
    cachedAttackMs = attackMs;
    cachedAttackCoef = aC;

    const double rC = (cachedReleaseMs == releaseMs && prevRate == sampleRate) ? cachedReleaseCoef
                                                                                : timeCoef (releaseMs, sampleRate);
    cachedReleaseMs = releaseMs;
    cachedReleaseCoef = rC;

    return { aC, rC };
}

inline bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

} // namespace

double CCompress::slowAttackCoefFor (int stage, double attackMs, double sampleRate) noexcept
{
    if (! (sameBits (slowAttackMs[stage], attackMs) && sameBits (slowSampleRate[stage], sampleRate)))
    {
        slowAttackMs[stage] = attackMs;
        slowSampleRate[stage] = sampleRate;
        slowAttackCoef[stage] = timeCoef (2.0 * attackMs, sampleRate);
    }

    return slowAttackCoef[stage];
}

void CCompress::Compress (int stage, double in0, double in1, double* out0, double* out1, double sampleRate,
                          double inputGain, double thresholdDb, double ratio, double attackMs, double releaseMs,
                          double kneeDb, bool mono) noexcept
{
    const int s = stage;
    const StageCoefs coefs = cachedCoefs (cmpSampleRate[s], cmpAttackMs[s], cmpAttackCoef[s],
                                          cmpReleaseMs[s], cmpReleaseCoef[s], attackMs, releaseMs, sampleRate);
    const int numCh = mono ? 1 : 2;

    const double in[2] = { in0 * inputGain, mono ? 0.0 : in1 * inputGain };

    const double T = flush (thresholdDb);
    const double W = kneeDb + 0.01;
    const double S = 1.0 / ratio - 1.0;

    double d[2] {}, y[2] {}, g[2] {};
    bool slowAttack = false;

    for (int c = 0; c < numCh; ++c)
    {
        // Equal magnitudes give equal levels; skip the second logarithm.
        d[c] = (c == 1 && std::fabs (in[1]) == std::fabs (in[0])) ? d[0] : flush (levelDb (in[c]));

        const CompressorCurve curve = compressorCurve (d[c], T, W, S, ratio);
        y[c] = curve.y;

        if (curve.nearThreshold && y[c] >= gcPrev[c][s])
            slowAttack = true;

        g[c] = d[c] - y[c];
    }

    const double a = slowAttack ? slowAttackCoefFor (s, attackMs, sampleRate) : coefs.attack;
    const double rC = coefs.release;

    if (! mono)
        g[0] = g[1] = std::fmax (g[0], g[1]);

    double m[2] {}, p[2] {};

    for (int c = 0; c < numCh; ++c)
    {
        p[c] = std::max (g[c], rC * grPeak[c][s] + (1.0 - rC) * g[c]);
        m[c] = flush (a * grSmooth[c][s] + (1.0 - a) * p[c]);
    }

    const bool limitToUnity = ! (ratio < 1.0);
    double lin0 = reductionGain (m[0]);
    if (limitToUnity)
        lin0 = std::min (lin0, 1.0);

    *out0 = in[0] * lin0;

    if (! mono)
    {
        double lin1 = lin0;

        if (m[1] != m[0])
        {
            lin1 = reductionGain (m[1]);
            if (limitToUnity)
                lin1 = std::min (lin1, 1.0);
        }

        *out1 = in[1] * lin1;
    }

    for (int c = 0; c < numCh; ++c)
    {
        grSmooth[c][s] = m[c];
        grPeak[c][s] = flush (p[c]);
        gcPrev[c][s] = y[c];
    }

    if (mono)
    {
        grSmooth[1][s] = 0.0;
        grPeak[1][s] = 0.0;
    }
}

void CCompress::limit (int slot, double in0, double in1, double* out0, double* out1, double sampleRate,
                       double attackMs, double releaseMs, bool useBlockPeak, bool mono) noexcept
{
    const StageCoefs coefs = cachedCoefs (limSampleRate[slot], limAttackMs[slot], limAttackCoef[slot],
                                          limReleaseMs[slot], limReleaseCoef[slot], attackMs, releaseMs, sampleRate);
    const int numCh = mono ? 1 : 2;
    const bool withPeak = useBlockPeak && isDense;

    const double x[2] = { flush (in0), mono ? 0.0 : flush (in1) };
    double v[2] {}, d[2] {}, g[2] {};

    for (int c = 0; c < numCh; ++c)
    {
        if (x[c] == 0.0)
        {
            d[c] = -160.0;
        }
        else
        {
            v[c] = std::fabs (x[c]);
            if (withPeak)
                v[c] = std::max (v[c], peakLevel);

            // Same detected magnitude, same level: skip the second logarithm.
            d[c] = (c == 1 && x[0] != 0.0 && v[1] == v[0]) ? d[0] : flush (20.0 * mathLog10 (v[c]));
        }

        g[c] = d[c] - limiterCurve (d[c]);
    }

    if (! mono)
        g[0] = g[1] = std::fmax (g[0], g[1]);

    const double aC = coefs.attack;
    const double rC = coefs.release;
    double m[2] {}, p[2] {};

    for (int c = 0; c < numCh; ++c)
    {
        p[c] = std::max (g[c], rC * limGrPeak[c] + (1.0 - rC) * g[c]);
        m[c] = flush (aC * limGrSmooth[c] + (1.0 - aC) * p[c]);
    }

    const double gain0 = reductionGain (m[0]);
    *out0 = x[0] * gain0;

    if (! mono)
        *out1 = x[1] * (m[1] == m[0] ? gain0 : reductionGain (m[1]));

    for (int c = 0; c < numCh; ++c)
    {
        limGrSmooth[c] = m[c];
        limGrPeak[c] = flush (p[c]);
    }

    if (mono)
    {
        limGrSmooth[1] = 0.0;
        limGrPeak[1] = 0.0;
    }
}

void CCompress::run_Mlimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                            double releaseMs, bool mono) noexcept
{
    limit (1, in0, in1, out0, out1, sampleRate, 15.0, releaseMs, true, mono);
}

void CCompress::run_OutputLimit (double in0, double in1, double* out0, double* out1, double sampleRate,
                                 bool mono) noexcept
{
    limit (0, in0, in1, out0, out1, sampleRate, 0.001, 0.1, false, mono);
}

double CCompress::biquad (int ch, int k, double u) noexcept
{
    const double y = (((fltB0[ch][k] * u + fltB1[ch][k] * fltX1[ch][k]) + fltB2[ch][k] * fltX2[ch][k])
                      - fltA1[ch][k] * fltY1[ch][k])
                     - fltA2[ch][k] * fltY2[ch][k];
    const double out = flush (y);

    fltX2[ch][k] = fltX1[ch][k];
    fltX1[ch][k] = u;
    fltY2[ch][k] = fltY1[ch][k];
    fltY1[ch][k] = out;

    return out;
}

void CCompress::DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                           double driveGain, double safeGain, bool mono, bool turbo, bool safe, bool monitor) noexcept
{
    const int numCh = mono ? 1 : 2;
    const double x[2] = { guardInput (inL), guardInput (inR) };
    double out[2] {};

    if (turbo)
    {
        double v[2] {};

        if (safe)
            Compress (0, x[0], x[1], &v[0], &v[1], sampleRate, driveGain, 1.5, 100.0, 0.01, 3500.0, 1.0, mono);
        else
            for (int c = 0; c < numCh; ++c)
                v[c] = x[c] * driveGain;

        // 50 Hz fourth-order high band; the low band is its exact complement.
        double h[2] {}, low[2] {};

        for (int c = 0; c < numCh; ++c)
        {
            h[c] = biquad (c, 1, biquad (c, 0, flush (v[c])));
            low[c] = v[c] - h[c];
        }

        double lowC[2] {};
        Compress (1, low[0], low[1], &lowC[0], &lowC[1], sampleRate, 1.0, -0.1, 3.0, 5.0, 15.0, 1.0, mono);

        double sat[2] {};

        for (int c = 0; c < numCh; ++c)
        {
            sat[c] = saturate (lowC[c] + h[c]);
            if (safe)
                sat[c] = sat[c] * 0.7;
        }

        double c2[2] {};
        Compress (2, sat[0], sat[1], &c2[0], &c2[1], sampleRate, 1.0, -0.3, 20.0, 0.01, 0.1, 1.0, mono);
        run_OutputLimit (c2[0], c2[1], &out[0], &out[1], sampleRate, mono);
    }
    else if (safe)
    {
        double m[2] {};
        run_Mlimit (x[0] * driveGain, x[1] * driveGain, &m[0], &m[1], sampleRate, 3500.0, mono);
        Compress (0, m[0], m[1], &out[0], &out[1], sampleRate, safeGain, -0.15, 100.0, 0.001, 3.3, 1.0, mono);
    }
    else
    {
        double m[2] {}, c[2] {};
        run_Mlimit (x[0] * driveGain, x[1] * driveGain, &m[0], &m[1], sampleRate, 0.2, mono);
        Compress (0, m[0], m[1], &c[0], &c[1], sampleRate, 1.0, -0.15, 100.0, 0.1, 0.1, 0.5, mono);
        Compress (1, c[0], c[1], &out[0], &out[1], sampleRate, 1.0, -0.15, 49.5, 0.001, 0.1, 0.5, mono);
    }

    if (monitor)
    {
        out[0] = out[0] / driveGain;
        out[1] = out[1] / driveGain;
    }

    *outL = out[0];
    if (! mono)
        *outR = out[1];
}

void CCompress::Reset() noexcept
{
    const double keptPeak = peakLevel;
    const bool keptDense = isDense;
    *this = CCompress();
    peakLevel = keptPeak;
    isDense = keptDense;
}
