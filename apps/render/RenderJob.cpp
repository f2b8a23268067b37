#include "RenderJob.h"

#include "DemoSource.h"
#include "InputFile.h"
#include "ProgressDisplay.h"
#include "ReplacingFileSink.h"
#include "SoundFileSource.h"
#include "StreamSink.h"

#include "plugin/PluginProcessor.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
// The report names the output in full; the bytes of the name stay as given.
std::string absolutePath (const std::string& path)
{
    if (! path.empty() && path[0] == '/')
        return path;
    std::vector<char> cwd (4096);
    while (::getcwd (cwd.data(), cwd.size()) == nullptr)
    {
        if (errno != ERANGE)
            return path;
        cwd.resize (cwd.size() * 2);
    }
    std::string dir (cwd.data());
    return (dir == "/" ? dir : dir + "/") + (path.rfind ("./", 0) == 0 ? path.substr (2) : path);
}

std::string openSource (const RenderOptions& o, InputFile& file, std::unique_ptr<AudioSource>& source)
{
    if (o.inputPath.empty())
    {
        source = std::make_unique<DemoSource>();
        return {};
    }

    if (auto error = file.open (o.inputPath); ! error.empty())
        return error;

    auto sound = std::make_unique<SoundFileSource>();
    if (auto error = sound->open (file.fd(), file.isRegularFile(), o.inputPath); ! error.empty())
        return error;
    source = std::move (sound);
    return {};
}

std::string openSink (const RenderOptions& o, const InputFile& input, double sampleRate, int numChannels,
                      int64_t length, std::string& path, std::string& formatName, std::unique_ptr<AudioSink>& sink)
{
    path = o.outputPath.empty() ? defaultOutputPath (o) : o.outputPath;

    OutputFormat format;
    if (auto error = chooseOutputFormat (path, o.bitDepth, format); ! error.empty())
        return error;
    formatName = format.name;
    allowForLength (format, length, numChannels, o.bitDepth);

    const struct stat* inputIdentity = o.inputPath.empty() ? nullptr : &input.identity();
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

void applySettings (VelmorAudioProcessor& p, const RenderOptions& o)
{
    const auto& range = p.dbMain->getNormalisableRange();
    p.dbMain->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) o.level)));
    *p.dbEnable = o.enable;
    *p.dbTurbo = o.turbo;
    *p.dbSafe = o.safe;
    *p.dbMonitor = o.monitor;
}
} // namespace

std::string runRender (const RenderOptions& o, RenderOutcome& out, const ReportDelivery& deliver)
{
    const auto started = std::chrono::steady_clock::now();

    InputFile inputFile;
    std::unique_ptr<AudioSource> source;
    if (auto error = openSource (o, inputFile, source); ! error.empty())
        return error;

    const int numChannels = source->numChannels();
    const double sampleRate = source->sampleRate();
    const juce::int64 length = source->declaredLength();  // -1: a stream of unknown length

    if (numChannels < 1 || numChannels > 2)
        return "input has " + std::to_string (numChannels) + " channels; only mono and stereo are supported";
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return "input sample rate " + std::to_string ((long) sampleRate) + " Hz is not supported (8000 to 768000 Hz)";

    std::string outputPath, formatName;
    std::unique_ptr<AudioSink> sink;
    if (auto error = openSink (o, inputFile, sampleRate, numChannels, length, outputPath, formatName, sink); ! error.empty())
        return error;

    LoudnessMeter before (numChannels, sampleRate), after (numChannels, sampleRate);
    if (! before.isValid() || ! after.isValid())
        return "loudness measurement could not be set up for this input";

    VelmorAudioProcessor processor;
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "the processor refused the " + set.getDescription().toStdString() + " channel layout";

    applySettings (processor, o);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, o.blockSize);
    processor.prepareToPlay (sampleRate, o.blockSize);

    juce::AudioBuffer<float> block (numChannels, o.blockSize);
    juce::MidiBuffer midi;
    ProgressDisplay progress (juce::jmax ((juce::int64) 0, length), sampleRate, ! o.quiet);

    std::string error;
    juce::int64 pos = 0;
    for (;;)
    {
        const int n = source->read (block.getArrayOfWritePointers(), o.blockSize);
        if (n <= 0)
            break;

        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);

        before.add (view, n);
        processor.processBlock (view, midi);
        after.add (view, n);

        if (! sink->write (view.getArrayOfReadPointers(), n))
        {
            error = sink->failure();
            break;
        }

        pos += n;
        progress.update (length >= 0 ? juce::jmin (pos, length) : pos);
    }

    progress.finish();
    processor.releaseResources();

    if (error.empty())
        error = source->endError();
    if (error.empty())
        error = sink->finish();
    if (! error.empty())
        return error;

    out.inputName = o.inputPath.empty() ? std::string ("demo") : o.inputPath == "-" ? std::string ("standard input") : o.inputPath;
    out.outputPath = outputPath == "-" ? std::string ("standard output") : absolutePath (outputPath);
    out.outputFormat = formatName;
    out.bitDepth = o.bitDepth;
    out.sampleRate = sampleRate;
    out.numChannels = numChannels;
    out.numSamples = pos;
    out.level = processor.dbMain->get();
    out.before = before.figures();
    out.after = after.figures();
    out.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // The report goes out before the rename: when it cannot be delivered, the render
    // counts as failed and the previous output stays.
    if (deliver)
        if (auto problem = deliver (out); ! problem.empty())
            return problem;

    return sink->commit();
}
