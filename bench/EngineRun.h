#pragma once

// What one benchmark case feeds the engine, and the loop that feeds it one sample pair at a
// time. Shared by the benchmarks and the call recorder (MathTrace.cpp).

#include "engine/CCompress.h"
#include "engine/HighPass50.h"

#include <cstddef>
#include <vector>

namespace bench
{

struct ChainSetup
{
    double sampleRate = 48000.0;
    double driveGain = 1.0, safeGain = 1.0;
    bool mono = false, turbo = false, safe = false, monitor = false;
};

// The block detector's per-sample output, precomputed so the engine runs alone.
struct DetectorFeed
{
    std::vector<double> peak;
    std::vector<char> dense;
    double pole = 0.0;
    std::vector<double> peakTarget, rmsTarget; // per 512-sample block
};

inline void programme (CCompress& e, const ChainSetup& setup)
{
    const velmor::SectionCoefs k = velmor::highPass50 (setup.sampleRate);
    for (int ch = 0; ch < 2; ++ch)
        velmor::setHighPassSections (e, ch, k);
}

inline void runEngine (CCompress& e, const ChainSetup& st, const DetectorFeed& feed, const std::vector<double>& inL,
                       const std::vector<double>& inR, std::vector<double>& outL, std::vector<double>& outR)
{
    const std::size_t n = inL.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        e.peakLevel = feed.peak[i];
        e.isDense = feed.dense[i] != 0;
        const double r = st.mono ? inL[i] : inR[i];
        e.DoProcess (inL[i], r, &outL[i], st.mono ? &outL[i] : &outR[i], st.sampleRate, st.driveGain, st.safeGain,
                     st.mono, st.turbo, st.safe, st.monitor);
    }
}

} // namespace bench
