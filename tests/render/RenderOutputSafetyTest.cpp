// The user's files are safe whatever happens: an output that is the input under another
// name is refused, an interrupted render leaves the previous output and no temporary, a
// report that cannot be delivered fails the render, and names are used as the bytes given.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace RenderTest;

namespace
{
bool hasTemporary (const TempDir& tmp)
{
    for (const auto& name : tmp.names())
        if (name.rfind (".velmor-", 0) == 0)
            return true;
    return false;
}
} // namespace

// Compared as files (device and inode), not as path text.
TEST (RenderOutputSafety, OutputThatIsTheInputIsRefused)
{
    struct AliasCase { const char* what; std::vector<std::string> args; bool appendStdoutToInput; };
    const std::vector<AliasCase> cases {
        { "through a symbolic link to the folder", { "in.wav", "-o", "here/in.wav" }, false },
        { "input is a symbolic link to the output", { "link.wav", "-o", "in.wav" }, false },
        { "output is a symbolic link to the input", { "in.wav", "-o", "link.wav" }, false },
        { "input is a hard link to the output", { "hard.wav", "-o", "in.wav" }, false },
        { "through a dotted path and a link", { "in.wav", "-o", "./here/./in.wav" }, false },
        { "standard output appends to the input", { "in.wav", "-o", "-" }, true },
    };

    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
    ASSERT_EQ (::symlink (".", tmp.path ("here").c_str()), 0);
    ASSERT_EQ (::symlink ("in.wav", tmp.path ("link.wav").c_str()), 0);
    ASSERT_EQ (::link (tmp.path ("in.wav").c_str(), tmp.path ("hard.wav").c_str()), 0);
    const auto original = fileBytes (tmp.path ("in.wav"));
    const auto before = tmp.names();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RunOptions options;
        if (c.appendStdoutToInput)
            options.stdoutPath = tmp.path ("in.wav");

        auto args = c.args;
        args.push_back ("-q");
        const auto r = runRender (args, tmp.dir, options);
        EXPECT_EQ (r.exitCode, 1);
        ASSERT_EQ (r.errLines().size(), 1u) << r.err;
        EXPECT_NE (r.err.find ("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ (fileBytes (tmp.path ("in.wav")), original);
        EXPECT_EQ (tmp.names(), before);
    }
}

// An output named by a symbolic link is written through it, as other audio tools do: the
// link stays a link, and its target (a dangling link's too) gets the render, replaced in its
// own folder with its own permissions; a loop of links is refused.
TEST (RenderOutputSafety, OutputThroughASymbolicLink)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
    ASSERT_TRUE (tmp.file ("real").createDirectory());
    tmp.file ("real/target.wav").replaceWithText ("the old file");
    ASSERT_EQ (::chmod (tmp.path ("real/target.wav").c_str(), 0640), 0);
    ASSERT_EQ (::symlink ("real/target.wav", tmp.path ("link.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("link.wav", tmp.path ("chain.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("real/new.flac", tmp.path ("dangling.flac").c_str()), 0);
    ASSERT_EQ (::symlink ("loop-b.wav", tmp.path ("loop-a.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("loop-a.wav", tmp.path ("loop-b.wav").c_str()), 0);

    for (const char* output : { "link.wav", "chain.wav", "dangling.flac" })
    {
        SCOPED_TRACE (output);
        const auto r = runRender ({ "in.wav", "-o", output, "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ (::lstat (tmp.path (output).c_str(), &st), 0);
        EXPECT_TRUE (S_ISLNK (st.st_mode));
        EXPECT_EQ (readAudio (tmp.file (output)).buffer.getNumSamples(), 4800);
    }
    struct stat target {};
    ASSERT_EQ (::stat (tmp.path ("real/target.wav").c_str(), &target), 0);
    EXPECT_EQ (target.st_mode & 0777, 0640u);
    EXPECT_EQ (tmp.file ("real").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2);
    EXPECT_FALSE (hasTemporary (tmp));

    const auto r = runRender ({ "in.wav", "-o", "loop-a.wav", "-q" }, tmp.dir);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_NE (r.err.find ("symbolic links"), std::string::npos) << r.err;
}

// Whether the process holds a file in `folder` open (standard input's copy has no name there,
// but its descriptor still points into the folder).
bool holdsFileIn (pid_t pid, const std::string& folder)
{
    const auto fds = "/proc/" + std::to_string (pid) + "/fd";
    for (const auto& entry : juce::File (fds).findChildFiles (juce::File::findFiles, false))
    {
        char target[4096];
        const auto n = ::readlink (entry.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (n > 0 && std::string (target, (size_t) n).rfind (folder + "/", 0) == 0)
            return true;
    }
    return false;
}

// Interrupted while it copies standard input (the rest of the pipe not yet written) or while it
// writes the output of a long file: the handler removes the temporary, the copy goes with the
// process, the previous output stays, and the exit status names the signal.
TEST (RenderOutputSafety, InterruptedRenderLeavesThePreviousOutput)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 48000, 48000.0), 48000.0, 16);
    writeAudio (tmp.file ("long.wav"), makeSignal (2, 48000 * 30, 48000.0), 48000.0, 16);
    const auto wav = fileBytes (tmp.path ("in.wav"));
    const auto spool = tmp.path ("spool");
    ASSERT_TRUE (juce::File (spool).createDirectory());
    const auto tmpdir = "TMPDIR=" + spool;

    for (const bool fromPipe : { true, false })
        for (const int signal : { SIGINT, SIGTERM })
        {
            SCOPED_TRACE (std::string (fromPipe ? "copying standard input, " : "writing the output, ") + std::to_string (signal));
            tmp.file ("out.wav").replaceWithText ("previous render");

            int feed[2];
            ASSERT_EQ (::pipe (feed), 0);
            const auto dir = tmp.dir.getFullPathName().toStdString();
            char* const environment[] = { const_cast<char*> (tmpdir.c_str()), nullptr };
            const pid_t pid = fork();
            if (pid == 0)
            {
                ::dup2 (feed[0], STDIN_FILENO);
                ::close (feed[0]);
                ::close (feed[1]);
                const int devNull = ::open ("/dev/null", O_WRONLY);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
                if (::chdir (dir.c_str()) != 0)
                    _exit (126);
                ::execle (VELMOR_RENDER_PATH, VELMOR_RENDER_PATH, "-q", fromPipe ? "-" : "long.wav", "-o", "out.wav",
                          (char*) nullptr, environment);
                _exit (127);
            }
            ASSERT_GT (pid, 0);
            ::close (feed[0]);

            if (fromPipe)
            {
                // Half the file, then nothing: the copy is under way and waits for the rest. A
                // renderer that quit early must fail the test, not kill it with SIGPIPE.
                const auto half = wav.size() / 2;
                const auto previousPipeAction = std::signal (SIGPIPE, SIG_IGN);
                EXPECT_EQ (::write (feed[1], wav.data(), half), (ssize_t) half);
                std::signal (SIGPIPE, previousPipeAction);
                for (int waited = 0; waited < 1000 && ! holdsFileIn (pid, spool); ++waited)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                EXPECT_TRUE (holdsFileIn (pid, spool)) << "the copy of standard input never started";
            }
            else
            {
                for (int waited = 0; waited < 1000 && ! hasTemporary (tmp); ++waited)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                EXPECT_TRUE (hasTemporary (tmp)) << "the render never started writing";
            }

            ::kill (pid, signal);
            int status = 0;
            ASSERT_EQ (::waitpid (pid, &status, 0), pid);
            ::close (feed[1]);

            ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
            EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
            EXPECT_EQ (tmp.file ("out.wav").loadFileAsString(), "previous render");
            EXPECT_FALSE (hasTemporary (tmp));
            EXPECT_TRUE (juce::File (spool).findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
        }
}

// The report is part of the result: when it cannot be written, the run fails. A single
// render then leaves every existing file as it was, its picture too; a batch has put its
// outputs in place by the time it reports, but it does not claim success.
TEST (RenderOutputSafety, UndeliverableReportFailsTheRun)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
    writeAudio (tmp.file ("a.wav"), makeSignal (2, 48000, 48000.0, 2), 48000.0, 16);
    writeAudio (tmp.file ("b.wav"), makeSignal (2, 48000, 48000.0, 3), 48000.0, 16);

    RunOptions full;
    full.stdoutPath = "/dev/full";
    RunOptions closed;
    closed.closeStdout = true;

    struct Case { const char* what; std::vector<std::string> args; bool single; };
    const std::vector<Case> cases {
        { "one file, JSON", { "in.wav", "-q", "--json", "-o", "out.wav" }, true },
        { "one file over an existing picture", { "in.wav", "-q", "-o", "out.wav", "--plot", "p.png" }, true },
        { "a batch", { "a.wav", "b.wav", "-q", "-O", "out" }, false },
        { "a batch, JSON", { "a.wav", "b.wav", "-q", "--json", "-O", "out" }, false },
        { "an album", { "a.wav", "b.wav", "-q", "--album", "--target-lufs", "-14", "-O", "out" }, false },
    };
    for (const auto& c : cases)
        for (const auto& [how, options] : { std::pair { "stdout is /dev/full", full }, std::pair { "stdout is closed", closed } })
        {
            SCOPED_TRACE (testing::Message() << c.what << ", " << how);
            tmp.file ("out.wav").replaceWithText ("previous render");
            tmp.file ("p.png").replaceWithText ("previous picture");
            tmp.file ("out").deleteRecursively();
            const auto before = tmp.names();

            const auto r = runRender (c.args, tmp.dir, options);
            EXPECT_EQ (r.exitCode, 1);
            ASSERT_EQ (r.errLines().size(), 1u) << r.err;
            EXPECT_NE (r.err.find ("cannot write the report"), std::string::npos) << r.err;
            if (c.single)
            {
                EXPECT_EQ (tmp.file ("out.wav").loadFileAsString(), "previous render");
                EXPECT_EQ (tmp.file ("p.png").loadFileAsString(), "previous picture");
                EXPECT_EQ (tmp.names(), before);
            }
        }
}

// Names are bytes: no encoding is assumed, and the temporary's name does not grow with
// the output's, so any name the file system takes works.
TEST (RenderOutputSafety, AnyNameTheFileSystemTakesWorks)
{
    struct NameCase { std::string input, output; };
    const std::vector<NameCase> cases {
        { "bad\xFFname.wav", "out\xFE.wav" },
        { "in.wav", std::string (245, 'a') + ".wav" },
        { "in.wav", std::string (251, 'b') + ".wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output.size());
        TempDir tmp;
        writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
        if (c.input != "in.wav")
        {
            ASSERT_EQ (::rename (tmp.path ("in.wav").c_str(), tmp.path (c.input).c_str()), 0);
        }

        const auto r = runRender ({ c.input, "-q", "-o", c.output }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ (::stat (tmp.path (c.output).c_str(), &st), 0);
        EXPECT_GT (st.st_size, 4800 * 2 * 3);
        std::vector<std::string> expected { c.input, c.output };
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (tmp.names(), expected);
    }
}

// A render that replaces a file keeps its owner, group and permissions where the system
// allows, but never makes a set-user-ID, set-group-ID or sticky file.
TEST (RenderOutputSafety, ReplacedOutputKeepsItsOwnerButNoSpecialBits)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 4800, 48000.0), 48000.0, 16);
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();  // nobody
    const gid_t group = root ? 65534 : ::getegid();  // nogroup

    for (const mode_t before : { (mode_t) 04755, (mode_t) 07640, (mode_t) 0600 })
    {
        SCOPED_TRACE (before);
        writeAudio (tmp.file ("out.wav"), makeSignal (2, 480, 48000.0), 48000.0, 16);
        ASSERT_EQ (::chown (tmp.path ("out.wav").c_str(), owner, group), 0);
        ASSERT_EQ (::chmod (tmp.path ("out.wav").c_str(), before), 0);

        const auto r = runRender ({ "in.wav", "-o", "out.wav", "-q" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ (::stat (tmp.path ("out.wav").c_str(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, before & 0777);
        EXPECT_EQ (st.st_uid, owner);
        EXPECT_EQ (st.st_gid, group);
        EXPECT_GT (st.st_size, 4800);  // the render, not the old file
    }
}
