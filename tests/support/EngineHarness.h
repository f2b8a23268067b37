#pragma once

// A small engine harness: feeds a CCompress sample by sample with the block detector fields
// worked out the way a host block loop would.

#include "tests/support/TestSignals.h"

#include "engine/CCompress.h"
#include "engine/DspMath.h"
#include "engine/HighPass50.h"

#include <algorithm>
#include <cmath>

namespace enginetest
{

struct Settings
{
    double sampleRate = 48000.0;
    double level = 1.0; // dbMain
    bool mono = false, turbo = false, safe = false, monitor = false;
};

template <typename EngineT>
inline void programmeHighPass (EngineT& e, double sampleRate, bool stereo)
{
    const velmor::SectionCoefs k = velmor::highPass50 (sampleRate);
    for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
        velmor::setHighPassSections (e, ch, k);
}

// Feeds the block detector fields the way a host block loop would: per block of
// 256 a guarded peak and RMS, smoothed per sample with a 14 ms pole.
template <typename EngineT>
struct Harness
{
    EngineT engine {};
    double peak = 0.0, rms = 0.0;

    void run (const Stereo& in, Stereo& out, const Settings& st)
    {
        out.left.assign (in.size(), 0.0);
        out.right.assign (in.size(), 0.0);
        const double drive = velmor::levelGain (st.level, 18.0);
        const double safeG = velmor::levelGain (st.level, 6.0);
        const double coef = velmor::timeCoef (14.0, st.sampleRate);
        programmeHighPass (engine, st.sampleRate, ! st.mono);

        for (std::size_t start = 0; start < in.size(); start += 256)
        {
            const std::size_t end = std::min (in.size(), start + 256);
            double blockPeak = 0.0, sum = 0.0;
            for (std::size_t i = start; i < end; ++i)
            {
                const double l = velmor::guardInput (in.left[i]);
                blockPeak = std::max (blockPeak, std::fabs (l));
                if (! st.mono)
                    blockPeak = std::max (blockPeak, std::fabs (velmor::guardInput (in.right[i])));
                sum += l * l;
            }
            const double targetPeak = blockPeak * drive;
            const double targetRms = std::sqrt (sum / (double) (end - start));

            for (std::size_t i = start; i < end; ++i)
            {
                peak = peak * coef + (1.0 - coef) * targetPeak;
                rms = rms * coef + (1.0 - coef) * targetRms;
                engine.peakLevel = peak;
                engine.isDense = rms > 0.5 * peak;
                const double r = st.mono ? in.left[i] : in.right[i];
                double* outR = st.mono ? &out.left[i] : &out.right[i];
                engine.DoProcess (in.left[i], r, &out.left[i], outR, st.sampleRate, drive, safeG, st.mono,
                                  st.turbo, st.safe, st.monitor);
            }
        }
    }
};

} // namespace enginetest
