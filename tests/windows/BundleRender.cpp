// Renders WAV files through a VST3 bundle the way a host plays them: JUCE's VST3 host loads the
// bundle, the parameters are set through the host's view of them, and the audio goes through
// the component's process call in blocks of the given size. The Windows checks compare its
// output under Wine with velmor-render's on Linux, bit for bit.
//
//   velmor_bundle_render <bundle.vst3> <jobs file>
//
// Each line of the jobs file is one render, on a fresh instance:
//   <input.wav> <output.wav> <block> <level> <enable> <turbo> <safe> <monitor>
// with the switches as 0 or 1. Output is 32-bit float WAV at the input's rate and channels.
#include "HostedBundle.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
struct Job
{
    std::string input, output;
    int block = 0;
    float level = 0.0f;
    int enable = 1, turbo = 0, safe = 0, monitor = 0;
};

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

bool setParameter (juce::AudioPluginInstance& instance, const char* name, float value, juce::String& error)
{
    auto* p = parameterNamed (instance, name);
    if (p == nullptr)
    {
        error = juce::String ("no parameter ") + name;
        return false;
    }
    p->setValueNotifyingHost (value);
    return true;
}

bool render (const juce::String& bundle, const Job& job, juce::String& error)
{
    juce::WavAudioFormat wav;
    const juce::File inputFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (job.input)));
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (inputFile), true));
    if (reader == nullptr)
    {
        error = "can not read " + inputFile.getFullPathName();
        return false;
    }

    const int channels = (int) reader->numChannels;
    const int frames = (int) reader->lengthInSamples;
    const double rate = reader->sampleRate;
    juce::AudioBuffer<float> signal (channels, frames);
    reader->read (&signal, 0, frames, 0, true, true);

    auto instance = HostedBundle::load (bundle, rate, job.block, error);
    if (instance == nullptr)
        return false;

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! instance->setBusesLayout (layout))
    {
        error = "the plug-in refuses " + juce::String (channels) + " channels";
        return false;
    }

    if (! setParameter (*instance, "Enable", (float) job.enable, error)
        || ! setParameter (*instance, "Level", job.level, error)
        || ! setParameter (*instance, "Turbo", (float) job.turbo, error)
        || ! setParameter (*instance, "Safe", (float) job.safe, error)
        || ! setParameter (*instance, "Monitor", (float) job.monitor, error))
        return false;

    instance->prepareToPlay (rate, job.block);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (channels, job.block);
    for (int start = 0; start < frames; start += job.block)
    {
        const int n = std::min (job.block, frames - start);
        block.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, signal, ch, start, n);
        instance->processBlock (block, midi);
        for (int ch = 0; ch < channels; ++ch)
            signal.copyFrom (ch, start, block, ch, 0, n);
    }
    instance->releaseResources();

    const juce::File outputFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (job.output)));
    outputFile.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (outputFile), rate, (unsigned) channels, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (signal, 0, frames))
    {
        error = "can not write " + outputFile.getFullPathName();
        return false;
    }
    writer.reset();
    return outputFile.getSize() > 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: velmor_bundle_render <bundle.vst3> <jobs file>\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String bundle (argv[1]);
    std::ifstream jobs (argv[2]);
    if (! jobs)
    {
        std::fprintf (stderr, "velmor_bundle_render: can not read %s\n", argv[2]);
        return 2;
    }

    int failures = 0, done = 0;
    std::string line;
    while (std::getline (jobs, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        std::istringstream fields (line);
        Job job;
        if (! (fields >> job.input >> job.output >> job.block >> job.level >> job.enable >> job.turbo >> job.safe >> job.monitor)
            || job.block < 1)
        {
            std::fprintf (stderr, "velmor_bundle_render: bad job line: %s\n", line.c_str());
            return 2;
        }

        juce::String error;
        if (render (bundle, job, error))
            ++done;
        else
        {
            std::fprintf (stderr, "velmor_bundle_render: %s: %s\n", job.output.c_str(), error.toRawUTF8());
            ++failures;
        }
    }

    std::printf ("velmor_bundle_render: %d rendered, %d failed\n", done, failures);
    return failures == 0 && done > 0 ? 0 : 1;
}
