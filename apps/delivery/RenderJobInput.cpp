// A job's input: decoded once and measured, measured alone (--measure), and the search's
// tries that estimate a render's loudness from it.
#include "RenderJob.h"

#include "ChannelWeights.h"

#include "CodecProbe.h"
#include "DecodedInput.h"
#include "InputGuard.h"
#include "JobFiles.h"
#include "MeasuringThread.h"
#include "mastering/TruePeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// A source that ends early once its run is cancelled: a long input's decode stops there too.
class CancellableSource : public AudioSource
{
public:
    CancellableSource (AudioSource& s, const RenderRun& r, PassProgress& p) : source (s), run (r), progress (p) {}
    int numChannels() const override { return source.numChannels(); }
    double sampleRate() const override { return source.sampleRate(); }
    int64_t declaredLength() const override { return source.declaredLength(); }
    int read (float* const* channels, int numFrames) override
    {
        if (run.cancelled())
            return 0;
        const int n = source.read (channels, numFrames);
        progress.update (done += std::max (n, 0));
        return n;
    }
    std::string endError() const override { return run.cancelled() ? renderCancelled : source.endError(); }

private:
    AudioSource& source;
    const RenderRun& run;
    PassProgress& progress;
    int64_t done = 0;
};
} // namespace

std::string RenderJob::decodeInput() { return decodeInto (nullptr, nullptr); }

std::string RenderJob::decodeInto (std::shared_ptr<DecodedSpool> spool, const Observer& alsoSeen,
                                  std::vector<double>* inputBlocks)
{
    const bool album = spool != nullptr || alsoSeen != nullptr || inputBlocks != nullptr;
    auto source = std::move (in->source);
    if (source == nullptr || inputMeasured)
        return {};

    // A target changes the signal, so the input's true peak is a figure about the input
    // only, held to no ceiling: the quick reading serves (a plain render, which may leave
    // the signal as it is, reads before and after alike).
    LoudnessMeter before (numChannels, sampleRate, LoudnessMeter::TruePeak::quick);
    if (! before.isValid())
        return "loudness measurement could not be set up for this input";
    std::unique_ptr<PlotData> plot;
    if (gathersPlot (o))
        plot = std::make_unique<PlotData> (length, sampleRate, outputRate);

    auto copy = std::make_unique<DecodedInput>();
    std::string copyError;
    // Samples the processor would silence (not numbers, or at +100 dBFS and beyond) are refused
    // here as in a plain render, before their loudness could steer the search.
    InputGuard guard;
    {
        MeasuringThread measuring (numChannels, [&] (const float* const* ch, int n)
        {
            if (alsoSeen)
                alsoSeen (ch, n);
            if (plot != nullptr)
                plot->addBefore (ch, numChannels, n, before);
            else
                before.add (ch, n);
        });
        PassProgress progress (run, "reading", std::max<int64_t> (0, length), sampleRate, PassProgress::Kind::reading);
        CancellableSource reading (*source, run, progress);
        copyError = copy->decode (reading, [&] (const float* const* ch, int n)
        {
            if (guard.accept (ch, numChannels, n))
                measuring.add (ch, n);
        }, std::move (spool));
    }
    if (auto error = guard.problem(); ! error.empty())
        return error;
    if (run.cancelled())
        return renderCancelled;
    if (auto error = source->endError(); ! error.empty())
        return error;

    inputMeasured = true;
    inputFigures = before.figures();
    inputGating = before.gatingBlocks();
    inputQuickPeakDb = inputFigures.truePeakDbtp;
    inputGatingKept = true;
    if (inputBlocks != nullptr)
        inputBlocks->insert (inputBlocks->end(), before.gatingBlocks().begin(), before.gatingBlocks().end());
    inputPlot = std::move (plot);
    if (copyError.empty())
    {
        decoded = std::move (copy);
        length = decoded->frames();
    }
    if (album)
    {
        source.reset();
        in = std::make_unique<Input>();  // closes the input file
    }
    return {};
}

std::string RenderJob::measure (InputMeasurement& m)
{
    auto source = std::move (in->source);
    if (source == nullptr)
        return "the input is not open";
    // The range from every short-term reading, as a loudness meter's display takes them.
    LoudnessMeter meter (numChannels, sampleRate, LoudnessMeter::TruePeak::measured, LoudnessMeter::Range::everyReading);
    if (! meter.isValid())
        return "loudness measurement could not be set up for this input";
    // More than two channels: each weighed by the speaker it feeds (the LFE left out).
    if (numChannels > 2)
    {
        std::string error;
        const auto weights = channelWeights (numChannels, source->speakers(), error);
        if (! error.empty())
            return error;
        if (! meter.setChannelWeights (weights))
            return "loudness measurement could not be set up for this input's channels";
    }

    InputGuard guard;
    juce::AudioBuffer<float> block (numChannels, 8192);
    int64_t frames = 0;
    for (int n; (n = source->read (block.getArrayOfWritePointers(), block.getNumSamples())) > 0;)
    {
        if (! guard.accept (block.getArrayOfReadPointers(), numChannels, n))
            break;
        meter.add (block.getArrayOfReadPointers(), n);
        frames += n;
    }
    if (! guard.problem().empty())
        return guard.problem();
    if (auto error = source->endError(); ! error.empty())
        return error;

    m.figures = meter.figures();
    m.seconds = (double) frames / sampleRate;
    return {};
}

double RenderJob::estimateLoudness (double level, double gainDb, bool chain, std::string& error, GatingBlocks* blocks,
                                    CodecProbe* probe, std::shared_ptr<DecodedSpool> keepIn)
{
    std::unique_ptr<InputFile> file;
    std::unique_ptr<AudioSource> source;
    // The same settings as the try before (a search started again for a lower ceiling): its
    // signal into the ceiling stage is replayed, and kept as it is.
    const bool fromTry = blocks == nullptr && replaysTry (level, gainDb, chain);
    if (fromTry)
        source = tryOutput->replay();
    else if ((error = nextSource (file, source)); ! error.empty())
        return std::numeric_limits<double>::quiet_NaN();

    // A try needs the integrated loudness alone: the gating blocks, without a full meter's
    // range, peaks and readings.
    std::unique_ptr<GatingBlocks> own;
    if (blocks == nullptr)
    {
        own = std::make_unique<GatingBlocks> (numChannels, outputRate);
        if (! own->isValid())
        {
            error = "loudness measurement could not be set up for this input";
            return std::numeric_limits<double>::quiet_NaN();
        }
        blocks = own.get();
    }
    auto r = requestAt (level, gainDb, chain, fromTry, *source);
    r.quickCeiling = true;
    // Under a ceiling at or below full scale nothing clips, so rounding to the output's bits
    // (and dither a hundred dB down) moves no loudness a try reads: the kept render quantises.
    if (o.hasCeiling && stageCeilingDb <= 0.0)
    {
        r.writtenBits = 0;
        r.dither = Dither::Kind::off;
    }
    r.afterBlocks = blocks;
    // The stage hands over its gains just before the same frames are written.
    const float* stageGains = nullptr;
    if (probe != nullptr)
    {
        if (o.hasCeiling)
            r.stage = [&stageGains] (const float* gains, const float*, int) { stageGains = gains; };
        r.write = [probe, &stageGains] (const float* const* src, int n)
        {
            probe->add (src, std::exchange (stageGains, nullptr), n);
            return true;
        };
    }
    // Without room for the copy the render runs the chain again; nothing else changes.
    bool keeping = false;
    if (! fromTry)
        tryOutputKept = false;
    if (keepsTryOutput && (own != nullptr || keepIn != nullptr) && ! fromTry)
    {
        if (tryOutput == nullptr)
            tryOutput = std::make_unique<DecodedInput>();
        // In doubles, as the stage takes them: the render that replays them is the one rendered.
        keeping = tryOutput->start (numChannels, outputRate, true, std::move (keepIn)).empty();
        if (keeping)
            r.stageInput = [this, &keeping] (const double* const* ch, int n) { keeping = keeping && tryOutput->add (ch, n); };
        // The render that replays this try does not run the chain: its picture takes the
        // chain's reduction from here.
        tryPlot.reset();
        if (keeping && gathersPlot (o) && chain)
        {
            tryPlot = std::make_unique<PlotData> (length, sampleRate, outputRate);
            r.chainPeaks = [plot = tryPlot.get()] (const double* inPeaks, const double* outPeaks, int n, double quietGainDb)
            {
                plot->addChain (inPeaks, outPeaks, n, quietGainDb);
            };
        }
    }
    // Heard of as a try that only measures; it also carries the run's cancel flag.
    PassProgress progress (run, "search", std::max<int64_t> (0, fromTry ? tryOutput->frames() : length),
                           fromTry ? outputRate : sampleRate, PassProgress::Kind::estimate);
    r.progress = &progress;
    PassResult result;
    error = runRenderPass (r, result);
    if (keeping && error.empty())
    {
        tryOutputKept = true;
        tryLevel = level, tryGainDb = gainDb, tryChain = chain;
    }
    if (probe != nullptr)
        probe->finish();
    if (error.empty())
        error = source->endError();
    if (! error.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return GatingBlocks::gatedLoudness ({ &blocks->energies() });
}

double RenderJob::plainGainLoudness (double gainDb)
{
    std::vector<double> blocks;
    if (! plainGainBlocks (gainDb, blocks))
        return std::numeric_limits<double>::quiet_NaN();
    return GatingBlocks::gatedLoudness ({ &blocks });
}

bool RenderJob::plainGainBlocks (double gainDb, std::vector<double>& blocks)
{
    if (! inputGatingKept || gainDb > 0.0 || outputRate != sampleRate || decoded == nullptr || programme)
        return false;
    if (o.hasCeiling)
    {
        if (std::isnan (inputStartPeakDb))
        {
            auto source = decoded->replay();
            inputStartPeakDb = quickStartPeakDb (*source, numChannels, sampleRate);
        }
        if (! TruePeakLimiter::leavesUnchanged (inputQuickPeakDb + gainDb, inputStartPeakDb + gainDb, stageCeilingDb))
            return false;
    }
    blocks = GatingBlocks::turnedDown (inputGating, gainDb);
    return true;
}

std::string RenderJob::probePlainGain (double gainDb, CodecProbe& probe)
{
    std::unique_ptr<InputFile> file;
    std::unique_ptr<AudioSource> source;
    if (auto error = nextSource (file, source); ! error.empty())
        return error;
    auto r = requestAt (0.0, gainDb, false, false, *source);
    r.hasCeiling = false;  // it would leave the signal as it is
    r.write = [&probe] (const float* const* src, int n)
    {
        probe.add (src, nullptr, n);
        return true;
    };
    PassProgress progress (run, "search", std::max<int64_t> (0, length), sampleRate, PassProgress::Kind::estimate);
    r.progress = &progress;
    PassResult result;
    auto error = runRenderPass (r, result);
    probe.finish();
    if (error.empty())
        error = source->endError();
    return error;
}
