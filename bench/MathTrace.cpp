// The recorder behind bench::traceChain. This library is linked with --wrap for log10, exp
// and pow: the engine's calls arrive here as __wrap_*, and __real_* are the C library's.

#include "bench/MathTrace.h"

namespace
{
bench::MathTrace* recording = nullptr;
}

extern "C"
{
double __real_log10 (double);
double __real_exp (double);
double __real_pow (double, double);

double __wrap_log10 (double x)
{
    if (recording != nullptr)
        recording->log10Args.push_back (x);
    return __real_log10 (x);
}

double __wrap_exp (double x)
{
    if (recording != nullptr)
        recording->expArgs.push_back (x);
    return __real_exp (x);
}

// The engine's only power is the saturation's |s|^1.2; the base is what varies.
double __wrap_pow (double x, double y)
{
    if (recording != nullptr)
        recording->powArgs.push_back (x);
    return __real_pow (x, y);
}
}

bench::MathTrace bench::traceChain (const ChainSetup& setup, const DetectorFeed& feed, const std::vector<double>& inL,
                                    const std::vector<double>& inR, int passes)
{
    MathTrace trace;
    CCompress engine;
    programme (engine, setup);
    std::vector<double> outL (inL.size()), outR (inR.size());

    for (int p = 0; p < passes; ++p)
    {
        if (p == passes - 1)
            recording = &trace;
        runEngine (engine, setup, feed, inL, inR, outL, outR);
    }
    recording = nullptr;
    return trace;
}
