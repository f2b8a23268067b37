/*
 * Runs one render from end to end: the processor's chain, a gain, an optional rate converter, the
 * ceiling stage, the quantiser and the writer, in that order, over blocks pulled from the
 * request's reader. Input and output are metered on their own threads, fed with float copies while
 * the signal itself stays in doubles. The emit lambda holds the shared state across calls: the
 * stage's delay still to drop, the clip count, the lowest gain and the frames handed on. Once the
 * input ends, the converter is drained and silence is pushed through the stage for its latency, so
 * the output holds the input's full length.
 */
#include "RenderPass.h"

#include "ChainGain.h"
#include "MeasuringThread.h"
#include "mastering/SampleRateConverter.h"
#include "mastering/TruePeakLimiter.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Each frame's largest magnitude over the channels.
template <typename Sample>
void framePeaks (const Sample* const* channels, int numChannels, int n, double* peaks)
{
    for (int i = 0; i < n; ++i)
    {
        double m = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
            m = std::max (m, std::fabs ((double) channels[ch][i]));
        peaks[i] = m;
    }
}

// The Level is snapped to a legal value of dbMain's range before being turned into the 0..1 value
// the parameter takes; the four switches are written directly.
void applySettings (VelmorAudioProcessor& p, const ChainSettings& s)
{
    const auto& range = p.dbMain->getNormalisableRange();
    p.dbMain->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) s.level)));
    *p.dbEnable = s.enable;
    *p.dbTurbo = s.turbo;
    *p.dbSafe = s.safe;
    *p.dbMonitor = s.monitor;
}

// Returns no thread when there is nothing to feed, so callers test the pointer before adding.
// Gating blocks are fed even without a meter; with a plot, the plot feeds the meter as it records.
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

// Returns an empty string on success, else the error; the result's fields are filled even when the
// pass stops early.
std::string runRenderPass (const PassRequest& r, PassResult& result)
{
    const int numChannels = r.numChannels;
    const int blockSize = r.chain.blockSize;

    VelmorAudioProcessor processor;
    // Any channel count other than one asks for stereo.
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
    // Read back after setting, so this is the snapped Level the processor holds, which may differ
    // from r.chain.level.
    result.level = processor.dbMain->get();

    // The converter after the chain, so the stage and the quantiser work at the delivered rate.
    std::optional<SampleRateConverter> converter;
    if (r.outputRate > 0.0 && r.outputRate != r.sampleRate)
    {
        converter.emplace (numChannels, r.sampleRate, r.outputRate);
        if (! converter->error().empty())
            return converter->error();
    }
    // The rate the stage, the quantiser and the after-meter work at.
    const double outputRate = converter ? r.outputRate : r.sampleRate;

    // The ceiling stage; with a picture but no ceiling it only finds the peaks.
    std::optional<TruePeakLimiter> stage;
    if (r.hasCeiling || r.plot != nullptr || r.stage)
        stage.emplace (numChannels, outputRate, r.hasCeiling ? r.ceilingDb : HUGE_VAL,
                       r.quickCeiling ? InterSamplePeaks::Reconstruction::quick : InterSamplePeaks::Reconstruction::full);
    // Only a full reconstruction measures the output's true peak; a quick one reports -1 below.
    const bool stageMeasures = stage && r.stageMeasuresOutput && ! r.quickCeiling;
    if (stageMeasures)
        stage->measureOutput();
    // Shared with emit, which counts it down; the flush after the input sends the same number of
    // silent frames, so the output's length matches the input's.
    int toSkip = stage ? stage->latency() : 0;  // the stage's delay, dropped at the start

    std::optional<Dither> quantiser;
    if (r.writtenBits > 0)
        quantiser.emplace (r.dither, r.writtenBits, numChannels, outputRate);

    // The chain's input and output peaks, per frame, for its gain reduction in the picture.
    const bool chainMeasured = r.runChain && (r.plot != nullptr || r.chainPeaks);
    const double quietGainDb = chainQuietGainDb (result.level, r.chain.enable, r.chain.turbo, r.chain.safe, r.chain.monitor);
    // Sized per input block, since the chain only sees blocks of at most blockSize frames.
    std::vector<double> chainIn (chainMeasured ? (size_t) blockSize : 0), chainOut (chainIn.size());

    auto beforeThread = measuring (numChannels, r.before, r.plot, false);
    auto afterThread = measuring (numChannels, r.after, r.plot, true, r.afterBlocks);

    // The signal stays in doubles from the source to the quantiser: a 24-bit output rounded
    // from floats (one bit finer than its steps) would be rounded twice. The meters and a float
    // output take floats.
    juce::AudioBuffer<double> block (numChannels, blockSize);
    juce::AudioBuffer<float> inputFloats (numChannels, blockSize);
    // What the stage works on: the block itself, or a piece of the converter's output.
    const int piece = std::max (blockSize, SampleRateConverter::largestPiece);
    juce::AudioBuffer<double> converted (converter ? numChannels : 0, converter ? piece : 0);
    std::vector<float> gains ((size_t) piece), peaks ((size_t) piece);
    // The samples as the output holds them: quantised (and dithered) here for an integer one.
    juce::AudioBuffer<float> written (numChannels, piece);
    auto toFloats = [numChannels] (const double* const* from, float* const* to, int n)
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (from[c], from[c] + n, to[c]);
    };
    int64_t clipped = 0, handedOn = 0;
    juce::MidiBuffer midi;
    double lowestGain = 1.0;
    bool writeFailed = false;

    // Hands on frames [from, n) of a stretch once the stage's delay is used up.
    auto emit = [&] (double* const* ch, int n) -> bool
    {
        // With a latency of 64 and 512-frame blocks, the first call drops 64 frames and hands on
        // 448. A 30-frame stretch would be dropped whole, leaving 34 to skip.
        const int from = std::min (toSkip, n);
        toSkip -= from;
        if (from == n)
            return true;
        // The quantiser and the meter read at most two pointers; for mono both point at channel 0.
        const double* in[2] = { ch[0] + from, ch[numChannels - 1] + from };
        float* q[2] = { written.getWritePointer (0), written.getWritePointer (numChannels - 1) };
        if (quantiser)
            clipped += quantiser->process (in, q, n - from);
        else
            toFloats (in, q, n - from);
        const float* out[2] = { q[0], q[1] };
        if (afterThread)
            afterThread->add (out, n - from);
        if (stage)
        {
            // Gains before `from` belong to the stage's delay and are not counted.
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
    auto limitAndEmit = [&] (double* const* ch, int n, bool signal = true) -> bool
    {
        // The flush's silence passes false, so stageInput receives only real signal.
        if (signal && r.stageInput)
            r.stageInput (ch, n);
        if (stage)
            stage->process (ch, n, gains.data(), peaks.data());
        return emit (ch, n);
    };

    auto fromConverter = [&] (const double* const* ch, int n) -> bool
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (ch[c], ch[c] + n, converted.getWritePointer (c));
        return limitAndEmit (converted.getArrayOfWritePointers(), n);
    };

    auto failure = [&]
    {
        // The converter's own error is reported only when it has one and the writer did not fail.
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
        int n = 0;
        if (r.readDouble)
        {
            n = r.readDouble (block.getArrayOfWritePointers(), blockSize);
            // A negative count is clamped for the copy; the loop ends on it just below.
            toFloats (block.getArrayOfReadPointers(), inputFloats.getArrayOfWritePointers(), std::max (n, 0));
        }
        else
        {
            n = r.read (inputFloats.getArrayOfWritePointers(), blockSize);
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy (inputFloats.getReadPointer (ch), inputFloats.getReadPointer (ch) + std::max (n, 0), block.getWritePointer (ch));
        }
        // Zero or fewer frames ends the input; the source's own end error is left to the caller.
        if (n <= 0)
            break;
        juce::AudioBuffer<double> view (block.getArrayOfWritePointers(), numChannels, n);

        if (beforeThread)
            beforeThread->add (inputFloats.getArrayOfReadPointers(), n);
        if (chainMeasured)
            framePeaks (inputFloats.getArrayOfReadPointers(), numChannels, n, chainIn.data());
        if (r.runChain)
        {
            processor.processBlock (view, midi);
            // What would be a float subnormal is 0, as the processor's float entry writes it.
            if (r.chain.enable)
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    double* x = view.getWritePointer (ch);
                    for (int i = 0; i < n; ++i)
                        x[i] = std::fabs (x[i]) < (double) FLT_MIN ? 0.0 : x[i];
                }
            if (chainMeasured)
            {
                framePeaks (view.getArrayOfReadPointers(), numChannels, n, chainOut.data());
                if (r.plot != nullptr)
                    r.plot->addChain (chainIn.data(), chainOut.data(), n, quietGainDb);
                if (r.chainPeaks)
                    r.chainPeaks (chainIn.data(), chainOut.data(), n, quietGainDb);
            }
        }
        // The gain comes after the chain and before conversion, so the stage sees the turned
        // signal.
        if (r.gain != 1.0)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                double* x = view.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                    x[i] *= r.gain;
            }
        // The converter calls fromConverter once per piece it produces; a false from the writer
        // makes process return false.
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
    // Input frames read; outputFrames below counts frames handed on after the delay was dropped.
    result.frames = pos;

    // The converter's last output, then silence to push the last samples out of the stage.
    if (converter && error.empty() && ! converter->finish (fromConverter))
        error = failure();
    // Runs only if the pass has not failed, pushing latency frames of silence in blocks of at most
    // blockSize.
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
    // A lowest gain of 0.5 gives about -6.02 dB; no reduction leaves 1.0 and reports 0 dB.
    result.deepestReductionDb = 20.0 * std::log10 (lowestGain);
    // Reports -1 when the stage did not measure or the pass failed.
    result.outputTruePeak = stageMeasures && error.empty() ? stage->outputTruePeak() : -1.0;
    result.clippedSamples = clipped;
    return error;
}
