#include "RenderJob.h"

#include "DecodedInput.h"
#include "DemoSource.h"
#include "InputGuard.h"
#include "MeasuringThread.h"
#include "OutputNames.h"
#include "ProgressDisplay.h"
#include "RenderPlot.h"
#include "TargetSearch.h"
#include "audiofile/InputFile.h"
#include "audiofile/ReplacingFile.h"
#include "audiofile/ReplacingFileSink.h"
#include "audiofile/SoundFileSource.h"
#include "audiofile/StreamSink.h"
#include "audiofile/WholeStream.h"
#include "mastering/LoudnessSearch.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
// Where standard input's copy goes when the temporary folder cannot take it: beside the output.
std::string folderOfOutput (const RenderOptions& o)
{
    if (o.outputPath.empty() || o.outputPath == "-")
        return {};
    const auto slash = o.outputPath.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : o.outputPath.substr (0, slash);
}

std::string openSource (const RenderOptions& o, InputFile& file, std::unique_ptr<AudioSource>& source)
{
    if (o.inputPath.empty())
    {
        source = std::make_unique<DemoSource>();
        return {};
    }

    if (auto error = file.open (o.inputPath, folderOfOutput (o)); ! error.empty())
        return error;

    auto sound = std::make_unique<SoundFileSource>();
    if (auto error = sound->open (file.fd(), o.inputPath); ! error.empty())
        return error;
    std::string error;
    auto whole = openWholeStream (file.fd(), sound->subjectName(), sound->format(), sound->oggLinks(), error);
    if (! error.empty())
        return error;
    if (whole != nullptr)
    {
        source = std::move (whole);
        return {};
    }
    source = std::move (sound);
    return {};
}

std::string openSink (const RenderOptions& o, const struct stat& input, double sampleRate, int numChannels,
                      int64_t length, std::string& path, std::string& formatName, std::unique_ptr<AudioSink>& sink)
{
    path = o.outputPath.empty() ? defaultOutputPath (o) : o.outputPath;

    OutputFormat format;
    if (auto error = chooseOutputFormat (path, o.bitDepth, format); ! error.empty())
        return error;
    formatName = format.name;
    allowForLength (format, length, numChannels, o.bitDepth);

    const struct stat* inputIdentity = o.inputPath.empty() ? nullptr : &input;
    if (path == "-")
    {
        auto stream = std::make_unique<StreamSink>();
        if (auto error = stream->open (format, o.bitDepth, sampleRate, numChannels, inputIdentity); ! error.empty())
            return error;
        sink = std::move (stream);
        return {};
    }

    auto file = std::make_unique<ReplacingFileSink>();
    if (auto error = file->open (path, format, sampleRate, numChannels, inputIdentity); ! error.empty())
        return error;
    sink = std::move (file);
    return {};
}

// The true peak of the finished file, read back from it before it becomes the output.
std::string measureWrittenTruePeak (const AudioSink& sink, double& truePeakDbtp)
{
    const int fd = sink.reopenFinished();
    if (fd < 0)
        return std::string ("cannot read the finished output back to measure its true peak: ") + std::strerror (errno);

    std::string error;
    {
        SoundFileSource written;
        error = written.open (fd, "the finished output");
        if (error.empty())
        {
            LoudnessMeter meter (written.numChannels(), written.sampleRate());
            juce::AudioBuffer<float> block (written.numChannels(), 8192);
            for (int n; (n = written.read (block.getArrayOfWritePointers(), block.getNumSamples())) > 0;)
                meter.add (block.getArrayOfReadPointers(), n);
            error = written.endError();
            truePeakDbtp = meter.figures().truePeakDbtp;
        }
    }
    ::close (fd);
    return error;
}
} // namespace

RenderAttempt::RenderAttempt() = default;
RenderAttempt::~RenderAttempt() = default;
RenderAttempt::RenderAttempt (RenderAttempt&&) noexcept = default;
RenderAttempt& RenderAttempt::operator= (RenderAttempt&&) noexcept = default;

// The input as the job holds it between renders: the source for the next render
// (the first is opened by open(), later ones reopen the file).
struct RenderJob::Input
{
    InputFile file;
    std::unique_ptr<AudioSource> source;
};

RenderJob::RenderJob (RenderOptions options) : o (std::move (options)), in (std::make_unique<Input>()) {}
RenderJob::~RenderJob() = default;

std::string RenderJob::open()
{
    started = std::chrono::steady_clock::now();

    if (auto error = openSource (o, in->file, in->source); ! error.empty())
        return error;

    inputIdentity = in->file.identity();
    numChannels = in->source->numChannels();
    sampleRate = in->source->sampleRate();
    length = in->source->declaredLength();  // -1: a stream of unknown length

    if (numChannels < 1 || numChannels > 2)
        return "input has " + std::to_string (numChannels) + " channels; only mono and stereo are supported";
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return "input sample rate " + std::to_string ((long) sampleRate) + " Hz is not supported (8000 to 768000 Hz)";

    // Integrated loudness is gated over 400 ms blocks: a shorter input has none to read.
    if (o.hasTarget && ! o.album && length >= 0 && (double) length < 0.4 * sampleRate)
    {
        char text[160];
        std::snprintf (text, sizeof (text), "--target-lufs needs at least 0.4 s of audio to measure integrated loudness;"
                       " the input holds %.2f s", (double) length / sampleRate);
        return text;
    }

    outputPath = o.outputPath.empty() ? defaultOutputPath (o) : o.outputPath;
    OutputFormat format;
    if (auto error = chooseOutputFormat (outputPath, o.bitDepth, format); ! error.empty())
        return error;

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
    r.length = length;
    r.chain = { level, o.enable, o.turbo, o.safe, o.monitor, o.blockSize };
    r.hasCeiling = o.hasCeiling;
    r.ceilingDb = o.ceilingDb;
    r.writtenBits = o.bitDepth == 32 ? 0 : o.bitDepth;
    r.read = [&source] (float* const* dest, int n) { return source.read (dest, n); };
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
    if (! o.plotPath.empty())
        plot = std::make_unique<PlotData> (length, sampleRate);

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
        copyError = copy->decode (*source, [&] (const float* const* ch, int n)
        {
            if (guard.accept (ch, numChannels, n))
                measuring.add (ch, n);
        }, std::move (spool));
    }
    if (auto error = guard.problem(); ! error.empty())
        return error;
    if (auto error = source->endError(); ! error.empty())
        return error;

    inputMeasured = true;
    inputFigures = before.figures();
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

double RenderJob::estimateLoudness (double level, double gainDb, bool chain, std::string& error, GatingBlocks* blocks)
{
    std::unique_ptr<InputFile> file;
    std::unique_ptr<AudioSource> source;
    if ((error = nextSource (file, source)); ! error.empty())
        return std::numeric_limits<double>::quiet_NaN();

    std::unique_ptr<LoudnessMeter> after;
    if (blocks == nullptr)
        after = std::make_unique<LoudnessMeter> (numChannels, sampleRate, LoudnessMeter::TruePeak::skipped);
    auto r = request (level, *source);
    r.runChain = chain;
    r.gain = std::pow (10.0, gainDb / 20.0);
    r.quickCeiling = true;
    r.after = after.get();
    r.afterBlocks = blocks;
    PassResult result;
    error = runRenderPass (r, result);
    if (error.empty())
        error = source->endError();
    if (! error.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return after != nullptr ? after->figures().integratedLufs : GatingBlocks::gatedLoudness ({ &blocks->energies() });
}

std::string RenderJob::attempt (double level, Pass kind, const std::string& label, RenderAttempt& a)
{
    a.level = level;

    std::unique_ptr<InputFile> reopened;  // the input opened again for this render, when not decoded
    std::unique_ptr<AudioSource> source;
    if (auto error = nextSource (reopened, source); ! error.empty())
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
    const bool stageMeasures = ! searching && o.hasCeiling && o.bitDepth == 32 && o.plotPath.empty();
    auto after = std::make_unique<LoudnessMeter> (numChannels, sampleRate,
                                                  searching || stageMeasures ? LoudnessMeter::TruePeak::skipped
                                                                             : LoudnessMeter::TruePeak::measured);
    if ((before != nullptr && ! before->isValid()) || ! after->isValid())
        return "loudness measurement could not be set up for this input";

    if (! o.plotPath.empty())
        a.plot = std::make_unique<PlotData> (length, sampleRate);

    auto r = request (level, *source);
    r.runChain = a.chain;
    r.gain = std::pow (10.0, a.gainDb / 20.0);
    r.stageMeasuresOutput = stageMeasures;
    InputGuard guard;
    r.read = [&guard, read = r.read, channels = numChannels] (float* const* dest, int n)
    {
        const int got = read (dest, n);
        return got > 0 && ! guard.accept (dest, channels, got) ? 0 : got;
    };
    r.before = before.get();
    r.after = after.get();
    r.afterBlocks = a.afterBlocks;
    r.plot = a.plot.get();
    auto* sink = a.sink.get();
    r.write = [sink] (const float* const* src, int n) { return sink->write (src, n); };

    // A bar on a terminal; in a log, the search's own lines say enough.
    ProgressDisplay progress (std::max<int64_t> (0, length), sampleRate,
                              showProgress && (! searching || isatty (STDERR_FILENO) != 0), label.c_str());
    r.progress = &progress;

    auto error = runRenderPass (r, a.pass);
    if (error == renderPassWriteFailed)
        error = a.sink->failure();
    if (error.empty())
        error = guard.problem();
    if (error.empty())
        error = source->endError();
    if (error.empty())
        error = a.sink->finish();
    if (! error.empty())
        return error;

    a.after = after->figures();
    a.afterTruePeakMeasured = after->measuresTruePeak();
    a.lufs = a.after.integratedLufs;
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
    std::string formatName;
    if (auto error = openSink (o, inputIdentity, sampleRate, numChannels, length, outputPath, formatName, a.sink); ! error.empty())
        return error;
    outputFormat = formatName;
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
    out.outputFormat = outputFormat;
    out.bitDepth = o.bitDepth;
    out.sampleRate = sampleRate;
    out.numChannels = numChannels;
    out.numSamples = a.pass.frames;
    out.level = a.pass.level;
    out.before = inputFigures;
    out.after = a.after;
    if (a.pass.outputTruePeak >= 0.0)
        out.after.truePeakDbtp = a.pass.outputTruePeak > 0.0 ? 20.0 * std::log10 (a.pass.outputTruePeak)
                                                             : -std::numeric_limits<double>::infinity();
    else if (! a.afterTruePeakMeasured)
        if (auto error = measureWrittenTruePeak (*a.sink, out.after.truePeakDbtp); ! error.empty())
            return error;
    out.hasCeiling = o.hasCeiling;
    out.ceilingDb = o.ceilingDb;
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
        juce::MemoryBlock png;
        if (auto plotError = drawRenderPlot (*a.plot, plotCaption (o, out), png); ! plotError.empty())
            return "cannot write plot " + ::quoted (o.plotPath) + ": " + plotError;
        if (auto plotError = picture.write (o.plotPath, "plot", png.getData(), png.getSize()); ! plotError.empty())
            return plotError;
        out.plotPath = absolutePath (o.plotPath);
    }

    out.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // The report goes out before the rename: when it cannot be delivered, the render
    // counts as failed and the previous output stays.
    if (deliver)
        if (auto problem = deliver (out); ! problem.empty())
            return problem;

    if (auto error = a.sink->commit(); ! error.empty())
        return error;
    return a.plot != nullptr ? picture.commit() : std::string();
}

PlotCaption plotCaption (const RenderOptions& o, const RenderOutcome& r)
{
    auto f = [] (double v, const char* format)
    {
        if (! std::isfinite (v))
            return std::string (v < 0 ? "-inf" : "n/a");
        char s[32];
        std::snprintf (s, sizeof (s), format, v);
        return std::string (s);
    };
    PlotCaption c;
    c.title = "Velmor render: " + r.inputName + "  ->  " + juce::File (r.outputPath).getFileName().toStdString();
    c.settings = "Level " + f (r.level, "%.3f") + " (drive " + f (r.level * 18.0, "%+.1f") + " dB)"
               + (o.turbo ? ", Turbo" : "") + (o.safe ? ", Safe" : "") + (! o.enable ? ", Enable off" : "")
               + (o.monitor ? ", Monitor" : "")
               + (o.hasCeiling ? ", ceiling " + f (o.ceilingDb, "%.1f") + " dBTP" : ", no ceiling stage")
               + (o.hasTarget ? (o.album ? ", album target " : ", target ") + f (o.targetLufs, "%.1f") + " LUFS ("
                                    + std::to_string (r.passes) + " passes)" : "");
    c.figures = "before: " + f (r.before.integratedLufs, "%.1f") + " LUFS, " + f (r.before.truePeakDbtp, "%.1f")
              + " dBTP, LRA " + f (r.before.rangeLu, "%.1f") + " LU     after: " + f (r.after.integratedLufs, "%.1f")
              + " LUFS, " + f (r.after.truePeakDbtp, "%.1f") + " dBTP, LRA " + f (r.after.rangeLu, "%.1f") + " LU";
    c.hasCeiling = o.hasCeiling;
    c.ceilingDb = o.hasCeiling ? o.ceilingDb : 0.0;
    c.hasTarget = o.hasTarget;
    c.targetLufs = o.targetLufs;
    c.albumTarget = o.album;
    c.trackLufs = r.after.integratedLufs;
    return c;
}

std::string runRender (const RenderOptions& o, RenderOutcome& out, const ReportDelivery& deliver)
{
    RenderJob job (o);
    job.showProgress = ! o.quiet;
    if (auto error = job.open(); ! error.empty())
        return error;

    RenderAttempt best;
    if (! o.hasTarget)
    {
        if (auto error = job.attempt (o.level, RenderJob::Pass::only, "rendering", best); ! error.empty())
            return error;
        return job.keep (best, out, deliver);
    }

    return renderToTarget (job, out, deliver);
}
