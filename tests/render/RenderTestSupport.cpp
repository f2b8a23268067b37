/*
 * Helpers for tests that run the renderer as a child process or drive the processor directly.
 * run() builds the argument list before forking. The child points its standard streams at files,
 * sets its resource limits, changes folder and execs. The parent collects the exit status and peak
 * memory with wait4 and then reads the captured output. runRenderFromPipe adds a FIFO that a
 * writer thread fills while run() waits. The audio helpers create, write, read and measure files,
 * so that a file from the renderer can be compared with processInProcess on the same input.
 */
#include "RenderTestSupport.h"

#include "MasteringSignals.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace RenderTest
{
TempDir::TempDir()
{
    // mkdtemp: test processes running side by side must never share (and delete) a folder.
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("velmor-render-test-XXXXXX")
                             .getFullPathName()
                             .toStdString();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable buffer that ends in a
    // NUL.
    std::vector<char> path (pattern.begin(), pattern.end());
    path.push_back ('\0');
    if (::mkdtemp (path.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");
    // This is the folder that the destructor removes recursively.
    dir = juce::File (juce::String (path.data()));
}

TempDir::~TempDir() { dir.deleteRecursively(); }

std::vector<std::string> TempDir::names() const
{
    std::vector<std::string> result;
    // A folder that cannot be opened gives an empty list.
    if (DIR* d = ::opendir (dir.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (d))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                result.emplace_back (entry->d_name);
        ::closedir (d);
    }
    // readdir returns entries in no set order, and sorting lets tests compare the list with a
    // fixed expected one.
    std::sort (result.begin(), result.end());
    return result;
}

std::vector<std::string> RunResult::errLines() const
{
    std::vector<std::string> lines;
    // getline splits at '\n', so a trailing newline adds no empty last line.
    std::istringstream in (err);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

namespace
{
std::string slurp (const std::string& path)
{
    // A file that fails to open inserts nothing, so the result is "".
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void limit (int resource, rlim_t value)
{
    // Zero means no limit, as in RunOptions.
    if (value == 0)
        return;
    // The soft and hard limits are equal, so the child cannot raise the limit again.
    struct rlimit l { value, value };
    // This runs in the forked child, and exit code 125 keeps a failed limit apart from 126 (chdir)
    // and 127 (exec).
    if (setrlimit (resource, &l) != 0)
        _exit (125);
}
} // namespace

std::string fileBytes (const std::string& path) { return slurp (path); }

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    // The && stops at the first file that fails to load, which gives false.
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
}

juce::var parseJson (const std::string& text)
{
    juce::var v;
    const auto result = juce::JSON::parse (juce::String (text), v);
    // EXPECT rather than ASSERT records the failure but still returns v, whatever parse left in
    // it.
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n" << text;
    return v;
}

RunResult run (const std::string& program, const std::vector<std::string>& args, const juce::File& workDir,
               const std::string& shellPrefix, const RunOptions& options)
{
    // Both paths are chosen before the fork, so the child writes to them and the parent reads the
    // same files.
    const auto outPath = juce::File::createTempFile (".out").getFullPathName().toStdString();
    const auto errPath = juce::File::createTempFile (".err").getFullPathName().toStdString();

    std::vector<std::string> argv;
    if (! shellPrefix.empty())
    {
        // The shell runs the prefix first and then execs the program as $0 with the arguments as
        // $@, so settings such as "ulimit -f 64" carry over to the program.
        argv = { "/bin/sh", "-c", shellPrefix + "; exec \"$0\" \"$@\"", program };
    }
    else
    {
        argv = { program };
    }
    argv.insert (argv.end(), args.begin(), args.end());

    // These pointers point into argv's strings, which stay alive through the fork and the execv.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back (a.data());
    cargv.push_back (nullptr);

    const auto dir = workDir.getFullPathName().toStdString();
    const pid_t pid = fork();
    if (pid == 0)
    {
        // A given stdoutPath is appended to, so several runs can add to one file; the temporary
        // file is truncated instead.
        const auto& stdoutTarget = options.stdoutPath.empty() ? outPath : options.stdoutPath;
        const int outFd = open (stdoutTarget.c_str(), O_WRONLY | O_CREAT | (options.stdoutPath.empty() ? O_TRUNC : O_APPEND), 0644);
        const int errFd = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // /dev/null gives end of input at once, so a child that reads stdin does not block.
        const int inFd = open (options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
        dup2 (inFd, STDIN_FILENO);
        dup2 (outFd, STDOUT_FILENO);
        dup2 (errFd, STDERR_FILENO);
        close (inFd);
        close (outFd);
        close (errFd);
        // fd 1 is closed after the redirects, so the program starts with no standard output at
        // all.
        if (options.closeStdout)
            close (STDOUT_FILENO);
        // Limits are set after the redirects and just before exec, so they bind the program. Going
        // past RLIMIT_FSIZE or RLIMIT_CPU raises SIGXFSZ or SIGXCPU, which shows up below as 128
        // plus the signal number.
        limit (RLIMIT_FSIZE, options.fileSizeLimit);
        limit (RLIMIT_AS, options.addressSpaceLimit);
        limit (RLIMIT_CPU, options.cpuSecondsLimit);
        if (chdir (dir.c_str()) != 0)
            _exit (126);
        execv (cargv[0], cargv.data());
        // 127 marks an exec that failed.
        _exit (127);
    }

    RunResult r;
    int status = 0;
    struct rusage usage {};
    // If fork or wait4 fails, exitCode stays -1 and maxRssKb stays 0.
    if (pid > 0 && wait4 (pid, &status, 0, &usage) == pid)
    {
        // Death by signal maps to 128 plus the signal number, as in shells; SIGKILL (9) gives 137.
        r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        // ru_maxrss is in kilobytes on Linux.
        r.maxRssKb = usage.ru_maxrss;
    }
    // The files are read only after the child has exited, so they hold all of its output, and they
    // are deleted afterwards.
    r.out = slurp (outPath);
    r.err = slurp (errPath);
    std::remove (outPath.c_str());
    std::remove (errPath.c_str());
    return r;
}

RunResult runRender (const std::vector<std::string>& args, const juce::File& workDir, const std::string& shellPrefix)
{
    return run (VELMOR_RENDER_PATH, args, workDir, shellPrefix);
}

RunResult runRender (const std::vector<std::string>& args, const juce::File& workDir, const RunOptions& options)
{
    // No shell prefix is used, only the options.
    return run (VELMOR_RENDER_PATH, args, workDir, {}, options);
}

pid_t startRenderInBackground (const std::vector<std::string>& args, const juce::File& workDir)
{
    // Everything the child needs is built before the fork: it only redirects and execs.
    const auto dir = workDir.getFullPathName().toStdString();
    // argv[0] is the renderer's own path.
    std::vector<std::string> all { VELMOR_RENDER_PATH };
    all.insert (all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const pid_t pid = fork();
    if (pid == 0)
    {
        // stdin is inherited, and stdout and stderr are thrown away. The caller must reap the
        // returned pid with a wait call.
        const int devNull = ::open ("/dev/null", O_WRONLY);
        ::dup2 (devNull, STDOUT_FILENO);
        ::dup2 (devNull, STDERR_FILENO);
        if (::chdir (dir.c_str()) != 0)
            _exit (126);
        ::execv (VELMOR_RENDER_PATH, argv.data());
        _exit (127);
    }
    return pid;
}

RunResult runRenderFromPipe (const TempDir& tmp, const std::string& bytes, const std::vector<std::string>& args,
                             const std::string& shellPrefix, RunOptions options)
{
    // Any FIFO left by an earlier call with the same tmp is removed first.
    options.stdinPath = tmp.path ("stdin.fifo");
    ::unlink (options.stdinPath.c_str());
    // A failed mkfifo gives a default RunResult with exitCode -1.
    if (::mkfifo (options.stdinPath.c_str(), 0644) != 0)
        return {};
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while run() forks the child that opens it as stdin. The thread captures by reference
    // and is joined before the function returns.
    std::thread writer ([&]
    {
        // A renderer that refuses early closes its end: that is an answer, not a crash.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        // Blocking SIGPIPE in this thread turns a write to a closed reader into an error return
        // instead of ending the test process.
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = ::open (options.stdinPath.c_str(), O_WRONLY);
        if (fd >= 0)
        {
            (void) ::write (fd, bytes.data(), bytes.size());
            ::close (fd);
        }
    });
    // options is a copy, so setting stdinPath does not touch the caller's value.
    auto r = run (VELMOR_RENDER_PATH, args, tmp.dir, shellPrefix, options);
    writer.join();
    ::unlink (options.stdinPath.c_str());
    return r;
}

// A 32-bit float WAV of the given samples (stereo, 48 kHz), values kept as they are, beyond
// full scale or not a number.
void writeFloatWav (const juce::File& file, const std::vector<float>& interleaved)
{
    juce::MemoryOutputStream out;
    // Example: 1000 interleaved floats give 4000 data bytes and a RIFF size of 4036, which is the
    // 44-byte header less 8.
    const auto bytes = (juce::uint32) (interleaved.size() * sizeof (float));
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + bytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    // Format tag 3 is IEEE float in the WAV standard, here with 2 channels.
    out.writeShort (3);
    out.writeShort (2);
    out.writeInt (48000);
    // Byte rate is 48000 frames times 8 bytes per stereo float frame, which is 384000, and the
    // block align is 8.
    out.writeInt (48000 * 8);
    out.writeShort (8);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) bytes);
    // Samples are copied as raw bytes, so NaN and values beyond full scale survive unchanged.
    out.write (interleaved.data(), bytes);
    file.replaceWithData (out.getData(), out.getDataSize());
}

juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, unsigned seed)
{
    const auto signal = MasteringTest::makeMusicLike (numChannels, numSamples, sampleRate, seed);
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        b.copyFrom (ch, 0, signal.channel (ch), numSamples);
    return b;
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double hz, double amplitude)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // Every channel gets the same value, and the phase is computed from i each time rather
        // than accumulated.
        const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate));
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    // JUCE's file output stream appends to an existing file, so the old file is deleted first to
    // start fresh.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return;
    stream.release();
    // The file is finished when writer is destroyed at the end of the scope.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

AudioData readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    AudioData d;
    // An unreadable file leaves 0 channels and a sampleRate of 0.
    if (reader == nullptr)
        return d;

    d.sampleRate = reader->sampleRate;
    d.bitsPerSample = (int) reader->bitsPerSample;
    d.isFloat = reader->usesFloatingPointData;
    d.formatName = reader->getFormatName();
    d.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

LoudnessFigures measureFile (const juce::File& f)
{
    const auto a = readAudio (f);
    // One add() call covers the whole file at its own rate.
    LoudnessMeter meter (a.buffer.getNumChannels(), a.sampleRate);
    meter.add (a.buffer.getArrayOfReadPointers(), a.buffer.getNumSamples());
    return meter.figures();
}

std::vector<std::string> settingsArgs (const Settings& s)
{
    auto onOff = [] (bool b) { return std::string (b ? "on" : "off"); };
    // The level is given with three decimals, so 0.5 becomes "0.500".
    return { "--level", juce::String (s.level, 3).toStdString(), "--enable", onOff (s.enable),
             "--turbo", onOff (s.turbo), "--safe", onOff (s.safe), "--monitor", onOff (s.monitor) };
}

juce::AudioBuffer<float> processInProcess (const juce::AudioBuffer<float>& input, double sampleRate,
                                           const Settings& s, int blockSize)
{
    VelmorAudioProcessor p;
    const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);

    // setValueNotifyingHost takes normalised values, so level is passed as 0..1 and each switch as
    // 1 or 0.
    p.dbMain->setValueNotifyingHost (s.level);
    p.dbEnable->setValueNotifyingHost (s.enable ? 1.0f : 0.0f);
    p.dbTurbo->setValueNotifyingHost (s.turbo ? 1.0f : 0.0f);
    p.dbSafe->setValueNotifyingHost (s.safe ? 1.0f : 0.0f);
    p.dbMonitor->setValueNotifyingHost (s.monitor ? 1.0f : 0.0f);

    // The order follows a host: layout, parameters, rate, prepare, blocks, then release.
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    // Processing happens in place on a copy, which leaves input untouched.
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < out.getNumSamples(); pos += blockSize)
    {
        // The last block may be short: 1000 samples with blockSize 256 give blocks of 256, 256,
        // 256 and 232.
        const int n = juce::jmin (blockSize, out.getNumSamples() - pos);
        // The view points into out's memory at pos without copying, so processBlock writes
        // straight into out.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), pos, n);
        p.processBlock (view, midi);
    }
    p.releaseResources();
    return out;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
            // The negated test is also true for NaN, and NaN is stored as infinity. After that no
            // finite difference can lower the result.
            if (! (d <= worst))
                worst = std::isnan (d) ? std::numeric_limits<float>::infinity() : d;
        }
    return worst;
}

std::vector<float> interleaved (const juce::AudioBuffer<float>& signal)
{
    const int channels = signal.getNumChannels(), frames = signal.getNumSamples();
    // The layout is frame by frame: the right channel of frame 3 sits at index 2*3+1 = 7.
    std::vector<float> out ((size_t) frames * (size_t) channels);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t) (channels * i + ch)] = signal.getSample (ch, i);
    return out;
}

}
