#include "RenderJob.h"

#include "CodecProbe.h"
#include "DecodedInput.h"
#include "DemoSource.h"
#include "InputGuard.h"
#include "MeasuringThread.h"
#include "OutputNames.h"
#include "ProgressDisplay.h"
#include "RenderPlot.h"
#include "TargetSearch.h"
#include "audiofile/CarriedTags.h"
#include "audiofile/InputFile.h"
#include "audiofile/LossyEncoding.h"
#include "audiofile/ReplacingFile.h"
#include "audiofile/ReplacingFileSink.h"
#include "audiofile/SoundFileSource.h"
#include "audiofile/StreamSink.h"
#include "audiofile/WholeStream.h"
#include "mastering/LoudnessSearch.h"
#include "mastering/SampleRateConverter.h"
#include "mastering/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>
#include <utility>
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
                      int64_t length, const std::string& path, OutputFormat format,
                      const std::shared_ptr<const CarriedTags>& tags, std::unique_ptr<AudioSink>& sink)
{
    if (! format.lossy)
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
    if (auto error = file->open (path, format, sampleRate, numChannels, inputIdentity, tags); ! error.empty())
        return error;
    sink = std::move (file);
    return {};
}

// The finished file decoded whole: its figures (the true peak with the ceiling stage's own
// detector) and its length in frames.
std::string measureDecoded (const AudioSink& sink, LoudnessFigures& figures, int64_t& frames)
{
    const int fd = sink.reopenFinished();
    if (fd < 0)
        return std::string ("cannot read the encoded output back to measure it: ") + std::strerror (errno);

    // Read as an input of the same format is read (MP3 and Opus by their own decoders).
    std::string error;
    {
        SoundFileSource sound;
        error = sound.open (fd, "the encoded output");
        std::unique_ptr<AudioSource> whole;
        if (error.empty())
            whole = openWholeStream (fd, sound.subjectName(), sound.format(), sound.oggLinks(), error);
        if (error.empty())
        {
            AudioSource& written = whole != nullptr ? *whole : static_cast<AudioSource&> (sound);
            LoudnessMeter meter (written.numChannels(), written.sampleRate());
            juce::AudioBuffer<float> block (written.numChannels(), 8192);
            frames = 0;
            for (int n; (n = written.read (block.getArrayOfWritePointers(), block.getNumSamples())) > 0; frames += n)
                meter.add (block.getArrayOfReadPointers(), n);
            error = written.endError();
            figures = meter.figures();
        }
    }
    ::close (fd);
    return error;
}

// What the output takes of the input's tags, as the report says it.
std::string describeCarried (const CarriedTags& t, const OutputFormat& format)
{
    std::string s;
    auto add = [&s] (const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    if (! t.properties.empty())
        add (std::to_string (t.properties.size()) + " tag" + (t.properties.size() == 1 ? "" : "s"));
    const bool holdsPictures = format.name != "wav";
    if (! t.pictures.empty())
        add (std::to_string (t.pictures.size()) + (t.pictures.size() == 1 ? " picture" : " pictures")
             + (holdsPictures ? "" : " (not carried: a WAV output holds none)"));
    const bool holdsChunks = format.name == "wav";
    if (t.broadcast)
        add (holdsChunks ? "the broadcast (bext) chunk" : "the broadcast (bext) chunk not carried (" + format.name + " holds none)");
    if (t.cues)
        add (std::to_string (t.cues->cue_count) + " cue point" + (t.cues->cue_count == 1 ? "" : "s")
             + (holdsChunks ? "" : " not carried"));
    if (t.droppedGainTags > 0)
        add (std::to_string (t.droppedGainTags) + " gain tag" + (t.droppedGainTags == 1 ? "" : "s")
             + " dropped (they measured the input)");
    return s;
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

// The quick detector's largest reading (dBTP) over the first samples the ceiling stage holds
// with its start allowance; NaN when the signal cannot be read.
double quickStartPeakDb (AudioSource& source, int channels, double rate)
{
    juce::AudioBuffer<float> start (channels, TruePeakLimiter::startFrames);
    std::vector<float*> at ((size_t) channels);
    int got = 0;
    while (got < TruePeakLimiter::startFrames)
    {
        for (int c = 0; c < channels; ++c)
            at[(size_t) c] = start.getWritePointer (c) + got;
        const int n = source.read (at.data(), TruePeakLimiter::startFrames - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got < TruePeakLimiter::startFrames && ! source.endError().empty())
        return std::numeric_limits<double>::quiet_NaN();
    return TruePeakLimiter::startPeakDb (start.getArrayOfReadPointers(), channels, got, rate,
                                         InterSamplePeaks::Reconstruction::quick);
}

// An input so short that at the output's rate it holds no frame at all: refused, not an
// empty file.
std::string tooShortForRate (int64_t frames, double sampleRate, double outputRate)
{
    if (frames <= 0 || outputRate == sampleRate || SampleRateConverter::outputLength (frames, sampleRate, outputRate) > 0)
        return {};
    return "the input's " + std::to_string (frames) + (frames == 1 ? " frame" : " frames") + " at "
         + std::to_string (std::lround (sampleRate)) + (frames == 1 ? " Hz comes" : " Hz come") + " to no frame at the output's "
         + std::to_string (std::lround (outputRate)) + " Hz";
}
} // namespace

Dither::Kind ditherKind (const RenderOptions& o)
{
    if (o.dither == "off")
        return Dither::Kind::off;
    if (o.dither == "shaped")
        return Dither::Kind::shaped;
    if (o.dither == "tpdf" || (o.dither.empty() && o.bitDepth == 16))
        return Dither::Kind::tpdf;
    return Dither::Kind::off;
}

const char* ditherName (Dither::Kind k)
{
    return k == Dither::Kind::tpdf ? "tpdf" : k == Dither::Kind::shaped ? "shaped" : "off";
}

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
        // The chunks count samples: at another output rate, the output's samples.
        if (o.outputRate != 0)
            convertChunkPositions (*carried, o.outputRate);
        if (! carried->empty() || carried->droppedGainTags > 0)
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
                                    CodecProbe* probe)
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
    if (keepsTryOutput && own != nullptr && ! fromTry)
    {
        if (tryOutput == nullptr)
            tryOutput = std::make_unique<DecodedInput>();
        keeping = tryOutput->start (numChannels, outputRate).empty();
        if (keeping)
            r.stageInput = [this, &keeping] (const float* const* ch, int n) { keeping = keeping && tryOutput->add (ch, n); };
    }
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
    const bool stageMeasures = ! searching && o.hasCeiling && exactEnough && o.plotPath.empty() && ! format.lossy;
    // A lossy file's figures are read from its decoded copy (checkCodec), so the render
    // itself needs no meter on its output (unless a picture draws it).
    const bool decodedLater = format.lossy && ! searching && outputPath != "-" && o.plotPath.empty();
    std::unique_ptr<LoudnessMeter> after;
    if (! decodedLater)
        after = std::make_unique<LoudnessMeter> (numChannels, outputRate,
                                                 searching || stageMeasures ? LoudnessMeter::TruePeak::skipped
                                                                            : LoudnessMeter::TruePeak::measured);
    if ((before != nullptr && ! before->isValid()) || (after != nullptr && ! after->isValid()))
        return "loudness measurement could not be set up for this input";
    if (after != nullptr && tags != nullptr && tags->broadcast != nullptr)
        after->readShortTermMaximum();

    if (! o.plotPath.empty())
        a.plot = std::make_unique<PlotData> (length, sampleRate, outputRate);

    auto r = requestAt (level, a.gainDb, a.chain, fromTry, *source);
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
    ProgressDisplay progress (std::max<int64_t> (0, fromTry ? tryOutput->frames() : length), fromTry ? outputRate : sampleRate,
                              showProgress && (! searching || isatty (STDERR_FILENO) != 0), label.c_str());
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

std::string RenderJob::checkCodec (RenderAttempt& a, bool& again, bool aimsAtTarget)
{
    again = false;
    if (! format.lossy || outputPath == "-")
        return {};

    int64_t frames = 0;
    if (auto error = measureDecoded (*a.sink, a.decoded, frames); ! error.empty())
        return error;
    a.decodedMeasured = true;
    a.renders = ++codecRenders;
    // Every sample rendered is in the file: the encoder's delay and padding are marked for
    // the decoder to take off (the LAME tag, Opus' pre-skip, the Ogg pages' granule positions).
    if (frames != a.pass.outputFrames)
        return "the encoded output decodes to " + std::to_string (frames) + " frames, not the "
             + std::to_string (a.pass.outputFrames) + " rendered";
    // A codec's low-pass takes off loudness (K-weighting counts the top octave): a target
    // render aims again, lower or higher by what the codec changed.
    const double loudnessMiss = aimsAtTarget ? a.decoded.integratedLufs - o.targetLufs : 0.0;
    const bool loudnessMissed = std::isfinite (loudnessMiss) && std::fabs (loudnessMiss) > loudnessAfterCodecTolerance;
    const bool peakPassed = o.hasCeiling && a.decoded.truePeakDbtp > o.ceilingDb;
    if (! loudnessMissed && ! peakPassed)
        return {};

    // The codec pushed the peaks past the ceiling: the stage aims lower by the excess and a
    // margin, since what the encoder adds moves by a tenth of a dB or two from one render to
    // the next; a margin that did not do grows.
    constexpr int mostRenders = 5;
    const double marginDb = 0.15 * codecRenders;
    const double excess = peakPassed ? a.decoded.truePeakDbtp - o.ceilingDb : 0.0;
    char text[200];
    if (codecRenders - holdFrom >= mostRenders)
    {
        if (peakPassed)
            std::snprintf (text, sizeof (text), "after %d renders the decoded %s still peaks at %.2f dBTP, over the ceiling"
                           " of %.1f dBTP (the ceiling stage at %.2f); a higher bitrate or quality may hold it",
                           codecRenders, format.name.c_str(), a.decoded.truePeakDbtp, o.ceilingDb, stageCeilingDb);
        else
            std::snprintf (text, sizeof (text), "after %d renders the decoded %s measures %.2f LUFS, more than %.1f LU"
                           " from the target", codecRenders, format.name.c_str(), a.decoded.integratedLufs,
                           loudnessAfterCodecTolerance);
        return text;
    }
    if (peakPassed)
    {
        stageCeilingDb -= excess + marginDb;
        if (! o.quiet)
            std::fprintf (stderr, "codec: the decoded %s peaks at %.2f dBTP, %.2f dB over the ceiling; the ceiling stage"
                          " renders again at %.2f dBTP\n", format.name.c_str(), a.decoded.truePeakDbtp, excess, stageCeilingDb);
    }
    if (loudnessMissed)
    {
        codecLoudnessShift += loudnessMiss;
        if (! o.quiet)
            std::fprintf (stderr, "codec: the decoded %s measures %.2f LUFS; the render aims at %.2f LUFS\n",
                          format.name.c_str(), a.decoded.integratedLufs, o.targetLufs - codecLoudnessShift);
    }
    again = true;
    return {};
}

double RenderJob::plainGainLoudness (double gainDb)
{
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    if (! inputGatingKept || gainDb > 0.0 || outputRate != sampleRate || decoded == nullptr || programme)
        return unknown;
    if (o.hasCeiling)
    {
        if (std::isnan (inputStartPeakDb))
        {
            auto source = decoded->replay();
            inputStartPeakDb = quickStartPeakDb (*source, numChannels, sampleRate);
        }
        if (! TruePeakLimiter::leavesUnchanged (inputQuickPeakDb + gainDb, inputStartPeakDb + gainDb, stageCeilingDb))
            return unknown;
    }
    const auto blocks = GatingBlocks::turnedDown (inputGating, gainDb);
    return GatingBlocks::gatedLoudness ({ &blocks });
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
    PassResult result;
    auto error = runRenderPass (r, result);
    probe.finish();
    if (error.empty())
        error = source->endError();
    return error;
}

std::unique_ptr<CodecProbe> RenderJob::codecProbe()
{
    if (! format.lossy || outputPath == "-" || codecProbed)
        return nullptr;
    codecProbed = true;
    // Peaks well under the ceiling need no exact reading.
    return std::make_unique<CodecProbe> (format, outputRate, numChannels, o.hasCeiling ? stageCeilingDb - 0.5 : HUGE_VAL);
}

bool RenderJob::allowForCodec (const CodecProbe& probe, std::string& note, bool aimsAtTarget)
{
    char text[300];
    if (! probe.usable())
    {
        if (! probe.problem().empty())
            note += "codec: the excerpts could not be encoded (" + probe.problem() + "); the written file is checked alone\n";
        return false;
    }
    // The excerpts are a fifth of the signal: the whole file's highest push is often a
    // little more than theirs (by up to 0.15 dB on released music at MP3 320), so excerpts
    // that come within the margin of the ceiling count as passing it.
    constexpr double marginDb = 0.2;
    bool changed = false;
    const double excess = probe.decodedTruePeakDb() - stageCeilingDb;
    if (o.hasCeiling && excess + marginDb > 0.0)
    {
        stageCeilingDb -= excess + marginDb;
        changed = true;
        std::snprintf (text, sizeof (text), "codec: excerpts through the %s encoder peak at %.2f dBTP, %+.2f dB from the ceiling;"
                       " the ceiling stage works at %.2f dBTP\n", format.name.c_str(), probe.decodedTruePeakDb(), excess,
                       stageCeilingDb);
        note += text;
    }
    const double loudness = probe.loudnessChangeLu();
    if (aimsAtTarget && o.hasTarget && std::fabs (loudness) > loudnessAfterCodecTolerance)
    {
        codecLoudnessShift += loudness;
        changed = true;
        std::snprintf (text, sizeof (text), "codec: excerpts through the %s encoder measure %+.2f LU; the render aims at %.2f LUFS\n",
                       format.name.c_str(), loudness, o.targetLufs - codecLoudnessShift);
        note += text;
    }
    return changed;
}

std::string RenderJob::codecAdjustment() const
{
    char text[200];
    std::string s = "for the " + format.name + " encoder's changes";
    if (stageCeilingDb != o.ceilingDb)
    {
        std::snprintf (text, sizeof (text), " (the ceiling stage at %.2f dBTP)", stageCeilingDb);
        s += text;
    }
    if (codecLoudnessShift != 0.0)
    {
        std::snprintf (text, sizeof (text), " (aiming %+.2f LU off the target)", -codecLoudnessShift);
        s += text;
    }
    return s;
}

std::string RenderJob::holdThroughCodec (RenderAttempt& a)
{
    // An album renders its tracks again at new settings: each time a track gets the renders a
    // file gets, while its margin keeps growing with every render it had.
    holdFrom = codecRenders;
    for (;;)
    {
        bool again = false;
        if (auto error = checkCodec (a, again, false); ! error.empty() || ! again)
            return error;
        RenderAttempt next;
        next.gainDb = a.gainDb;
        next.chain = a.chain;
        if (auto error = attempt (a.level, Pass::only, "rendering", next); ! error.empty())
            return error;
        a = std::move (next);
    }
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
    std::string output = r.outputFormat == "mp3" ? "MP3 " + r.encoding + ", "
                       : r.outputFormat == "ogg" ? "Ogg Vorbis " + r.encoding + ", "
                       : r.outputFormat == "opus" ? "Opus " + r.encoding + ", "
                       : (r.outputFormat == "wav" ? "WAV " : "FLAC ") + std::to_string (r.bitDepth) + (r.bitDepth == 32 ? "-bit float, " : "-bit, ");
    output += f (r.sampleRate, "%.0f") + " Hz";
    if (r.inputRate > 0.0 && r.inputRate != r.sampleRate)
        output += " from " + f (r.inputRate, "%.0f") + " Hz";
    if (r.dither == "tpdf" || r.dither == "shaped")
        output += r.dither == "tpdf" ? ", TPDF dither" : ", shaped dither";
    c.title = "Velmor render: " + r.inputName + "  ->  " + juce::File (r.outputPath).getFileName().toStdString() + "  (" + output + ")";
    // What was done to the signal: the chain at its Level and any gain after it, or the gain alone.
    const std::string gain = r.gainDb != 0.0 ? f (r.gainDb, "%+.2f") + " dB" : std::string();
    c.settings = (r.chainRun ? "Level " + f (r.level, "%.3f") + " (drive " + f (r.level * 18.0, "%+.1f") + " dB)"
                               + (gain.empty() ? std::string() : ", then gain " + gain)
                             : "chain not run: gain " + (gain.empty() ? std::string ("0.00 dB") : gain))
               + (o.turbo && r.chainRun ? ", Turbo" : "") + (o.safe && r.chainRun ? ", Safe" : "")
               + (! o.enable && r.chainRun ? ", Enable off" : "") + (o.monitor && r.chainRun ? ", Monitor" : "")
               + (o.hasCeiling ? ", ceiling " + f (o.ceilingDb, "%.1f") + " dBTP (stage's final " + f (r.stageCeilingDb, "%.2f") + ")"
                               : ", no ceiling stage")
               + (o.hasTarget ? (o.album ? ", album target " : ", target ") + f (o.targetLufs, "%.1f") + " LUFS (" + std::to_string (r.passes) + " passes)" : "")
               + (o.preset.empty() ? "" : ", preset " + o.preset);
    c.figures = "before: " + f (r.before.integratedLufs, "%.1f") + " LUFS, " + f (r.before.truePeakDbtp, "%.1f")
              + " dBTP, LRA " + f (r.before.rangeLu, "%.1f") + " LU     after: " + f (r.after.integratedLufs, "%.1f")
              + " LUFS, " + f (r.after.truePeakDbtp, "%.1f") + " dBTP, LRA " + f (r.after.rangeLu, "%.1f") + " LU";
    // A lossy output: what the codec did to the peaks (the after figures are the decoded file's).
    if (r.codecChecked)
        c.figures += r.hasCeiling ? " (decoded: " + f (r.after.truePeakDbtp - r.stageCeilingDb, "%+.2f")
                                        + " dB from the ceiling stage's final " + f (r.stageCeilingDb, "%.2f") + " dBTP)"
                                  : std::string (" (decoded)");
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
        // A preset that sets no target (cd) keeps the sound as it is under the preset's
        // ceiling: no Level was asked for, so the chain is left out (Level 0 would still compress).
        if (! o.preset.empty() && ! o.levelGiven)
            best.chain = false;
        if (auto error = job.attempt (o.level, RenderJob::Pass::only, "rendering", best); ! error.empty())
            return error;
        if (auto error = job.holdThroughCodec (best); ! error.empty())
            return error;
        return job.keep (best, out, deliver);
    }

    // A lower ceiling for the codec's sake changes the loudness too: the search runs again.
    // The report lists every pass, the earlier searches' too.
    std::vector<LoudnessTry> earlier;
    for (;;)
    {
        best = RenderAttempt();
        if (auto error = renderToTarget (job, out, best); ! error.empty())
            return ! job.codecAdjusted() ? error : job.codecAdjustment() + ": " + error;
        out.tries.insert (out.tries.begin(), earlier.begin(), earlier.end());
        bool again = false;
        if (auto error = job.checkCodec (best, again, true); ! error.empty())
            return error;
        // A lossy render is measured once decoded: that is the loudness its pass lists.
        if (best.decodedMeasured && ! out.tries.empty() && std::isnan (out.tries.back().lufs))
            out.tries.back().lufs = best.decoded.integratedLufs;
        if (! again)
            return job.keep (best, out, deliver);
        earlier = out.tries;
    }
}
