#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

// Helpers for tests that run velmor-render (and lv2file) on generated files.
namespace RenderTest
{
// A fresh folder, removed with everything in it when the object goes.
struct TempDir
{
    TempDir();
    ~TempDir();
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    std::vector<juce::String> names() const;  // files now in the folder
    juce::File dir;
};

struct RunResult
{
    int exitCode = -1;
    std::string out, err;
    long maxRssKb = 0;  // peak resident size of the child
    std::vector<std::string> errLines() const;
};

// Runs a program with arguments (no shell) in `workDir`; `shellPrefix`, when given,
// is run by /bin/sh before exec-ing the program (e.g. "ulimit -f 64").
RunResult run (const std::string& program, const std::vector<std::string>& args, const juce::File& workDir,
               const std::string& shellPrefix = {});

RunResult runRender (const std::vector<std::string>& args, const juce::File& workDir,
                     const std::string& shellPrefix = {});

// Deterministic music-like test material: a chord, a decaying pulse every 250 ms
// and a little noise, peaking around -6 dBFS.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, unsigned seed = 1);

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double hz, double amplitude);

// Writes a buffer as WAV/AIFF/FLAC (chosen by the extension) with the given bit depth.
void writeAudio (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate, int bits);

struct AudioData
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;
};

// Reads a whole file; the buffer is empty (0 channels) when it can not be read.
AudioData readAudio (const juce::File&);

struct Settings
{
    float level = 0.5f;
    bool enable = true, turbo = false, safe = false, monitor = false;
};

// The command-line switches that ask velmor-render for these settings.
std::vector<std::string> settingsArgs (const Settings&);

// What VelmorAudioProcessor makes of the input when driven in-process the way
// a host does: layout, parameters, prepare, then blocks of `blockSize` frames.
juce::AudioBuffer<float> processInProcess (const juce::AudioBuffer<float>& input, double sampleRate,
                                           const Settings&, int blockSize);

// Largest absolute difference between two buffers of the same shape; +inf when the shapes differ.
float maxDifference (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&);
}
