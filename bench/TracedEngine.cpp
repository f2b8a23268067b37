// A second build of the engine whose log10/exp/pow helpers report their
// arguments. Renamed so it can live beside the real one in the benchmark.

#define VELMOR_MATH_TRACE 1
#define CCompress CCompressTraced
#define CCompressKernels CCompressKernelsTraced
#include "engine/CCompress.cpp"
#undef CCompress
#undef CCompressKernels

#include "bench/EngineRun.h"

namespace
{
bench::MathTrace* activeTrace = nullptr;
}

void velmorTraceMath (int kind, double a, double) noexcept
{
    if (activeTrace == nullptr)
        return;
    switch (kind)
    {
        case velmor::mathKindLog10: activeTrace->log10Args.push_back (a); break;
        case velmor::mathKindExp: activeTrace->expArgs.push_back (a); break;
        default: activeTrace->powArgs.push_back (a); break;
    }
}

bench::MathTrace bench::traceChain (const ChainSetup& setup, const DetectorFeed& feed, const std::vector<double>& inL,
                                    const std::vector<double>& inR, int passes)
{
    MathTrace trace;
    CCompressTraced engine;
    programme (engine, setup);
    std::vector<double> outL (inL.size()), outR (inR.size());

    // The benchmark runs one engine over the signal again and again; trace the
    // pass that state of affairs produces (caches warm, detectors settled).
    for (int p = 0; p < passes; ++p)
    {
        if (p == passes - 1)
            activeTrace = &trace;
        runEngine (engine, setup, feed, inL, inR, outL, outR);
    }
    activeTrace = nullptr;
    return trace;
}
