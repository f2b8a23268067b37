// Standard input and output: '-' reads a stream, '-o -' writes WAV to a stream, and the
// two chain through a pipe to the same samples a file round trip gives.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_NE (r.err.find ("standard input ends after 0.25 s of the 1.00 s its header declares"), std::string::npos) << r.err;
    EXPECT_FALSE (tmp.file ("out.wav").exists());
    EXPECT_TRUE (feeder.get());
}
