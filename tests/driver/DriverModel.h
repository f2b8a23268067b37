/*
 * Recomputes in plain doubles what the processor does to one block: it programs a high-pass into a
 * bare CCompress, feeds a detector from the block's peak and RMS through a one-pole smoother, runs
 * the engine per sample, and turns the results back into floats with tiny values flushed to zero.
 * process is called once per block and keeps peak and rms from call to call. The caller must set
 * coef: at 0 the detector lands on each block's target. The processor is checked against it bit
 * for bit.
 */
#pragma once

// Straight transcription of the block algorithm (with the guarded detector and
// the float subnormal rule), driving a bare CCompress. The processor must
// produce the same bits.

#include "engine/CCompress.h"
#include "engine/DspMath.h"

#include <cfloat>
#include <cmath>
#include <vector>

struct DriverModel
{
    CCompress engine;
    double peak = 0.0, rms = 0.0;
    double coef = 0.0;

    struct Switches { float level; bool turbo, safe, monitor; };

    // Non-finite values, magnitudes below the tiny threshold, and any magnitude at or above 100000
    // read as 0, so a NaN or a burst never enters the peak or the RMS sums.
    static double guard (double x)
    {
        if (! std::isfinite (x) || std::fabs (x) < 2.2250738585072014e-308)
            return 0.0;
        return std::fabs (x) >= 100000.0 ? 0.0 : x;
    }

    // channels: 1 or 2 float channels, processed in place.
    void process (std::vector<std::vector<float>>& ch, double fs, const Switches& sw)
    {
        const bool mono = ch.size() < 2;
        const int n = (int) ch[0].size();
        std::vector<double> left (ch[0].begin(), ch[0].end());
        // In mono, right is a copy of channel 0, so the peak and sum loops see the same samples
        // twice; blockRms then uses rmsL alone.
        std::vector<double> right (mono ? ch[0].begin() : ch[1].begin(), mono ? ch[0].end() : ch[1].end());

        const double drive = std::exp (((double) sw.level * 18.0 / 20.0) * 2.3025851249694824);
        const double safeG = std::exp (((double) sw.level * 6.0 / 20.0) * 2.3025851249694824);

        const double w = 314.1592653589793 / fs;
        const double alpha = std::sin (w) / 1.4142136573791504;
        const double k = 1.0 / (1.0 + alpha);
        const double b0 = (1.0 + std::cos (w)) * k * 0.5;
        // The coefficients are written before the n == 0 return, so even an empty block programs
        // the filter; mono writes only channel 0's entries and leaves channel 1's alone.
        for (int c = 0; c < (mono ? 1 : 2); ++c)
            for (int s = 0; s < 2; ++s)
            {
                engine.fltB0[c][s] = b0;
                engine.fltB1[c][s] = b0 * -2.0;
                engine.fltB2[c][s] = b0;
                engine.fltA1[c][s] = std::cos (w) * -2.0 * k;
                engine.fltA2[c][s] = (1.0 - alpha) * k;
            }
        if (n == 0)
            return;

        double blockPeak = 0.0, sumL = 0.0, sumR = 0.0;
        for (int i = 0; i < n; ++i)
        {
            blockPeak = std::max (blockPeak, std::fabs (guard (left[i])));
            blockPeak = std::max (blockPeak, std::fabs (guard (right[i])));
            sumL += guard (left[i]) * guard (left[i]);
            sumR += guard (right[i]) * guard (right[i]);
        }
        const double rmsL = std::sqrt (sumL / n), rmsR = std::sqrt (sumR / n);
        const double blockRms = mono ? rmsL * drive : (rmsR * drive + rmsL * drive) * 0.5;
        const double G = sw.safe ? safeG : drive;
        // tRms takes drive back out before applying G, so with safe off it is the plain RMS times
        // drive. For example, left 0.25 and right -0.5 give blockRms (0.5 + 0.25) × drive / 2,
        // which becomes 0.375 × G.
        const double tPeak = blockPeak * G, tRms = (blockRms / drive) * G;

        for (int i = 0; i < n; ++i)
        {
            // Every sample steps the smoother toward the same block target: a coef near 1 moves
            // slowly, and 0 lands on the target at once.
            peak = peak * coef + (1.0 - coef) * tPeak;
            rms = rms * coef + (1.0 - coef) * tRms;
            engine.peakLevel = peak;
            // The comparison is strict, so silence (0 > 0) is never dense.
            engine.isDense = rms > 0.5 * peak;
            engine.DoProcess (left[i], mono ? left[i] : right[i], &left[i], mono ? &left[i] : &right[i], fs, drive,
                              safeG, mono, sw.turbo, sw.safe, sw.monitor);
        }

        // Rounding to float comes first, then anything smaller than FLT_MIN becomes +0, so no
        // subnormal float leaves the model.
        auto back = [] (double v) { const float f = (float) v; return std::fabs (f) < FLT_MIN ? 0.0f : f; };
        for (int i = 0; i < n; ++i)
        {
            ch[0][(size_t) i] = back (left[i]);
            if (! mono)
                ch[1][(size_t) i] = back (right[i]);
        }
    }
};
