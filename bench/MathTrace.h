#pragma once

// The log10, exp and pow calls the engine makes over a benchmark case, with their arguments,
// so the benchmark can time those calls alone: the floor under the engine's cost.
//
// The recording engine is a second build of the engine's own source in a shared library of
// its own (velmor_bench_trace), linked so that its calls to those three functions go through
// a recorder. Its symbols are hidden, so it never mixes with the benchmark's plain engine.

#include "bench/EngineRun.h"

#include <vector>

namespace bench
{

struct MathTrace
{
    std::vector<double> log10Args, expArgs, powArgs;
};

// Runs a fresh engine over the input `passes` times and returns the calls of the last pass:
// the state the benchmark's repeated runs are in (caches warm, detectors settled).
__attribute__ ((visibility ("default"))) MathTrace traceChain (const ChainSetup& setup, const DetectorFeed& feed,
                                                               const std::vector<double>& inL,
                                                               const std::vector<double>& inR, int passes);

} // namespace bench
