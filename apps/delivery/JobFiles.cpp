/*
 * Opens the two ends of a render and measures what it wrote. openSource picks the demo signal or
 * an input file, decoded through a sound file source or, where one applies, a whole-stream
 * decoder. openSink chooses a stream to standard output or a replacing file. The measuring helpers
 * reopen a finished sink and meter it. The rest turn the dither option into a kind and a name, and
 * word the refusal of an input that converts to no frames.
 */
#include "JobFiles.h"

#include "DemoSource.h"
#include "audiofile/AudioSink.h"
#include "audiofile/CarriedTags.h"
#include "audiofile/ReplacingFileSink.h"
#include "audiofile/SoundFileSource.h"
#include "audiofile/StreamSink.h"
#include "audiofile/WholeStream.h"
#include "mastering/SampleRateConverter.h"
#include "mastering/TruePeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

namespace
{
// Where standard input's copy goes when the temporary folder cannot take it: beside the output.
std::string folderOfOutput (const RenderOptions& o)
{
    // There is no output folder to offer for standard output or an unnamed output. Otherwise the
    // folder is the part before the last slash: "mix.wav" gives ".", "/mix.wav" gives "/", and
    // "a/b/mix.wav" gives "a/b".
    if (o.outputPath.empty() || o.outputPath == "-")
        return {};
    const auto slash = o.outputPath.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : o.outputPath.substr (0, slash);
}

} // namespace

std::string openSource (const RenderOptions& o, InputFile& file, std::unique_ptr<AudioSource>& source)
{
    // An empty input path means the built-in demo signal, with no file opened.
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
    // The whole-stream decoder carries over the speaker layout read by the sound file source.
    if (whole != nullptr)
    {
        whole->setSpeakers (sound->speakers());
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
    // Only lossless formats are sized for the length. `format` is a copy, so the change reaches
    // the sink opened below and not the caller.
    if (! format.lossy)
        allowForLength (format, length, numChannels, o.bitDepth);

    // A demo render passes no input identity to either sink.
    const struct stat* inputIdentity = o.inputPath.empty() ? nullptr : &input;
    // The path "-" writes to a stream, which is given no tags; any other path goes to a replacing
    // file that carries them.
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
        // The inner block destroys both readers before the descriptor is closed.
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
            // frames counts every decoded frame, so it holds the decoded length even when the read
            // stops on an error; the figures are taken either way.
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
    // Parts are joined with commas: three tags and one picture going to a FLAC output read "3
    // tags, 1 picture".
    auto add = [&s] (const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    if (! t.properties.empty())
        add (std::to_string (t.properties.size()) + " tag" + (t.properties.size() == 1 ? "" : "s"));
    // WAV outputs carry chunks (bext, cues) but no pictures; every other format carries pictures
    // but no chunks.
    const bool holdsPictures = format.name != "wav";
    if (! t.pictures.empty())
        add (std::to_string (t.pictures.size()) + (t.pictures.size() == 1 ? " picture" : " pictures")
             + (holdsPictures ? "" : " (not carried: a WAV output holds none)"));
    const bool holdsChunks = format.name == "wav";
    if (t.broadcast)
        add (holdsChunks ? "the broadcast (bext) chunk" : "the broadcast (bext) chunk not carried (" + format.name + " holds none)");
    if (t.cues)
        add (std::to_string (t.cues->cue_count) + " cue point" + (t.cues->cue_count == 1 ? "" : "s")
             + (holdsChunks ? (t.cueLabels.empty() ? "" : " with their labels") : " not carried"));
    if (t.droppedGainTags > 0)
        add (std::to_string (t.droppedGainTags) + " gain tag" + (t.droppedGainTags == 1 ? "" : "s")
             + " dropped (they measured the input)");
    for (const auto& what : t.leftOut)
        add ("left out: " + what);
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
        // The output is read through the sound file source alone, with no whole-stream decoder,
        // unlike measureDecoded.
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
    // Reads in pieces until startFrames are held or the source runs dry.
    while (got < TruePeakLimiter::startFrames)
    {
        for (int c = 0; c < channels; ++c)
            at[(size_t) c] = start.getWritePointer (c) + got;
        const int n = source.read (at.data(), TruePeakLimiter::startFrames - got);
        if (n <= 0)
            break;
        got += n;
    }
    // A short read counts as a failure only when the source reports an error. A signal that simply
    // ends early is measured over the frames it gave.
    if (got < TruePeakLimiter::startFrames && ! source.endError().empty())
        return std::numeric_limits<double>::quiet_NaN();
    return TruePeakLimiter::startPeakDb (start.getArrayOfReadPointers(), channels, got, rate,
                                         InterSamplePeaks::Reconstruction::quick);
}

Dither::Kind ditherKind (const RenderOptions& o)
{
    if (o.dither == "off")
        return Dither::Kind::off;
    if (o.dither == "shaped")
        return Dither::Kind::shaped;
    // With the dither option empty, a 16-bit output gets TPDF and any other bit depth gets none.
    // An unrecognised word also means off.
    if (o.dither == "tpdf" || (o.dither.empty() && o.bitDepth == 16))
        return Dither::Kind::tpdf;
    return Dither::Kind::off;
}

// Maps a kind back to the word the options use, giving "off" for any kind other than tpdf or
// shaped.
const char* ditherName (Dither::Kind k)
{
    return k == Dither::Kind::tpdf ? "tpdf" : k == Dither::Kind::shaped ? "shaped" : "off";
}

std::string tooShortForRate (int64_t frames, double sampleRate, double outputRate)
{
    // There is no complaint for an empty input, an unchanged rate, or a conversion that keeps at
    // least one frame. Only a non-empty input that converts to zero output frames is refused, with
    // its rates rounded to whole hertz.
    if (frames <= 0 || outputRate == sampleRate || SampleRateConverter::outputLength (frames, sampleRate, outputRate) > 0)
        return {};
    return "the input's " + std::to_string (frames) + (frames == 1 ? " frame" : " frames") + " at "
         + std::to_string (std::lround (sampleRate)) + (frames == 1 ? " Hz comes" : " Hz come") + " to no frame at the output's "
         + std::to_string (std::lround (outputRate)) + " Hz";
}
