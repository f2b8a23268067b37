/*
 * Recomputes the engine one sample at a time. DoProcess guards the input, then sends it down one
 * of three routes picked by turbo and safe, each a fixed sequence of compress, limit and section
 * calls with its settings written in place. compress and limit update per-channel state indexed by
 * slot, and coefs keeps per-slot time coefficients; slot numbers are shared between routes, so
 * changing route carries that state into a different stage.
 */
#pragma once

// A deliberately naive, line-by-line model of the engine's arithmetic with none of
// the engine's shortcuts (no skipped logarithms or exponentials, no memo of the
// slow-attack coefficient). The engine must match it bit for bit. Its stage settings
// are written out here on purpose, apart from engine/ChainSettings.h, so a changed
// row there shows up as a mismatch.

#include <algorithm>
#include <cmath>

namespace reference
{

// ln 10 rounded to single precision and widened back, the value the engine's L is tested to hold.
constexpr double L = 2.3025851249694824;

inline double flush (double v)
{
    if (std::isnan (v) || std::isinf (v) || std::fabs (v) < 2.2250738585072014e-308)
        return 0.0;
    return v;
}

inline double levelDb (double x) { return x == 0.0 ? -160.0 : 20.0 * std::log10 (std::fabs (x)); }
// E.g. 14 ms at 48 kHz is exp(-1000 / 672000), about 0.998513.
inline double timeCoef (double ms, double fs) { return std::exp (-1000.0 / (fs * ms)); }

struct Engine
{
    // Indexed [channel][slot]; the filter arrays are [channel][section], of which DoProcess uses
    // sections 0 and 1.
    double grSmooth[2][3] {}, grPeak[2][3] {}, gcPrev[2][3] {};
    double limGrSmooth[2] {}, limGrPeak[2] {};
    double fltB0[2][8] {}, fltB1[2][8] {}, fltB2[2][8] {}, fltA1[2][8] {}, fltA2[2][8] {};
    double x1[2][8] {}, x2[2][8] {}, y1[2][8] {}, y2[2][8] {};
    double cAtkMs[3] {}, cRelMs[3] {}, cAtk[3] {}, cRel[3] {}, cRate[3] {};
    double lAtkMs[3] {}, lRelMs[3] {}, lAtk[3] {}, lRel[3] {}, lRate[3] {};
    double peakLevel = 0.0;
    bool isDense = false;

    // Rate is stored first; each coefficient is reused only if its time and the previous rate both
    // match, and attack and release are decided apart. Fresh state has rate 0, so the first call
    // computes both for any nonzero rate.
    static void coefs (double& rate, double& atkMs, double& atk, double& relMs, double& rel,
                       double attackMs, double releaseMs, double fs, double& aC, double& rC)
    {
        const double prevRate = rate;
        rate = fs;
        aC = (atkMs == attackMs && prevRate == fs) ? atk : timeCoef (attackMs, fs);
        atkMs = attackMs;
        atk = aC;
        rC = (relMs == releaseMs && prevRate == fs) ? rel : timeCoef (releaseMs, fs);
        relMs = releaseMs;
        rel = rC;
    }

    void compress (int s, double in0, double in1, double* out0, double* out1, double fs, double inputGain,
                   double thresholdDb, double ratio, double attackMs, double releaseMs, double kneeDb, bool mono)
    {
        double aC, rC;
        coefs (cRate[s], cAtkMs[s], cAtk[s], cRelMs[s], cRel[s], attackMs, releaseMs, fs, aC, rC);
        const int n = mono ? 1 : 2;
        double i[2] = { in0 * inputGain, 0.0 };
        if (! mono)
            i[1] = in1 * inputGain;

        double d[2] {}, y[2] {}, g[2] {};
        bool slow = false;
        // W adds 0.01 dB so a zero knee still has width; S is negative above 1:1 and positive
        // below, where reduction turns into boost.
        const double T = flush (thresholdDb), W = kneeDb + 0.01, S = 1.0 / ratio - 1.0;

        for (int c = 0; c < n; ++c)
        {
            d[c] = flush (levelDb (i[c]));
            const double o = d[c] - T;
            // Regions by o = d - T: below the knee y = d, inside a quadratic, above T + o / ratio.
            // Threshold -0.15, knee 1, input 0 dB: o = 0.15 is inside W = 1.01, t = 0.655, y =
            // -0.99 * 0.429 / 2.02, about -0.2103 dB of output.
            if (2.0 * o < -W)
                y[c] = d[c];
            else if (2.0 * std::fabs (o) <= W)
            {
                const double t = o + W / 2.0;
                y[c] = flush (d[c] + S * t * t / (2.0 * W));
                // Slow attack applies within 0.9 dB of the threshold while the curve output has
                // not fallen since the last sample; either channel sets it for both.
                if (2.0 * std::fabs (o) <= 1.8 && y[c] >= gcPrev[c][s])
                    slow = true;
            }
            else
                y[c] = flush (T + o / ratio);
            g[c] = d[c] - y[c];
        }

        const double a = slow ? timeCoef (2.0 * attackMs, fs) : aC;
        if (! mono)
            g[0] = g[1] = std::fmax (g[0], g[1]);

        for (int c = 0; c < n; ++c)
        {
            // Peak stage: the new reduction or the released old peak, whichever is larger; the
            // smoother then follows it with the attack coefficient.
            const double p = std::max (g[c], rC * grPeak[c][s] + (1.0 - rC) * g[c]);
            const double m = flush (a * grSmooth[c][s] + (1.0 - a) * p);
            double lin = std::exp ((m / -20.0) * L);
            // Gain is capped at unity unless the ratio is below 1; the negated test also caps a
            // NaN ratio.
            if (! (ratio < 1.0))
                lin = std::min (lin, 1.0);
            (c == 0 ? *out0 : *out1) = i[c] * lin;
            grSmooth[c][s] = m;
            grPeak[c][s] = flush (p);
            gcPrev[c][s] = y[c];
        }

        if (mono)
            grSmooth[1][s] = grPeak[1][s] = 0.0;
    }

    void limit (int k, double in0, double in1, double* out0, double* out1, double fs, double attackMs,
                double releaseMs, bool useDense, bool mono)
    {
        double aC, rC;
        coefs (lRate[k], lAtkMs[k], lAtk[k], lRelMs[k], lRel[k], attackMs, releaseMs, fs, aC, rC);
        const int n = mono ? 1 : 2;
        const double x[2] = { flush (in0), flush (in1) };
        double d[2] {}, g[2] {};

        for (int c = 0; c < n; ++c)
        {
            if (x[c] == 0.0)
                d[c] = -160.0;
            else
            {
                double v = std::fabs (x[c]);
                // Only calls with useDense raise the level to the block peak, and a zero sample
                // never does.
                if (useDense && isDense)
                    v = std::max (v, peakLevel);
                d[c] = 20.0 * std::log10 (v);
            }
            d[c] = flush (d[c]);
            const double o = d[c] + 0.1;
            // Fixed curve: threshold -0.1 dB, 0.01 dB knee, ratio 100. E.g. 2.0 reads 6.02 dB, y =
            // 6.12 / 100 - 0.1 = -0.039, a reduction of about 6.06 dB.
            const double y = (2.0 * o < -0.01) ? d[c] : flush (o / 100.0 - 0.1);
            g[c] = d[c] - y;
        }

        if (! mono)
            g[0] = g[1] = std::fmax (g[0], g[1]);

        for (int c = 0; c < n; ++c)
        {
            const double p = std::max (g[c], rC * limGrPeak[c] + (1.0 - rC) * g[c]);
            const double m = flush (aC * limGrSmooth[c] + (1.0 - aC) * p);
            (c == 0 ? *out0 : *out1) = x[c] * std::exp ((m / -20.0) * L);
            limGrSmooth[c] = m;
            limGrPeak[c] = flush (p);
        }

        if (mono)
            limGrSmooth[1] = limGrPeak[1] = 0.0;
    }

    double section (int ch, int k, double u)
    {
        const double y = fltB0[ch][k] * u + fltB1[ch][k] * x1[ch][k] + fltB2[ch][k] * x2[ch][k] - fltA1[ch][k] * y1[ch][k]
                         - fltA2[ch][k] * y2[ch][k];
        x2[ch][k] = x1[ch][k];
        x1[ch][k] = u;
        y2[ch][k] = y1[ch][k];
        y1[ch][k] = flush (y);
        return flush (y);
    }

    void DoProcess (double inL, double inR, double* outL, double* outR, double fs, double drive, double safeGain,
                  bool mono, bool turbo, bool safe, bool monitor)
    {
        double x[2] = { flush (inL), flush (inR) };
        for (double& v : x)
            if (std::fabs (v) >= 100000.0)
                v = 0.0;

        const int n = mono ? 1 : 2;
        double out[2] {};

        if (turbo)
        {
            double v[2] {};
            // With Safe on, slot 0 levels the driven input at +1.5 dB before the split; otherwise
            // drive is applied directly.
            if (safe)
                compress (0, x[0], x[1], &v[0], &v[1], fs, drive, 1.5, 100.0, 0.01, 3500.0, 1.0, mono);
            else
                v[0] = x[0] * drive, v[1] = x[1] * drive;

            double h[2] {}, low[2] {};
            for (int c = 0; c < n; ++c)
            {
                // h is the signal through both sections in turn; low is what they removed.
                h[c] = section (c, 1, section (c, 0, flush (v[c])));
                low[c] = v[c] - h[c];
            }

            double cc[2] {};
            compress (1, low[0], low[1], &cc[0], &cc[1], fs, 1.0, -0.1, 3.0, 5.0, 15.0, 1.0, mono);

            double s[2] {};
            for (int c = 0; c < n; ++c)
            {
                s[c] = cc[c] + h[c];
                // Above 0.01 in magnitude this adds |s|^0.2 times s, e.g. 0.5 becomes about 0.5 +
                // 0.87 * 0.5 = 0.935.
                if (std::fabs (s[c]) > 0.01)
                    s[c] = s[c] + (std::pow (std::fabs (s[c]), 1.2) / std::fabs (s[c])) * s[c];
                if (safe)
                    s[c] = s[c] * 0.7;
            }

            double c2[2] {};
            compress (2, s[0], s[1], &c2[0], &c2[1], fs, 1.0, -0.3, 20.0, 0.01, 0.1, 1.0, mono);
            limit (0, c2[0], c2[1], &out[0], &out[1], fs, 0.001, 0.1, false, mono);
        }
        else if (safe)
        {
            // Safe route: limiter slot 1 with a 3500 ms release and the block peak, then slot 0
            // with safeGain as its input gain.
            double m[2] {};
            limit (1, x[0] * drive, x[1] * drive, &m[0], &m[1], fs, 15.0, 3500.0, true, mono);
            compress (0, m[0], m[1], &out[0], &out[1], fs, safeGain, -0.15, 100.0, 0.001, 3.3, 1.0, mono);
        }
        else
        {
            // Plain route: the same limiter with a 0.2 ms release, then two compressors in slots 0
            // and 1.
            double m[2] {}, c[2] {};
            limit (1, x[0] * drive, x[1] * drive, &m[0], &m[1], fs, 15.0, 0.2, true, mono);
            compress (0, m[0], m[1], &c[0], &c[1], fs, 1.0, -0.15, 100.0, 0.1, 0.1, 0.5, mono);
            compress (1, c[0], c[1], &out[0], &out[1], fs, 1.0, -0.15, 49.5, 0.001, 0.1, 0.5, mono);
        }

        *outL = monitor ? out[0] / drive : out[0];
        // Monitor divides the drive back out; in mono outR is never written.
        if (! mono)
            *outR = monitor ? out[1] / drive : out[1];
    }
};

} // namespace reference
