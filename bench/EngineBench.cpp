// Speed of the engine alone, of its transcendental-call floor on the same data,
// and of the whole 32-bit processBlock, per chain, on noise and on music.
//
// Counters: s_per_frame (CPU time per stereo or mono sample frame) and
// rt_factor (seconds of audio processed per CPU second).
// bench/summarize.py turns the JSON output into the comparison table.

#include "bench/EngineRun.h"
#include "bench/MathTrace.h"

#include "engine/CCompress.h"
#include "engine/DspMath.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace
{

// Sample rate shared by the test signals, the detector's time constant, the chain setup and the
// rt_factor counter.
constexpr double fs = 48000.0;
// At 48000 Hz this is 0.5 s of audio, the figure rt_factor divides by CPU time.
constexpr std::size_t frames = 24000; // half a second per iteration

// One engine configuration; `name` becomes the first part of each benchmark's name after its group
// prefix.
struct Chain
{
    const char* name;
    bool turbo, safe, mono;
};

// Eight chains: every combination of turbo and safe, each in stereo and in mono.
const Chain chains[] = {
    { "N", false, false, false }, { "S", false, true, false }, { "T", true, false, false }, { "TS", true, true, false },
    { "N-mono", false, false, true }, { "S-mono", false, true, true }, { "T-mono", true, false, true },
    { "TS-mono", true, true, true },
};

// Indexed like signalFor's argument: 0 is noise, 1 is music.
const char* const signalNames[] = { "noise", "music" };

// Both signals are function-local statics, built with fixed seeds on first use and then shared by
// every benchmark; 0 picks noise and any other value picks music.
const enginetest::Stereo& signalFor (int which)
{
    static const enginetest::Stereo noise = enginetest::noiseSignal (frames, 77, 1.0);
    static const enginetest::Stereo music = enginetest::musicSignal (frames, fs, 78);
    return which == 0 ? noise : music;
}

bench::ChainSetup setupFor (const Chain& c)
{
    bench::ChainSetup s;
    s.sampleRate = fs;
    // The gains are the same for every chain; only the mono, turbo and safe flags vary.
    s.driveGain = velmor::levelGain (1.0, 18.0);
    s.safeGain = velmor::levelGain (1.0, 6.0);
    s.mono = c.mono;
    s.turbo = c.turbo;
    s.safe = c.safe;
    return s;
}

// The block detector as the driver runs it (guarded input), over blocks of the given size.
bench::DetectorFeed feedFor (const enginetest::Stereo& in, const bench::ChainSetup& st, std::size_t blockSize = 512)
{
    bench::DetectorFeed feed;
    // One-pole coefficient: each sample moves the smoothed peak and RMS a (1 - coef) share of the
    // way to the block's target.
    const double coef = velmor::timeCoef (14.0, fs);
    feed.pole = coef;
    double peak = 0.0, rms = 0.0;
    // The last block may be shorter, e.g. 24000 frames in 512-sample blocks give 46 full blocks
    // and one of 448; `n` is never zero because `start` is always below `in.size()`.
    for (std::size_t start = 0; start < in.size(); start += blockSize)
    {
        const std::size_t end = std::min (in.size(), start + blockSize);
        double blockPeak = 0.0, sumL = 0.0, sumR = 0.0;
        for (std::size_t i = start; i < end; ++i)
        {
            const double l = velmor::guardInput (in.left[i]), r = velmor::guardInput (in.right[i]);
            // In mono only the left channel counts towards the peak; the right sum is still
            // accumulated but left unused.
            blockPeak = std::max (blockPeak, std::max (std::fabs (l), st.mono ? 0.0 : std::fabs (r)));
            sumL += l * l;
            sumR += r * r;
        }
        const double n = (double) (end - start);
        const double rmsL = std::sqrt (sumL / n), rmsR = std::sqrt (sumR / n);
        // Stereo averages the two channel RMS values, e.g. rmsL 0.2 and rmsR 0.4 give 0.3 *
        // driveGain. Dividing by driveGain below cancels it again, so the RMS target is the raw
        // RMS times G.
        const double blockRms = st.mono ? rmsL * st.driveGain : (rmsR * st.driveGain + rmsL * st.driveGain) * 0.5;
        const double G = st.safe ? st.safeGain : st.driveGain;
        // Targets get one entry per block and `peak`/`dense` one per sample, so engineBlock must
        // build its feed with the block size it runs.
        feed.peakTarget.push_back (blockPeak * G);
        feed.rmsTarget.push_back ((blockRms / st.driveGain) * G);
        for (std::size_t i = start; i < end; ++i)
        {
            peak = peak * coef + (1.0 - coef) * (blockPeak * G);
            rms = rms * coef + (1.0 - coef) * ((blockRms / st.driveGain) * G);
            feed.peak.push_back (peak);
            // A sample counts as dense when the smoothed RMS exceeds half the smoothed peak.
            feed.dense.push_back (rms > 0.5 * peak);
        }
    }
    return feed;
}

void setCounters (benchmark::State& state)
{
    const double perIteration = (double) frames;
    // With kIsIterationInvariantRate the value is multiplied by the iteration count and divided by
    // CPU time, giving frames per second; kInvert turns that into seconds per frame.
    state.counters["s_per_frame"] = benchmark::Counter (perIteration, benchmark::Counter::kIsIterationInvariantRate
                                                                          | benchmark::Counter::kInvert);
    state.counters["rt_factor"] = benchmark::Counter (perIteration / fs, benchmark::Counter::kIsIterationInvariantRate);
}

// The engine's block entry point as the driver calls it: one call per host block, the block
// detector stepped by the engine towards each block's target. On music the block size
// changes what the detector sees, and so the engine's work, hence one run per size.
void engineBlock (benchmark::State& state, Chain chain, int sig, int blockSize)
{
    const auto& in = signalFor (sig);
    const auto setup = setupFor (chain);
    // Built with this run's block size, so `feed.peakTarget[block]` lines up with the block index
    // in the loop below.
    const auto feed = feedFor (in, setup, (std::size_t) blockSize);
    std::vector<double> outL (frames), outR (frames);
    CCompress engine;
    bench::programme (engine, setup);

    for (auto _ : state)
    {
        // Refilling the buffers and resetting the ramp are left out of the timing. The engine
        // works in place, so the output buffers must hold the input again at the start of each
        // pass; in mono both buffers get the left channel.
        state.PauseTiming();
        outL = in.left;
        outR = chain.mono ? in.left : in.right;
        DetectorRamp ramp;
        ramp.peakPole = ramp.rmsPole = feed.pole;
        state.ResumeTiming();
        for (std::size_t start = 0, block = 0; start < frames; start += (std::size_t) blockSize, ++block)
        {
            // Block lengths: 64 divides 24000 evenly (375 blocks), while 4096 gives five full
            // blocks and a last one of 3520.
            const int len = (int) std::min<std::size_t> ((std::size_t) blockSize, frames - start);
            // Each block's step is the pole's share of that block's target, the same quantity
            // feedFor smooths per sample.
            ramp.peakStep = (1.0 - feed.pole) * feed.peakTarget[block];
            ramp.rmsStep = (1.0 - feed.pole) * feed.rmsTarget[block];
            engine.ProcessBlock (&outL[start], &outR[start], len, ramp, setup.sampleRate, setup.driveGain,
                                 setup.safeGain, setup.mono, setup.turbo, setup.safe, setup.monitor);
        }
        // Keeps the compiler from dropping the engine's writes as unused.
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

// One DoProcess call per sample pair.
void engineAlone (benchmark::State& state, Chain chain, int sig)
{
    const auto& in = signalFor (sig);
    const auto setup = setupFor (chain);
    // Uses the default 512-sample feed; runEngine sets the engine's peak level and density flag
    // from it before every DoProcess call.
    const auto feed = feedFor (in, setup);
    std::vector<double> outL (frames), outR (frames);
    CCompress engine;
    bench::programme (engine, setup);

    for (auto _ : state)
    {
        bench::runEngine (engine, setup, feed, in.left, in.right, outL, outR);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

// Only the log10/exp/pow calls the engine makes over the same data, replayed.
void floorOf (benchmark::State& state, Chain chain, int sig)
{
    const auto& in = signalFor (sig);
    const auto setup = setupFor (chain);
    // The trace holds the arguments of the third pass only, with the engine already settled by the
    // first two.
    const auto trace = bench::traceChain (setup, feedFor (in, setup), in.left, in.right, 3);

    for (auto _ : state)
    {
        double sink = 0.0;
        for (double a : trace.log10Args)
            sink += std::log10 (a);
        for (double a : trace.expArgs)
            sink += std::exp (a);
        for (double a : trace.powArgs)
            sink += std::pow (a, 1.2);
        benchmark::DoNotOptimize (sink);
    }
    setCounters (state);
    // Calls per frame, e.g. 48000 recorded log10 calls over 24000 frames report 2.
    state.counters["log10_per_frame"] = (double) trace.log10Args.size() / (double) frames;
    state.counters["exp_per_frame"] = (double) trace.expArgs.size() / (double) frames;
    state.counters["pow_per_frame"] = (double) trace.powArgs.size() / (double) frames;
}

// The same calls, each made to wait for the previous result, as the engine's
// stages wait for each other: a latency-bound floor.
void chainedFloorOf (benchmark::State& state, Chain chain, int sig)
{
    const auto& in = signalFor (sig);
    const auto setup = setupFor (chain);
    const auto trace = bench::traceChain (setup, feedFor (in, setup), in.left, in.right, 3);

    for (auto _ : state)
    {
        double link = 0.0; // always 0, but the next call must wait for it
        for (double a : trace.log10Args)
            link = std::log10 (a + link) * 0.0;
        for (double a : trace.expArgs)
            link = std::exp (a + link) * 0.0;
        for (double a : trace.powArgs)
            link = std::pow (a + link, 1.2) * 0.0;
        benchmark::DoNotOptimize (link);
    }
    setCounters (state);
}

void processBlock32 (benchmark::State& state, Chain chain, int sig, int blockSize)
{
    const auto& in = signalFor (sig);
    const int channels = chain.mono ? 1 : 2;
    // The full plugin with float buffers: the bus layout follows the chain's channel count, and
    // the parameters are set as normalised values before timing starts.
    auto proc = std::make_unique<VelmorAudioProcessor>();
    const auto set = chain.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    proc->setBusesLayout (layout);
    proc->setRateAndBufferSizeDetails (fs, blockSize);
    proc->prepareToPlay (fs, blockSize);
    proc->dbMain->setValueNotifyingHost (1.0f);
    proc->dbTurbo->setValueNotifyingHost (chain.turbo ? 1.0f : 0.0f);
    proc->dbSafe->setValueNotifyingHost (chain.safe ? 1.0f : 0.0f);

    juce::AudioBuffer<float> source (channels, (int) frames), work (channels, (int) frames);
    // The double-precision signal is converted to float once; each iteration then restores `work`
    // from `source` outside the timing.
    for (int i = 0; i < (int) frames; ++i)
    {
        source.setSample (0, i, (float) in.left[(std::size_t) i]);
        if (channels == 2)
            source.setSample (1, i, (float) in.right[(std::size_t) i]);
    }
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        work.makeCopyOf (source, true);
        state.ResumeTiming();
        for (int start = 0; start < (int) frames; start += blockSize)
        {
            // This buffer refers to `work`'s own channel memory from `start` onwards without
            // copying, so processBlock writes into `work` in place; the last block may be shorter.
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), channels, start,
                                            std::min (blockSize, (int) frames - start));
            proc->processBlock (block, midi);
        }
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

// Runs at static initialisation and registers nine benchmarks per chain and signal, 144 in all,
// with names such as "Engine/TS-mono/music/512"; the int itself is never read.
const int registered = [] {
    for (const Chain& c : chains)
        for (int sig = 0; sig < 2; ++sig)
        {
            const std::string suffix = std::string (c.name) + "/" + signalNames[sig];
            benchmark::RegisterBenchmark (("EnginePerSample/" + suffix).c_str(), engineAlone, c, sig);
            benchmark::RegisterBenchmark (("Floor/" + suffix).c_str(), floorOf, c, sig);
            benchmark::RegisterBenchmark (("ChainedFloor/" + suffix).c_str(), chainedFloorOf, c, sig);
            for (int block : { 64, 512, 4096 })
                benchmark::RegisterBenchmark (("Engine/" + suffix + "/" + std::to_string (block)).c_str(), engineBlock,
                                              c, sig, block);
            for (int block : { 64, 512, 4096 })
                benchmark::RegisterBenchmark (("ProcessBlock/" + suffix + "/" + std::to_string (block)).c_str(),
                                              processBlock32, c, sig, block);
        }
    return 0;
}();

} // namespace
