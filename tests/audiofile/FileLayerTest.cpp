// The file layer on its own: what it writes reads back sample for sample, an output that is
// dropped before commit (or interrupted) leaves nothing behind, and the output format follows
// the name.
#include "audiofile/InputFile.h"
#include "audiofile/InterruptCleanup.h"
#include "audiofile/PartFile.h"
#include "audiofile/OutputFormat.h"
#include "audiofile/ReplacingFileSink.h"
#include "audiofile/SoundFileSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct ScratchDir
{
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/velmor-audiofile-XXXXXX";
        path = ::mkdtemp (tmpl);
    }
    ~ScratchDir() { std::system (("rm -rf '" + path + "'").c_str()); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        if (DIR* d = ::opendir (path.c_str()))
        {
            while (const dirent* e = ::readdir (d))
                if (std::string (e->d_name) != "." && std::string (e->d_name) != "..")
                    out.push_back (e->d_name);
            ::closedir (d);
        }
        return out;
    }
};

std::vector<std::vector<float>> ramp (int channels, int frames)
{
    std::vector<std::vector<float>> s ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            s[(size_t) ch][(size_t) i] = (float) (((i * 7 + ch * 3) % 200) - 100) / 128.0f;
    return s;
}

std::string writeThrough (const std::string& path, const std::vector<std::vector<float>>& s, int bits, bool commit)
{
    OutputFormat format;
    auto error = chooseOutputFormat (path, bits, format);
    if (! error.empty())
        return error;
    ReplacingFileSink sink;
    error = sink.open (path, format, 48000.0, (int) s.size(), nullptr);
    if (! error.empty())
        return error;
    std::vector<const float*> ptrs;
    for (const auto& c : s)
        ptrs.push_back (c.data());
    // Two uneven pieces, as a render's blocks are.
    const int frames = (int) s[0].size(), first = frames / 3;
    if (! sink.write (ptrs.data(), first))
        return sink.failure();
    for (auto& p : ptrs)
        p += first;
    if (! sink.write (ptrs.data(), frames - first))
        return sink.failure();
    error = sink.finish();
    if (! error.empty() || ! commit)
        return error;
    return sink.commit();
}
} // namespace

TEST (FileLayer, WhatIsWrittenReadsBackExactly)
{
    // Values on the 16-bit grid, so every format holds them exactly.
    struct Case { const char* name; int bits; int channels; };
    const Case cases[] = {
        { "out.wav", 32, 2 }, { "out.wav", 24, 1 }, { "out.wav", 16, 2 }, { "out.flac", 24, 2 }, { "out.flac", 16, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + std::to_string (c.bits) + " bits, " + std::to_string (c.channels) + " ch");
        ScratchDir dir;
        const auto path = dir.path + "/" + c.name;
        const auto signal = ramp (c.channels, 5000);
        ASSERT_EQ ("", writeThrough (path, signal, c.bits, true));

        InputFile in;
        ASSERT_EQ ("", in.open (path));
        SoundFileSource source;
        ASSERT_EQ ("", source.open (in.fd(), path));
        ASSERT_EQ (c.channels, source.numChannels());
        EXPECT_EQ (48000.0, source.sampleRate());
        EXPECT_EQ (5000, source.declaredLength());

        std::vector<std::vector<float>> back ((size_t) c.channels, std::vector<float> (6000));
        std::vector<float*> ptrs;
        for (auto& b : back)
            ptrs.push_back (b.data());
        int total = 0;
        for (int n; (n = source.read (ptrs.data(), 1000)) > 0;)
        {
            total += n;
            for (auto& p : ptrs)
                p += n;
        }
        EXPECT_EQ ("", source.endError());
        ASSERT_EQ (5000, total);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ (signal[(size_t) ch][(size_t) i], back[(size_t) ch][(size_t) i]) << "ch " << ch << " frame " << i;
        EXPECT_EQ (std::vector<std::string> { c.name }, dir.names());
    }
}

TEST (FileLayer, AnOutputDroppedBeforeCommitLeavesNothing)
{
    ScratchDir dir;
    ASSERT_EQ ("", writeThrough (dir.path + "/out.wav", ramp (2, 3000), 24, false));
    EXPECT_TRUE (dir.names().empty());
}

// An interrupt removes every unfinished file, open or closed and waiting for its commit, however
// many there are (a fixed table once left all past its 512th), and nothing else.
TEST (FileLayer, AnInterruptRemovesEveryUnfinishedFile)
{
    ScratchDir dir;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        InterruptCleanup::install();
        const int folder = ::open (dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        std::vector<std::unique_ptr<PartFile>> parts;
        for (int i = 0; i < 1200; ++i)
        {
            parts.push_back (std::make_unique<PartFile>());
            if (! parts.back()->create (folder, dir.path).empty() || (i % 2 == 0 && ! parts.back()->close().empty()))
                ::_exit (3);
            if (i % 3 == 0)
                parts.pop_back();  // dropped: removed, its entry free for the next
        }
        if (! parts.front()->commit ("kept.wav", 0644).empty())
            ::_exit (4);
        ::raise (SIGINT);
        ::_exit (5);
    }
    ASSERT_GT (pid, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGINT);
    EXPECT_EQ (std::vector<std::string> { "kept.wav" }, dir.names());
}

TEST (FileLayer, TheOutputFormatFollowsTheName)
{
    struct Case { const char* path; int bits; const char* format; int code; bool refused; };
    const Case cases[] = {
        { "a.wav", 24, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false },
        { "A.WAV", 16, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false },
        { "-", 32, "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false },
        { "a.flac", 16, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false },
        { "a.flac", 32, "", 0, true },
        { "a.mp3", 24, "", 0, true },
        { "wav", 24, "", 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        OutputFormat f;
        const auto error = chooseOutputFormat (c.path, c.bits, f);
        EXPECT_EQ (c.refused, ! error.empty()) << error;
        if (! c.refused)
        {
            EXPECT_EQ (c.format, f.name);
            EXPECT_EQ (c.code, f.code);
        }
    }

    // Past 4 GB (or of unknown length) a WAV becomes RF64; FLAC stays as it is.
    OutputFormat wav { "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 }, big = wav, unknown = wav;
    allowForLength (wav, 48000 * 60, 2, 24);
    allowForLength (big, 48000ll * 3600 * 10, 2, 24);
    allowForLength (unknown, -1, 2, 24);
    EXPECT_EQ (SF_FORMAT_WAV, wav.code & SF_FORMAT_TYPEMASK);
    EXPECT_EQ (SF_FORMAT_RF64, big.code & SF_FORMAT_TYPEMASK);
    EXPECT_EQ (SF_FORMAT_RF64, unknown.code & SF_FORMAT_TYPEMASK);
}
