#include "RenderPass.h"

#include "MeasuringThread.h"
#include "mastering/SampleRateConverter.h"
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
    result.level = processor.dbMain->get();

    // The converter after the chain, so the stage and the quantiser work at the delivered rate.
    std::optional<SampleRateConverter> converter;
    if (r.outputRate > 0.0 && r.outputRate != r.sampleRate)
    {
        converter.emplace (numChannels, r.sampleRate, r.outputRate);
        if (! converter->error().empty())
            return converter->error();
    }
    const double outputRate = converter ? r.outputRate : r.sampleRate;

    // The ceiling stage; with a picture but no ceiling it only finds the peaks.
    std::optional<TruePeakLimiter> stage;
    if (r.hasCeiling || r.plot != nullptr || r.stage)
        stage.emplace (numChannels, outputRate, r.hasCeiling ? r.ceilingDb : HUGE_VAL,
                       r.quickCeiling ? InterSamplePeaks::Reconstruction::quick : InterSamplePeaks::Reconstruction::full);
    const bool stageMeasures = stage && r.stageMeasuresOutput && ! r.quickCeiling;
    if (stageMeasures)
        stage->measureOutput();
    int toSkip = stage ? stage->latency() : 0;  // the stage's delay, dropped at the start

    std::optional<Dither> quantiser;
    if (r.writtenBits > 0)
        quantiser.emplace (r.dither, r.writtenBits, numChannels, outputRate);

    auto beforeThread = measuring (numChannels, r.before, r.plot, false);
    auto afterThread = measuring (numChannels, r.after, r.plot, true, r.afterBlocks);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    // What the stage works on: the block itself, or a piece of the converter's output.
    const int piece = std::max (blockSize, SampleRateConverter::largestPiece);
    juce::AudioBuffer<float> converted (converter ? numChannels : 0, converter ? piece : 0);
    std::vector<float> gains ((size_t) piece), peaks ((size_t) piece);
    // The samples as an integer output holds them, quantised (and dithered) here.
    juce::AudioBuffer<float> written (r.writtenBits > 0 ? numChannels : 0, r.writtenBits > 0 ? piece : 0);
    int64_t clipped = 0, handedOn = 0;
    juce::MidiBuffer midi;
    double lowestGain = 1.0;
    bool writeFailed = false;

    // Hands on frames [from, n) of a stretch once the stage's delay is used up.
    auto emit = [&] (float* const* ch, int n) -> bool
    {
        const int from = std::min (toSkip, n);
        toSkip -= from;
        if (from == n)
            return true;
        const float* out[2] = { ch[0] + from, ch[numChannels - 1] + from };
        if (quantiser)
        {
            float* q[2] = { written.getWritePointer (0), written.getWritePointer (numChannels - 1) };
            for (int c = 0; c < numChannels; ++c)
                std::copy (ch[c] + from, ch[c] + n, q[c]);
            clipped += quantiser->process (q, n - from);
            out[0] = q[0];
            out[1] = q[1];
        }
        if (afterThread)
            afterThread->add (out, n - from);
        if (stage)
        {
            for (int i = from; i < n; ++i)
                lowestGain = std::min (lowestGain, (double) gains[(size_t) i]);
            if (r.plot != nullptr)
                r.plot->addStage (gains.data() + from, peaks.data() + from, n - from);
            if (r.stage)
                r.stage (gains.data() + from, peaks.data() + from, n - from);
        }
        handedOn += n - from;
        if (r.write && ! r.write (out, n - from))
        {
            writeFailed = true;
            return false;
        }
        return true;
    };

    // The ceiling stage over a stretch at the output's rate, then on to the writer.
    auto limitAndEmit = [&] (float* const* ch, int n, bool signal = true) -> bool
    {
        if (signal && r.stageInput)
            r.stageInput (ch, n);
        if (stage)
            stage->process (ch, n, gains.data(), peaks.data());
        return emit (ch, n);
    };

    auto fromConverter = [&] (const float* const* ch, int n) -> bool
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (ch[c], ch[c] + n, converted.getWritePointer (c));
        return limitAndEmit (converted.getArrayOfWritePointers(), n);
    };

    auto failure = [&]
    {
        return writeFailed || ! converter || converter->error().empty() ? renderPassWriteFailed : converter->error();
    };

    std::string error;
    int64_t pos = 0;
    for (;;)
    {
        if (r.progress != nullptr && r.progress->cancelled())
        {
            error = renderCancelled;
            break;
        }
        const int n = r.read (block.getArrayOfWritePointers(), blockSize);
        if (n <= 0)
            break;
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
        const bool ok = converter ? converter->process (view.getArrayOfReadPointers(), n, fromConverter)
                                  : limitAndEmit (view.getArrayOfWritePointers(), n);
        if (! ok)
        {
            error = failure();
            break;
        }

        pos += n;
        if (r.progress != nullptr)
            r.progress->update (r.length >= 0 ? std::min (pos, r.length) : pos);
    }
    result.frames = pos;

    // The converter's last output, then silence to push the last samples out of the stage.
    if (converter && error.empty() && ! converter->finish (fromConverter))
        error = failure();
    for (int remaining = stage && error.empty() ? stage->latency() : 0; remaining > 0;)
    {
        const int n = std::min (blockSize, remaining);
        block.clear();
        if (! limitAndEmit (block.getArrayOfWritePointers(), n, false))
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

    result.outputFrames = handedOn;
    result.deepestReductionDb = 20.0 * std::log10 (lowestGain);
    result.outputTruePeak = stageMeasures && error.empty() ? stage->outputTruePeak() : -1.0;
    result.clippedSamples = clipped;
    return error;
}
