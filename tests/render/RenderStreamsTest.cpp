// Standard input and output: '-' reads a stream, '-o -' writes WAV to a stream, and the
// two chain through a pipe to the same samples a file round trip gives.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace RenderTest;

namespace
{
// Makes `bytes` the renderer's standard input through a FIFO, so it reads a pipe (no size,
// no seeking), as from another program. The future says whether every byte went in.
std::future<bool> feedThroughPipe (const TempDir& tmp, const std::string& name, std::string bytes, RunOptions& options)
{
    options.stdinPath = tmp.path (name);
    if (::mkfifo (options.stdinPath.c_str(), 0644) != 0)
        return std::async (std::launch::deferred, [] { return false; });

    return std::async (std::launch::async, [path = options.stdinPath, bytes = std::move (bytes)]
    {
        // A renderer that stops reading early must fail the test, not kill it with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

        const int fd = ::open (path.c_str(), O_WRONLY);
        const bool complete = fd >= 0 && ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
        ::close (fd);
        return complete;
    });
}
} // namespace

TEST (RenderStreams, StandardInputAndOutputCarryTheSameRender)
{
    TempDir tmp;
    const auto signal = makeSignal (2, 30000, 44100.0);
    writeAudio (tmp.file ("in.wav"), signal, 44100.0, 32);

    const std::vector<std::string> settings { "-q", "--bits", "32", "--level", "0.7" };
    auto withSettings = [&] (std::vector<std::string> args)
    {
        args.insert (args.end(), settings.begin(), settings.end());
        return args;
    };

    ASSERT_EQ (runRender (withSettings ({ "in.wav", "-o", "file.wav" }), tmp.dir).exitCode, 0);

    RunOptions fromStdin;
    auto fed = feedThroughPipe (tmp, "pipe1", fileBytes (tmp.path ("in.wav")), fromStdin);
    auto r = runRender (withSettings ({ "-", "-o", "stdin.wav" }), tmp.dir, fromStdin);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (fed.get());
    EXPECT_NE (r.out.find ("Velmor render: standard input"), std::string::npos) << r.out;

    // To standard output: the report moves to standard error, the WAV is the whole output.
    RunOptions toStdout;
    toStdout.stdoutPath = tmp.path ("stdout.wav");
    r = runRender (withSettings ({ "in.wav", "-o", "-" }), tmp.dir, toStdout);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_NE (r.err.find ("-> standard output"), std::string::npos) << r.err;

    const auto reference = readAudio (tmp.file ("file.wav")).buffer;
    ASSERT_EQ (reference.getNumSamples(), signal.getNumSamples());
    EXPECT_EQ (maxDifference (readAudio (tmp.file ("stdin.wav")).buffer, reference), 0.0f);

    // The stream's header carries no length; piped back in, it renders to the samples it
    // holds, and so does the file it was saved as.
    RunOptions streamIn;
    fed = feedThroughPipe (tmp, "pipe2", fileBytes (tmp.path ("stdout.wav")), streamIn);
    r = runRender ({ "-", "-o", "again.wav", "-q", "--bits", "32", "--enable", "off" }, tmp.dir, streamIn);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (fed.get());
    EXPECT_EQ (maxDifference (readAudio (tmp.file ("again.wav")).buffer, reference), 0.0f);

    r = runRender ({ "stdout.wav", "-o", "saved.wav", "-q", "--bits", "32", "--enable", "off" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (maxDifference (readAudio (tmp.file ("saved.wav")).buffer, reference), 0.0f);
}

// A stream that stops before the length its header declares is an error, not a shorter render.
TEST (RenderStreams, StreamCutShortIsAnError)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 48000, 48000.0), 48000.0, 16);
    const auto bytes = fileBytes (tmp.path ("in.wav"));

    RunOptions options;
    auto feeder = feedThroughPipe (tmp, "pipe", bytes.substr (0, bytes.size() / 4), options);

    const auto r = runRender ({ "-", "-o", "out.wav", "-q" }, tmp.dir, options);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_NE (r.err.find ("standard input is cut short: it ends after 0.25 s of the 1.00 s its header declares"), std::string::npos) << r.err;
    EXPECT_FALSE (tmp.file ("out.wav").exists());
    EXPECT_TRUE (feeder.get());
}

// A program writing WAV to a pipe cannot go back to fill in the sizes, so it writes a
// placeholder: ffmpeg the largest 32-bit size (with WAVE_FORMAT_EXTENSIBLE for 24-bit, float
// and rates above 48 kHz), sox 0x7FFFF000 cut to whole frames (so 0x7FFFEFFC for 24-bit
// stereo). Such a stream is read to its real end, every sample of it.
TEST (RenderStreams, PlaceholderSizesAreReadToTheStreamsEnd)
{
    struct Case
    {
        const char* writer;
        bool extensible, isFloat;
        int bits, rate;
        juce::uint32 riffSize, dataSize;
    };
    const Case cases[] = {
        { "ffmpeg, 24-bit", true, false, 24, 48000, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { "ffmpeg, float", true, true, 32, 48000, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { "ffmpeg, 16-bit at 96 kHz", true, false, 16, 96000, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { "ffmpeg, 16-bit", false, false, 16, 48000, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { "sox, 24-bit", true, false, 24, 48000, 0x7FFFF044u, 0x7FFFEFFCu },
        { "sox, 16-bit", false, false, 16, 48000, 0x7FFFF024u, 0x7FFFF000u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.writer);
        TempDir tmp;
        const int frames = c.rate / 2;
        const auto signal = makeSignal (2, frames, (double) c.rate);

        juce::MemoryOutputStream wav;
        const int bytesPerSample = c.bits / 8, formatTag = c.isFloat ? 3 : 1;
        wav.write ("RIFF", 4);
        wav.writeInt ((int) c.riffSize);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (c.extensible ? 40 : 16);
        wav.writeShort ((short) (c.extensible ? 0xFFFE : formatTag));
        wav.writeShort (2);
        wav.writeInt (c.rate);
        wav.writeInt (c.rate * 2 * bytesPerSample);
        wav.writeShort ((short) (2 * bytesPerSample));
        wav.writeShort ((short) c.bits);
        if (c.extensible)
        {
            // cbSize, valid bits, channel mask, then the sub-format GUID (tag, then the fixed tail).
            const unsigned char tail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
            wav.writeShort (22);
            wav.writeShort ((short) c.bits);
            wav.writeInt (3);
            wav.writeShort ((short) formatTag);
            wav.writeShort (0);
            wav.write (tail, sizeof (tail));
        }
        wav.write ("data", 4);
        wav.writeInt ((int) c.dataSize);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = signal.getSample (ch, i);
                if (c.isFloat)
                {
                    wav.writeFloat (x);
                    continue;
                }
                const auto v = (juce::int32) std::lrint (x * (double) (1 << (c.bits - 1)));
                for (int b = 0; b < bytesPerSample; ++b)
                    wav.writeByte ((char) ((v >> (8 * b)) & 0xFF));
            }

        RunOptions options;
        auto feeder = feedThroughPipe (tmp, "pipe", std::string ((const char*) wav.getData(), wav.getDataSize()), options);
        const auto r = runRender ({ "-", "-o", "out.wav", "--enable", "off", "--bits", "32", "-q" }, tmp.dir, options);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (feeder.get());
        const auto out = readAudio (tmp.file ("out.wav"));
        ASSERT_EQ (out.buffer.getNumSamples(), frames);
        EXPECT_EQ (out.sampleRate, (double) c.rate);
        const float step = c.isFloat ? 0.0f : 1.0f / (float) (1 << (c.bits - 1));
        EXPECT_LE (maxDifference (out.buffer, signal), step);
    }
}

// Standard output that is a regular file it can seek in (`> out.wav`) gets the real sizes in
// the header at the end, a pad byte after odd data included; appending (`>>`) or a pipe keeps
// the stream's marks.
TEST (RenderStreams, StandardOutputIntoAFileGetsItsSizes)
{
    TempDir tmp;
    const int frames = 4801;  // mono 24-bit: an odd number of data bytes
    writeAudio (tmp.file ("in.wav"), makeSignal (1, frames, 48000.0), 48000.0, 24);
    const auto le32 = [] (const std::string& b, size_t at)
    { return (juce::uint32) (unsigned char) b[at] | (juce::uint32) (unsigned char) b[at + 1] << 8
           | (juce::uint32) (unsigned char) b[at + 2] << 16 | (juce::uint32) (unsigned char) b[at + 3] << 24; };

    // Captured into a file opened for writing from its start.
    const auto r = runRender ({ "in.wav", "-o", "-", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto& b = r.out;
    ASSERT_EQ (b.size(), 44u + 3u * frames + 1u);
    EXPECT_EQ (le32 (b, 4), (juce::uint32) b.size() - 8);
    EXPECT_EQ (le32 (b, 40), (juce::uint32) (3 * frames));
    tmp.file ("saved.wav").replaceWithData (b.data(), b.size());
    EXPECT_EQ (readAudio (tmp.file ("saved.wav")).buffer.getNumSamples(), frames);

    RunOptions appending;
    appending.stdoutPath = tmp.path ("appended.wav");
    ASSERT_EQ (runRender ({ "in.wav", "-o", "-", "-q" }, tmp.dir, appending).exitCode, 0);
    const auto a = fileBytes (tmp.path ("appended.wav"));
    ASSERT_GT (a.size(), 44u);
    EXPECT_EQ (le32 (a, 4), 0xFFFFFFFFu);
}
