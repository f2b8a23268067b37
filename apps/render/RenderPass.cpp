/*
 * Renders one pass: a VelmorAudioProcessor and an optional true-peak ceiling stage process audio
 * that PassRequest::read supplies block by block, and PassRequest::write receives the result. Each
 * block goes through the before meter, the chain, a fixed gain and the ceiling stage, then emit.
 * emit drops the stage's start-up delay, optionally rounds to the written bit depth for the after
 * meter, and reports gains and peaks. Loudness is measured on MeasuringThread objects fed from the
 * loop. When the input ends, silence flushes the stage's delayed tail; then the threads are
 * finished and the figures filled in.
 */
#include "RenderPass.h"

#include "MeasuringThread.h"
#include "audiofile/PcmRounding.h"
#include "mastering/TruePeakLimiter.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
void applySettings (VelmorAudioProcessor& p, const ChainSettings& s)
{
    // dbMain takes a normalised 0..1 value: the level is first snapped to a legal value of its
    // range, then converted, so the processor holds the nearest value it allows.
    const auto& range = p.dbMain->getNormalisableRange();
    p.dbMain->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) s.level)));
    *p.dbEnable = s.enable;
    *p.dbTurbo = s.turbo;
    *p.dbSafe = s.safe;
    *p.dbMonitor = s.monitor;
}

std::unique_ptr<MeasuringThread> measuring (int numChannels, LoudnessMeter* meter, PlotData* plot, bool after,
                                            GatingBlocks* blocks = nullptr)
{
    // No meter and no gating blocks means nothing to measure, and no thread is made.
    if (meter == nullptr && blocks == nullptr)
        return nullptr;
    return std::make_unique<MeasuringThread> (numChannels, [=] (const float* const* ch, int n)
    {
        if (blocks != nullptr)
            blocks->add (ch, n);
        if (meter == nullptr)
            return;
        if (plot == nullptr)
            meter->add (ch, n);
        else if (after)
            plot->addAfter (ch, numChannels, n, *meter);
        else
            plot->addBefore (ch, numChannels, n, *meter);
    });
}
} // namespace

std::string runRenderPass (const PassRequest& r, PassResult& result)
{
    const int numChannels = r.numChannels;
    const int blockSize = r.chain.blockSize;

    VelmorAudioProcessor processor;
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "the processor refused the " + set.getDescription().toStdString() + " channel layout";

    applySettings (processor, r.chain);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (r.sampleRate, blockSize);
    processor.prepareToPlay (r.sampleRate, blockSize);
    // Read back after prepare, so the result reports the snapped Level, not the requested one.
    result.level = processor.dbMain->get();

    // The ceiling stage; with a picture but no ceiling it only finds the peaks.
    std::optional<TruePeakLimiter> stage;
    if (r.hasCeiling || r.plot != nullptr || r.stage)
        stage.emplace (numChannels, r.sampleRate, r.hasCeiling ? r.ceilingDb : HUGE_VAL,
                       r.quickCeiling ? InterSamplePeaks::Reconstruction::quick : InterSamplePeaks::Reconstruction::full);
    // The stage's own output peak is only requested when samples stay float and full
    // reconstruction is used; otherwise outputTruePeak reports -1.
    const bool stageMeasures = stage && r.stageMeasuresOutput && r.writtenBits == 0 && ! r.quickCeiling;
    if (stageMeasures)
        stage->measureOutput();
    int toSkip = stage ? stage->latency() : 0;  // the stage's delay, dropped at the start

    auto beforeThread = measuring (numChannels, r.before, r.plot, false);
    auto afterThread = measuring (numChannels, r.after, r.plot, true, r.afterBlocks);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    std::vector<float> gains ((size_t) blockSize), peaks ((size_t) blockSize);
    // The block as a reader of the integer output will get it back.
    juce::AudioBuffer<float> written (r.writtenBits > 0 ? numChannels : 0, r.writtenBits > 0 ? blockSize : 0);
    int64_t clipped = 0;
    juce::MidiBuffer midi;
    double lowestGain = 1.0;

    // Hands on frames [from, n) of the block once the stage's delay is used up.
    auto emit = [&] (int n) -> bool
    {
        // Example: latency 40 with 512-frame blocks drops frames 0..39 of the first block and
        // passes 472; a latency longer than a block skips that whole block.
        const int from = std::min (toSkip, n);
        toSkip -= from;
        if (from == n)
            return true;
        // For mono both pointers point at channel 0, so the two-entry array is filled either way.
        const float* out[2] = { block.getReadPointer (0, from), block.getReadPointer (numChannels - 1, from) };
        if (r.writtenBits > 0)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* src = block.getReadPointer (ch);
                float* dst = written.getWritePointer (ch);
                for (int i = from; i < n; ++i)
                {
                    bool over = false;
                    // The after meter reads the values rounded to writtenBits and counts each
                    // sample that clipped, while the writer still gets the float block.
                    dst[i] = asWritten (src[i], r.writtenBits, over);
                    clipped += over ? 1 : 0;
                }
            }
            const float* measured[2] = { written.getReadPointer (0, from), written.getReadPointer (numChannels - 1, from) };
            if (afterThread)
                afterThread->add (measured, n - from);
        }
        else if (afterThread)
        {
            afterThread->add (out, n - from);
        }
        if (stage)
        {
            for (int i = from; i < n; ++i)
                lowestGain = std::min (lowestGain, (double) gains[(size_t) i]);
            if (r.plot != nullptr)
                r.plot->addStage (gains.data() + from, peaks.data() + from, n - from);
            if (r.stage)
                r.stage (gains.data() + from, peaks.data() + from, n - from);
        }
        // Without a writer every block succeeds; a false from the writer ends the pass with
        // renderPassWriteFailed.
        return ! r.write || r.write (out, n - from);
    };

    auto limit = [&] (int n)
    {
        if (stage)
            stage->process (block.getArrayOfWritePointers(), n, gains.data(), peaks.data());
    };

    std::string error;
    int64_t pos = 0;
    for (;;)
    {
        const int n = r.read (block.getArrayOfWritePointers(), blockSize);
        if (n <= 0)
            break;
        // view wraps the block's channels with the n frames actually read, so the chain, gain and
        // stage work in place on block.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);

        if (beforeThread)
            beforeThread->add (view.getArrayOfReadPointers(), n);
        if (r.runChain)
            processor.processBlock (view, midi);
        if (r.gain != 1.0)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* x = view.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                    x[i] = (float) ((double) x[i] * r.gain);
            }
        limit (n);
        if (! emit (n))
        {
            error = renderPassWriteFailed;
            break;
        }

        pos += n;
        if (r.progress != nullptr)
            r.progress->update (r.length >= 0 ? std::min (pos, r.length) : pos);
    }
    // Counts input frames only; the flush below adds none.
    result.frames = pos;

    // Silence pushes the last samples out of the ceiling stage.
    for (int remaining = stage && error.empty() ? stage->latency() : 0; remaining > 0;)
    {
        const int n = std::min (blockSize, remaining);
        block.clear();
        limit (n);
        if (! emit (n))
        {
            error = renderPassWriteFailed;
            break;
        }
        remaining -= n;
    }

    if (r.progress != nullptr)
        r.progress->finish();
    processor.releaseResources();
    if (beforeThread)
        beforeThread->finish();
    if (afterThread)
        afterThread->finish();

    // Linear gain to dB: a lowest gain of 0.5 gives about -6.02 dB; with no stage it stays 1.0,
    // i.e. 0 dB.
    result.deepestReductionDb = 20.0 * std::log10 (lowestGain);
    result.outputTruePeak = stageMeasures && error.empty() ? stage->outputTruePeak() : -1.0;
    result.clippedSamples = clipped;
    return error;
}
