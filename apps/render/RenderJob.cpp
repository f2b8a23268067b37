#include "RenderJob.h"

#include "BufferReader.h"
#include "DemoSignal.h"
#include "LoudnessSearch.h"
#include "ProgressDisplay.h"
#include "RenderPlot.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <unistd.h>

namespace
{
std::string inQuotes (const juce::String& s) { return "'" + s.toStdString() + "'"; }

// Finds the reader for the input, or says precisely why there is none.
std::string openInput (const RenderOptions& o, juce::AudioFormatManager& formats,
                       std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (o.inputPath.empty())
    {
        reader = std::make_unique<BufferReader> (DemoSignal::make(), DemoSignal::sampleRate);
        return {};
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.inputPath));

    if (file.isDirectory())
        return "input " + inQuotes (o.inputPath) + " is a folder, not an audio file";
    if (! file.existsAsFile())
        return "input file " + inQuotes (o.inputPath) + " does not exist";
    if (! file.hasReadAccess())
        return "input file " + inQuotes (o.inputPath) + " is not readable (permission denied)";

    auto stream = file.createInputStream();
    if (stream == nullptr || stream->failedToOpen())
        return "input file " + inQuotes (o.inputPath) + " could not be opened";

    reader.reset (formats.createReaderFor (file));
    if (reader != nullptr)
        return {};

    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav" || ext == ".aif" || ext == ".aiff" || ext == ".flac")
        return "input file " + inQuotes (o.inputPath) + " is corrupt or not a valid "
             + ext.substring (1).toUpperCase().toStdString() + " file";

    return "input file " + inQuotes (o.inputPath) + " is not in a supported format (WAV, AIFF or FLAC)";
}

struct OutputPlan
{
    juce::File file;
    juce::AudioFormat* format = nullptr;
    std::string formatName;
};

std::string planOutput (const RenderOptions& o, const juce::File& inputFile,
                        juce::WavAudioFormat& wav, juce::FlacAudioFormat& flac, OutputPlan& plan)
{
    const std::string path = o.outputPath.empty() ? defaultOutputPath (o) : o.outputPath;
    plan.file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));

    const auto ext = plan.file.getFileExtension().toLowerCase();
    if (ext == ".wav")
    {
        plan.format = &wav;
        plan.formatName = "wav";
    }
    else if (ext == ".flac")
    {
        if (o.bitDepth == 32)
            return "FLAC output supports 16 or 24 bits, not 32 (use a .wav output for 32-bit float)";
        plan.format = &flac;
        plan.formatName = "flac";
    }
    else
    {
        return "output file " + inQuotes (path) + " must end in .wav or .flac";
    }

    if (plan.file.isDirectory())
        return "cannot write output " + inQuotes (path) + ": it is a folder";
    if (! plan.file.getParentDirectory().isDirectory())
        return "cannot write output " + inQuotes (path) + ": folder "
             + inQuotes (plan.file.getParentDirectory().getFullPathName()) + " does not exist";
    if (inputFile != juce::File() && plan.file == inputFile)
        return "output " + inQuotes (path) + " is the input file; choose another name";

    return {};
}

} // namespace

struct RenderJob::Input
{
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::File inputFile;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    OutputPlan plan;
};

RenderJob::RenderJob (RenderOptions options) : o (std::move (options)), in (std::make_unique<Input>()) {}
RenderJob::~RenderJob() = default;

std::string RenderJob::open()
{
    started = std::chrono::steady_clock::now();
    in->formats.registerBasicFormats();

    if (auto error = openInput (o, in->formats, in->reader); ! error.empty())
        return error;

    numChannels = (int) in->reader->numChannels;
    sampleRate = in->reader->sampleRate;
    length = in->reader->lengthInSamples;

    if (numChannels < 1 || numChannels > 2)
        return "input has " + std::to_string (numChannels) + " channels; only mono and stereo are supported";
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return "input sample rate " + std::to_string ((long) sampleRate) + " Hz is not supported (8000 to 768000 Hz)";

    in->inputFile = o.inputPath.empty()
        ? juce::File()
        : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.inputPath));

    if (auto error = planOutput (o, in->inputFile, in->wav, in->flac, in->plan); ! error.empty())
        return error;

    if (! in->plan.format->getPossibleSampleRates().contains ((int) sampleRate) && in->plan.formatName == "flac")
        return "FLAC output does not support a sample rate of " + std::to_string ((long) sampleRate) + " Hz";

    if (! o.plotPath.empty())
    {
        const auto png = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.plotPath));
        if (! png.getParentDirectory().isDirectory())
            return "cannot write plot " + inQuotes (o.plotPath) + ": folder "
                 + inQuotes (png.getParentDirectory().getFullPathName()) + " does not exist";
        if (png == in->inputFile || png == in->plan.file)
            return "plot " + inQuotes (o.plotPath) + " would overwrite a sound file; choose another name";
    }
    return {};
}

PassRequest RenderJob::request (double level) const
{
    PassRequest r;
    r.numChannels = numChannels;
    r.sampleRate = sampleRate;
    r.length = length;
    r.chain = { level, o.enable, o.turbo, o.safe, o.monitor, o.blockSize };
    r.hasCeiling = o.hasCeiling;
    r.ceilingDb = o.ceilingDb;
    // Each render reads the input from its start.
    auto* reader = in->reader.get();
    const int channels = numChannels;
    auto position = std::make_shared<juce::int64> (0);
    const auto total = length;
    r.read = [reader, channels, position, total] (float* const* dest, int n) -> int
    {
        const int count = (int) std::min<juce::int64> (n, total - *position);
        if (count <= 0 || ! reader->read (dest, channels, *position, count))
            return 0;
        *position += count;
        return count;
    };
    return r;
}

std::string RenderJob::attempt (double level, const std::string& label, RenderAttempt& a)
{
    const auto& plan = in->plan;
    a.level = level;

    // Written beside the target; kept() renames it over the target.
    a.temp = std::make_unique<juce::TemporaryFile> (plan.file, juce::TemporaryFile::useHiddenFile);
    auto stream = a.temp->getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        return "cannot write output " + inQuotes (plan.file.getFullPathName()) + ": "
             + (stream != nullptr ? stream->getStatus().getErrorMessage().toStdString() : std::string ("cannot create file"));

    std::unique_ptr<juce::AudioFormatWriter> writer (
        plan.format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, o.bitDepth, {}, 0));
    if (writer == nullptr)
        return "cannot write " + std::to_string (o.bitDepth) + "-bit " + plan.formatName + " at "
             + std::to_string ((long) sampleRate) + " Hz";
    stream.release();  // the writer owns it now

    // The input is the same at every Level: it is measured by the first render only.
    const bool first = ! inputMeasured;
    std::unique_ptr<LoudnessMeter> before;
    if (first)
        before = std::make_unique<LoudnessMeter> (numChannels, sampleRate);
    a.after = std::make_unique<LoudnessMeter> (numChannels, sampleRate);
    if ((before != nullptr && ! before->isValid()) || ! a.after->isValid())
        return "loudness measurement could not be set up for this input";

    if (! o.plotPath.empty())
        a.plot = std::make_unique<PlotData> (length, sampleRate);

    auto r = request (level);
    r.before = before.get();
    r.after = a.after.get();
    r.plot = a.plot.get();
    auto* w = writer.get();
    const int channels = numChannels;
    r.write = [w, channels] (const float* const* src, int n) { return w->writeFromFloatArrays (src, channels, n); };

    // A bar on a terminal; in a log, the search's own lines say enough.
    const bool searching = label != "rendering";
    ProgressDisplay progress (length, sampleRate, showProgress && (! searching || isatty (STDERR_FILENO) != 0), label.c_str());
    r.progress = &progress;

    const auto error = runRenderPass (r, a.pass);
    writer.reset();  // completes the file header
    if (! error.empty())
        return error;
    if (a.pass.frames != length)
        return "reading the input failed at sample " + std::to_string (a.pass.frames);

    a.lufs = a.after->figures().integratedLufs;
    if (first)
    {
        inputMeasured = true;
        inputFigures = before->figures();
        if (a.plot != nullptr)
            inputPlot = std::make_unique<PlotData> (*a.plot);
    }
    return {};
}

std::string RenderJob::keep (RenderAttempt& a, RenderOutcome& out)
{
    const auto& plan = in->plan;
    if (a.temp == nullptr || ! a.temp->overwriteTargetFileWithTemporary())
        return "cannot write output " + inQuotes (plan.file.getFullPathName()) + ": renaming the finished file failed";

    out.inputName = o.inputPath.empty() ? std::string ("demo") : o.inputPath;
    out.outputPath = plan.file.getFullPathName().toStdString();
    out.outputFormat = plan.formatName;
    out.bitDepth = o.bitDepth;
    out.sampleRate = sampleRate;
    out.numChannels = numChannels;
    out.numSamples = length;
    out.level = a.pass.level;
    out.before = inputFigures;
    out.after = a.after->figures();
    out.hasCeiling = o.hasCeiling;
    out.ceilingDb = o.ceilingDb;
    out.deepestReductionDb = a.pass.deepestReductionDb;
    out.passes = std::max<int> (1, (int) out.tries.size());

    if (a.plot != nullptr)
    {
        a.plot->takeBefore (*inputPlot);
        const auto png = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.plotPath));
        if (auto plotError = writeRenderPlot (*a.plot, plotCaption (o, out), png); ! plotError.empty())
            return plotError;
        out.plotPath = png.getFullPathName().toStdString();
    }

    out.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return {};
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
               + (o.hasTarget ? ", target " + f (o.targetLufs, "%.1f") + " LUFS (" + std::to_string (r.passes) + " passes)" : "");
    c.figures = "before: " + f (r.before.integratedLufs, "%.1f") + " LUFS, " + f (r.before.truePeakDbtp, "%.1f")
              + " dBTP, LRA " + f (r.before.rangeLu, "%.1f") + " LU     after: " + f (r.after.integratedLufs, "%.1f")
              + " LUFS, " + f (r.after.truePeakDbtp, "%.1f") + " dBTP, LRA " + f (r.after.rangeLu, "%.1f") + " LU";
    c.hasCeiling = o.hasCeiling;
    c.ceilingDb = o.hasCeiling ? o.ceilingDb : 0.0;
    c.hasTarget = o.hasTarget;
    c.targetLufs = o.targetLufs;
    return c;
}

namespace
{
std::string lufsLine (const LoudnessTry& t, int pass, double target)
{
    char s[160];
    std::snprintf (s, sizeof (s), "search: pass %d, Level %.3f -> %.2f LUFS (target %.1f)", pass, t.level, t.lufs, target);
    return s;
}
} // namespace

std::string runRender (const RenderOptions& o, RenderOutcome& out)
{
    RenderJob job (o);
    job.showProgress = ! o.quiet;
    if (auto error = job.open(); ! error.empty())
        return error;

    RenderAttempt best;
    if (! o.hasTarget)
    {
        if (auto error = job.attempt (o.level, "rendering", best); ! error.empty())
            return error;
        return job.keep (best, out);
    }

    // Every try is a complete render; the one closest to the target is kept, so
    // the file that lands is the one written, with no render to repeat.
    int pass = 0;
    std::string trialError;
    const auto found = searchLevelForLoudness (
        o.targetLufs, loudnessSearchTolerance, o.level,
        [&] (double level)
        {
            RenderAttempt a;
            trialError = job.attempt (level, "pass " + std::to_string (pass + 1), a);
            if (! trialError.empty())
                return std::numeric_limits<double>::quiet_NaN();
            ++pass;
            if (! o.quiet)
                std::fprintf (stderr, "%s\n", lufsLine ({ level, a.lufs }, pass, o.targetLufs).c_str());
            const double lufs = a.lufs;
            if (best.temp == nullptr || std::fabs (lufs - o.targetLufs) < std::fabs (best.lufs - o.targetLufs))
                best = std::move (a);
            return lufs;
        },
        [&] { return trialError; });
    out.tries = found.tries;
    if (! found.found)
        return found.error;
    return job.keep (best, out);
}
