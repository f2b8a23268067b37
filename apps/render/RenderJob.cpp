#include "RenderJob.h"

#include "BufferReader.h"
#include "DemoSignal.h"
#include "ProgressDisplay.h"

#include "plugin/PluginProcessor.h"

#include <chrono>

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

std::string runRender (const RenderOptions& o, RenderOutcome& out)
{
    const auto started = std::chrono::steady_clock::now();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto error = openInput (o, formats, reader); ! error.empty())
        return error;

    const int numChannels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;

    if (numChannels < 1 || numChannels > 2)
        return "input has " + std::to_string (numChannels) + " channels; only mono and stereo are supported";
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return "input sample rate " + std::to_string ((long) sampleRate) + " Hz is not supported (8000 to 768000 Hz)";

    const juce::File inputFile = o.inputPath.empty()
        ? juce::File()
        : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (o.inputPath));

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    OutputPlan plan;
    if (auto error = planOutput (o, inputFile, wav, flac, plan); ! error.empty())
        return error;

    if (! plan.format->getPossibleSampleRates().contains ((int) sampleRate) && plan.formatName == "flac")
        return "FLAC output does not support a sample rate of " + std::to_string ((long) sampleRate) + " Hz";

    // Written beside the target, renamed over it only when complete.
    juce::TemporaryFile temp (plan.file, juce::TemporaryFile::useHiddenFile);
    auto stream = temp.getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        return "cannot write output " + inQuotes (plan.file.getFullPathName()) + ": "
             + (stream != nullptr ? stream->getStatus().getErrorMessage().toStdString() : std::string ("cannot create file"));

    std::unique_ptr<juce::AudioFormatWriter> writer (
        plan.format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, o.bitDepth, {}, 0));
    if (writer == nullptr)
        return "cannot write " + std::to_string (o.bitDepth) + "-bit " + plan.formatName + " at "
             + std::to_string ((long) sampleRate) + " Hz";
    stream.release();  // the writer owns it now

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
    ProgressDisplay progress (length, sampleRate, ! o.quiet);

    std::string error;
    for (juce::int64 pos = 0; pos < length;)
    {
        const int n = (int) juce::jmin ((juce::int64) o.blockSize, length - pos);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);

        if (! reader->read (view.getArrayOfWritePointers(), numChannels, pos, n))
        {
            error = "reading the input failed at sample " + std::to_string (pos);
            break;
        }

        before.add (view, n);
        processor.processBlock (view, midi);
        after.add (view, n);

        if (! writer->writeFromAudioSampleBuffer (view, 0, n))
        {
            error = "writing the output failed (disk full?)";
            break;
        }

        pos += n;
        progress.update (pos);
    }

    progress.finish();
    processor.releaseResources();
    writer.reset();  // completes the file header

    if (! error.empty())
        return error;

    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot write output " + inQuotes (plan.file.getFullPathName()) + ": renaming the finished file failed";

    out.inputName = o.inputPath.empty() ? std::string ("demo") : o.inputPath;
    out.outputPath = plan.file.getFullPathName().toStdString();
    out.outputFormat = plan.formatName;
    out.bitDepth = o.bitDepth;
    out.sampleRate = sampleRate;
    out.numChannels = numChannels;
    out.numSamples = length;
    out.level = processor.dbMain->get();
    out.before = before.figures();
    out.after = after.figures();
    out.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return {};
}
