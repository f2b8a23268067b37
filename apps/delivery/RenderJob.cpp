#include "RenderJob.h"

#include "CodecProbe.h"
#include "DecodedInput.h"
#include "InputGuard.h"
#include "JobFiles.h"
#include "OutputNames.h"
#include "RenderCaption.h"
#include "RenderPicture.h"
#include "RenderPlot.h"
#include "audiofile/AudioSink.h"
#include "audiofile/CarriedTags.h"
#include "audiofile/LossyEncoding.h"
#include "audiofile/ReplacingFile.h"
#include "audiofile/TagFit.h"
#include "mastering/SampleRateConverter.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

RenderAttempt::RenderAttempt() = default;
RenderAttempt::~RenderAttempt() = default;
RenderAttempt::RenderAttempt (RenderAttempt&&) noexcept = default;
RenderAttempt& RenderAttempt::operator= (RenderAttempt&&) noexcept = default;

RenderJob::RenderJob (RenderOptions options) : o (std::move (options)), in (std::make_unique<Input>()) {}
RenderJob::~RenderJob() = default;

namespace
{
std::string rateProblem (double sampleRate)
{
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return "input sample rate " + std::to_string ((long) sampleRate) + " Hz is not supported (8000 to 768000 Hz)";
    return {};
}
} // namespace

std::string RenderJob::openInput()
{
    started = std::chrono::steady_clock::now();
    if (auto error = openSource (o, in->file, in->source); ! error.empty())
        return error;
    inputIdentity = in->file.identity();
    numChannels = in->source->numChannels();
    sampleRate = in->source->sampleRate();
    length = in->source->declaredLength();  // -1: a stream of unknown length
    return {};
}

std::string RenderJob::openToMeasure()
{
    if (auto error = openInput(); ! error.empty())
        return error;
    if (numChannels < 1)
        return "input has no channels";
    return rateProblem (sampleRate);
}

std::string RenderJob::open()
{
    if (auto error = openInput(); ! error.empty())
        return error;
    // The picture's columns are laid out over the length; a stream that does not say it has none.
    if (length < 0)
        o.keepPlot = false;

    if (numChannels < 1 || numChannels > 2)
        return "input has " + std::to_string (numChannels) + " channels; the maximiser renders mono and stereo only"
               " (--measure reads any layout)";
    if (auto error = rateProblem (sampleRate); ! error.empty())
        return error;

    // Integrated loudness is gated over 400 ms blocks: a shorter input has none to read.
    if (o.hasTarget && ! o.album && length >= 0 && (double) length < 0.4 * sampleRate)
    {
        char text[220];
        std::snprintf (text, sizeof (text), "%s needs at least 0.4 s of audio to measure integrated loudness;"
                       " the input holds %.2f s", targetOrigin (o).c_str(), (double) length / sampleRate);
        return text;
    }

    outputPath = o.outputPath.empty() ? defaultOutputPath (o) : o.outputPath;
    if (auto error = chooseOutputFormat (outputPath, o.bitDepth, format); ! error.empty())
        return error;
    // Opus is written at 48 kHz whatever the input's rate (converted like --rate).
    if (format.name == "opus" && o.outputRate == 0)
        o.outputRate = 48000;
    outputRate = o.outputRate > 0 ? (double) o.outputRate : sampleRate;
    if (auto error = chooseLossyEncoding (format, { o.quality, o.bitrateKbps }, numChannels, outputRate); ! error.empty())
        return error;
    if (format.lossy)
        if (auto error = lossyRateProblem (format, outputRate); ! error.empty())
            return error;
    if (auto error = tooShortForRate (length, sampleRate, outputRate); ! error.empty())
        return error;
    if (o.dither == "shaped" && outputRate != 44100.0 && outputRate != 48000.0)
        return "option --dither shaped is made for 44100 and 48000 Hz outputs, not "
             + std::to_string ((long) outputRate) + " Hz (use --rate, or --dither tpdf)";
    stageCeilingDb = o.ceilingDb;

    // A file's tags travel with it (standard input and the demo have none to give).
    if (! o.inputPath.empty() && o.inputPath != "-" && outputPath != "-")
    {
        auto carried = std::make_shared<CarriedTags> (readCarriedTags (o.inputPath, sampleRate));
        fitCarriedTags (*carried, format.name);
        // The chunks count samples: at another output rate, the output's samples.
        if (o.outputRate != 0)
            convertChunkPositions (*carried, o.outputRate);
        if (! carried->empty() || carried->droppedGainTags > 0 || ! carried->leftOut.empty())
            tags = std::move (carried);
    }

    if (! o.plotPath.empty())
    {
        if (length < 0)
            return "--plot needs to know the input's length; this stream does not say it";
        const auto here = juce::File::getCurrentWorkingDirectory();
        const auto png = here.getChildFile (juce::String (o.plotPath));
        if (! png.getParentDirectory().isDirectory())
            return "cannot write plot " + ::quoted (o.plotPath) + ": folder '"
                 + png.getParentDirectory().getFullPathName().toStdString() + "' does not exist";
        if ((! o.inputPath.empty() && png == here.getChildFile (juce::String (o.inputPath)))
            || png == here.getChildFile (juce::String (outputPath)))
            return "plot " + ::quoted (o.plotPath) + " would overwrite a sound file; choose another name";
    }
    return {};
}

PassRequest RenderJob::request (double level, AudioSource& source) const
{
    PassRequest r;
    r.numChannels = numChannels;
    r.sampleRate = sampleRate;
    r.outputRate = outputRate;
    r.length = length;
    r.chain = { level, o.enable, o.turbo, o.safe, o.monitor, o.blockSize };
    r.hasCeiling = o.hasCeiling;
    r.ceilingDb = stageCeilingDb;
    r.writtenBits = o.bitDepth == 32 || format.lossy ? 0 : o.bitDepth;
    r.dither = format.lossy ? Dither::Kind::off : ditherKind (o);
    r.read = [&source] (float* const* dest, int n) { return source.read (dest, n); };
    return r;
}

bool RenderJob::replaysTry (double level, double gainDb, bool chain) const
{
    return tryOutputKept && tryLevel == level && tryGainDb == gainDb && tryChain == chain;
}

void RenderJob::dropTryOutput()
{
    tryOutputKept = false;
    tryOutput.reset();
    tryPlot.reset();
}

PassRequest RenderJob::requestAt (double level, double gainDb, bool chain, bool fromTry, AudioSource& source) const
{
    auto r = request (level, source);
    r.runChain = chain;
    r.gain = std::pow (10.0, gainDb / 20.0);
    // The kept signal already went through the chain, the gain and the converter.
    if (fromTry)
    {
        r.runChain = false;
        r.gain = 1.0;
        r.sampleRate = outputRate;
        r.outputRate = 0.0;
        r.length = tryOutput->frames();
    }
    return r;
}

// Every render reads the input from its start: the decoded copy when there is one, else
// the first takes the source open() made and later ones open the file again.
std::string RenderJob::nextSource (std::unique_ptr<InputFile>& file, std::unique_ptr<AudioSource>& source)
{
    if (programme)
    {
        source = programme();
        return {};
    }
    if (decoded != nullptr)
    {
        source = decoded->replay();
        return {};
    }
    source = std::move (in->source);
    if (source != nullptr)
        return {};
    file = std::make_unique<InputFile>();
    return openSource (o, *file, source);
}

std::string RenderJob::attempt (double level, Pass kind, const std::string& label, RenderAttempt& a)
{
    a.level = level;

    std::unique_ptr<InputFile> reopened;  // the input opened again for this render, when not decoded
    std::unique_ptr<AudioSource> source;
    // The last try ran at these settings: its signal into the ceiling stage was kept, so the
    // chain (and the converter) need not run again.
    const bool fromTry = kind == Pass::only && inputMeasured && replaysTry (level, a.gainDb, a.chain);
    if (fromTry)
        source = tryOutput->replay();
    else if (auto error = nextSource (reopened, source); ! error.empty())
        return error;

    if (auto error = openOutput (a); ! error.empty())
        return error;

    // The input is the same at every Level: it is measured by the first render only.
    const bool first = ! inputMeasured;
    std::unique_ptr<LoudnessMeter> before;
    if (first)
        before = std::make_unique<LoudnessMeter> (numChannels, sampleRate);
    // A search renders several times and keeps one: its true peak is read from the kept
    // file (keep), so the tries skip the meter's costliest part.
    const bool searching = kind == Pass::searchTry;
    // A float output through a ceiling stage (no picture to feed): the stage reads the
    // output's true peak itself, mostly from its own readings where its gain stayed 1.
    // So for a 24-bit output without dither: it is the stage's output rounded to steps of
    // 2^-23, whose true peak is the stage's reading to a millionth of a dB. A lossy output's
    // figures come from the decoded file.
    const bool exactEnough = o.bitDepth == 32 || (o.bitDepth == 24 && ditherKind (o) == Dither::Kind::off);
    // A lossy output: what counts is the decoded file's peak, read by checkCodec.
    const bool stageMeasures = ! searching && o.hasCeiling && exactEnough && ! gathersPlot (o) && ! format.lossy;
    // A lossy file's figures are read from its decoded copy (checkCodec), so the render
    // itself needs no meter on its output (unless a picture draws it).
    const bool decodedLater = format.lossy && ! searching && outputPath != "-" && ! gathersPlot (o);
    std::unique_ptr<LoudnessMeter> after;
    if (! decodedLater)
        after = std::make_unique<LoudnessMeter> (numChannels, outputRate,
                                                 searching || stageMeasures ? LoudnessMeter::TruePeak::skipped
                                                                            : LoudnessMeter::TruePeak::measured);
    if ((before != nullptr && ! before->isValid()) || (after != nullptr && ! after->isValid()))
        return "loudness measurement could not be set up for this input";
    if (after != nullptr && tags != nullptr && tags->broadcast != nullptr)
        after->readShortTermMaximum();

    if (gathersPlot (o))
        a.plot = std::make_unique<PlotData> (length, sampleRate, outputRate);

    auto r = requestAt (level, a.gainDb, a.chain, fromTry, *source);
    r.stageMeasuresOutput = stageMeasures;
    InputGuard guard;
    r.read = [&guard, read = r.read, channels = numChannels] (float* const* dest, int n)
    {
        const int got = read (dest, n);
        return got > 0 && ! guard.accept (dest, channels, got) ? 0 : got;
    };
    // The render that is kept reads doubles: a 64-bit input keeps its precision to the quantiser.
    r.readDouble = [&guard, &source, channels = numChannels] (double* const* dest, int n)
    {
        const int got = source->readDouble (dest, n);
        return got > 0 && ! guard.accept (dest, channels, got) ? 0 : got;
    };
    r.before = before.get();
    r.after = after.get();
    r.afterBlocks = a.afterBlocks;
    r.plot = a.plot.get();
    if (fromTry && a.plot != nullptr && tryPlot != nullptr)
        a.plot->takeChain (*tryPlot);
    auto* sink = a.sink.get();
    r.write = [sink] (const float* const* src, int n) { return sink->write (src, n); };

    PassProgress progress (run, label, std::max<int64_t> (0, fromTry ? tryOutput->frames() : length),
                           fromTry ? outputRate : sampleRate, searching ? PassProgress::Kind::searchTry : PassProgress::Kind::render);
    r.progress = &progress;

    auto error = runRenderPass (r, a.pass);
    if (error == renderPassWriteFailed)
        error = a.sink->failure();
    if (error.empty() && ! fromTry && a.pass.outputFrames == 0)  // a stream too short to say beforehand
        error = tooShortForRate (a.pass.frames, sampleRate, outputRate);
    if (error.empty())
        error = guard.problem();
    if (error.empty())
        error = source->endError();
    if (error.empty() && after == nullptr)
        error = a.sink->finish();
    else if (error.empty())
    {
        const auto figures = after->figures();
        const double truePeak = a.pass.outputTruePeak >= 0.0 ? 20.0 * std::log10 (std::max (a.pass.outputTruePeak, 1e-20))
                                                             : figures.truePeakDbtp;
        a.sink->setOutputLoudness (figures.integratedLufs, figures.rangeLu, truePeak, figures.maxMomentaryLufs,
                                   figures.maxShortTermLufs);
        error = a.sink->finish();
    }
    if (! error.empty())
        return error;

    if (after != nullptr)
    {
        a.after = after->figures();
        a.afterTruePeakMeasured = after->measuresTruePeak();
    }
    else
    {
        const double unknown = std::numeric_limits<double>::quiet_NaN();
        a.after = { unknown, unknown, unknown, unknown, unknown, unknown };
    }
    a.lufs = a.after.integratedLufs;  // NaN until a lossy file is decoded
    if (first)
    {
        inputMeasured = true;
        inputFigures = before->figures();
        if (a.plot != nullptr)
            inputPlot = std::make_unique<PlotData> (*a.plot);
    }
    return {};
}

std::string RenderJob::openOutput (RenderAttempt& a)
{
    const int64_t outputLength = length < 0 ? length : SampleRateConverter::outputLength (length, sampleRate, outputRate);
    if (auto error = openSink (o, inputIdentity, outputRate, numChannels, outputLength, outputPath, format, tags, a.sink); ! error.empty())
        return error;
    a.stageCeilingDb = stageCeilingDb;
    return {};
}

double RenderJob::inputLoudness() const
{
    return inputMeasured ? inputFigures.integratedLufs : std::numeric_limits<double>::quiet_NaN();
}

std::string RenderJob::keep (RenderAttempt& a, RenderOutcome& out, const ReportDelivery& deliver)
{
    out.inputName = o.inputPath.empty() ? std::string ("demo") : o.inputPath == "-" ? std::string ("standard input") : o.inputPath;
    out.outputPath = outputPath == "-" ? std::string ("standard output") : absolutePath (outputPath);
    out.outputFormat = format.name;
    out.encoding = format.encoding;
    out.bitDepth = format.lossy ? 0 : o.bitDepth;
    out.sampleRate = outputRate;
    out.inputRate = sampleRate;
    out.dither = o.bitDepth == 32 || format.lossy ? "none" : ditherName (ditherKind (o));
    out.numChannels = numChannels;
    out.numSamples = a.pass.outputFrames;
    out.level = a.pass.level;
    out.before = inputFigures;
    out.after = a.after;
    if (a.pass.outputTruePeak >= 0.0)
        out.after.truePeakDbtp = a.pass.outputTruePeak > 0.0 ? 20.0 * std::log10 (a.pass.outputTruePeak)
                                                             : -std::numeric_limits<double>::infinity();
    else if (a.decodedMeasured && ! a.afterTruePeakMeasured)
        out.after.truePeakDbtp = std::numeric_limits<double>::quiet_NaN();  // the decoded file's is reported
    else if (! a.afterTruePeakMeasured)
        if (auto error = measureWrittenTruePeak (*a.sink, out.after.truePeakDbtp); ! error.empty())
            return error;
    if (a.decodedMeasured)
    {
        out.codecChecked = true;
        out.after = a.decoded;
        out.codecRenders = a.renders;
    }
    if (tags != nullptr)
        out.tagsCarried = describeCarried (*tags, format);
    out.hasCeiling = o.hasCeiling;
    out.ceilingDb = o.ceilingDb;
    out.stageCeilingDb = a.stageCeilingDb;
    out.deepestReductionDb = a.pass.deepestReductionDb;
    out.clippedSamples = a.pass.clippedSamples;
    out.chainRun = a.chain;
    out.gainDb = a.gainDb;
    out.unusedSettings = a.chain ? std::vector<std::string>() : o.chainSettingsGiven;
    out.passes = std::max<int> (1, (int) out.tries.size());

    // The picture is written beside its name now and put in place with the output: a run
    // that fails before then leaves an existing picture as it was, too.
    ReplacingFile picture;
    if (a.plot != nullptr)
    {
        a.plot->takeBefore (*inputPlot);
        if (! o.plotPath.empty())
        {
            juce::MemoryBlock png;
            if (auto plotError = drawRenderPlot (*a.plot, plotCaption (o, out), png); ! plotError.empty())
                return "cannot write plot " + ::quoted (o.plotPath) + ": " + plotError;
            if (auto plotError = picture.write (o.plotPath, "plot", png.getData(), png.getSize()); ! plotError.empty())
                return plotError;
            out.plotPath = absolutePath (o.plotPath);
        }
        if (o.keepPlot)
            out.picture = std::make_shared<const RenderPicture> (RenderPicture { *a.plot, plotCaption (o, out) });
    }

    out.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // The report goes out before the rename: when it cannot be delivered, the render
    // counts as failed and the previous output stays.
    if (deliver)
        if (auto problem = deliver (out); ! problem.empty())
            return problem;

    if (auto error = a.sink->commit(); ! error.empty())
        return error;
    return ! o.plotPath.empty() && a.plot != nullptr ? picture.commit() : std::string();
}
