#pragma once

#include "mastering/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>
#include <sys/types.h>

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
    std::vector<std::string> names() const;  // files now in the folder, names as raw bytes
    std::string path (const std::string& name) const { return dir.getFullPathName().toStdString() + "/" + name; }
    juce::File dir;
};

struct RunResult
{
    int exitCode = -1;
    std::string out, err;
    long maxRssKb = 0;  // peak resident size of the child
    std::vector<std::string> errLines() const;
};

// How the child runs: resource limits set with setrlimit between fork and exec (0: none),
// and where its standard streams go.
struct RunOptions
{
    rlim_t fileSizeLimit = 0;      // RLIMIT_FSIZE, bytes
    rlim_t addressSpaceLimit = 0;  // RLIMIT_AS, bytes
    rlim_t cpuSecondsLimit = 0;    // RLIMIT_CPU: a hang becomes a failure, not a stuck test
    std::string stdinPath;         // empty: /dev/null
    std::string stdoutPath;        // empty: captured in RunResult::out; else opened for appending
    bool closeStdout = false;
};

// Runs a program with arguments (no shell) in `workDir`; `shellPrefix`, when given,
// is run by /bin/sh before exec-ing the program (e.g. "ulimit -f 64").
RunResult run (const std::string& program, const std::vector<std::string>& args, const juce::File& workDir,
               const std::string& shellPrefix = {}, const RunOptions& options = {});

RunResult runRender (const std::vector<std::string>& args, const juce::File& workDir,
                     const std::string& shellPrefix = {});
RunResult runRender (const std::vector<std::string>& args, const juce::File& workDir, const RunOptions& options);

// Starts the renderer with `args` in `workDir`, its output going to /dev/null, and returns
// its process id at once (-1 if it could not be started), for a test that interrupts it;
// the test waits for it.
pid_t startRenderInBackground (const std::vector<std::string>& args, const juce::File& workDir);

// Runs the renderer in `tmp` with `bytes` arriving on its standard input through a FIFO (no
// size, no seeking), as from another program; `shellPrefix` sets up its environment as in run().
RunResult runRenderFromPipe (const TempDir& tmp, const std::string& bytes, const std::vector<std::string>& args,
                             const std::string& shellPrefix = {}, RunOptions options = {});

// The whole content of a file, "" when it cannot be read; the name is used as raw bytes.
std::string fileBytes (const std::string& path);

// Whether two files hold the same bytes (false when either cannot be read).
bool sameBytes (const juce::File&, const juce::File&);

// The renderer's JSON report; a parse failure fails the calling test.
juce::var parseJson (const std::string& text);

// Deterministic music-like test material: a chord, a decaying pulse every 250 ms
// and a little noise, peaking around -6 dBFS.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, unsigned seed = 1);

// The channels of `signal` interleaved, as libsndfile's writers take them.
std::vector<float> interleaved (const juce::AudioBuffer<float>& signal);

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double hz, double amplitude);

// A 32-bit float WAV, stereo at 48 kHz, of interleaved samples kept exactly as they are
// (beyond full scale or not a number).
void writeFloatWav (const juce::File&, const std::vector<float>& interleaved);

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

// A written file's loudness figures, read here (true peak included), not from the report.
LoudnessFigures measureFile (const juce::File&);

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
