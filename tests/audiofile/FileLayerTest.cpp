// The file layer on its own: what it writes reads back sample for sample, an output that is
// dropped before commit (or interrupted) leaves nothing behind, and the output format follows
// the name.
#include "audiofile/CarriedTags.h"
#include "audiofile/InputFile.h"
#include "audiofile/InterruptCleanup.h"
#include "audiofile/LossyEncoding.h"
#include "audiofile/PartFile.h"
#include "audiofile/OutputFormat.h"
#include "audiofile/ReplacingFileSink.h"
#include "audiofile/SoundFileSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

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
// A fresh directory per use: mkdtemp fills in the six X's of the template, and the destructor
// removes the whole tree through the shell, so every file a test leaves there goes with it.
struct ScratchDir
{
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/velmor-audiofile-XXXXXX";
        path = ::mkdtemp (tmpl);
    }
    ~ScratchDir() { std::system (("rm -rf '" + path + "'").c_str()); }

    // Lists every entry but "." and "..", in readdir's order, unsorted. The tests compare it only
    // with an empty list or a single name, so the order never matters.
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

// Each sample is an integer from -100 to 99 divided by 128, so it is a multiple of 1/128 and lies
// on the 16-bit grid. For example, frame 1 of channel 0 is (7 - 100) / 128 = -93/128.
std::vector<std::vector<float>> ramp (int channels, int frames)
{
    std::vector<std::vector<float>> s ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            s[(size_t) ch][(size_t) i] = (float) (((i * 7 + ch * 3) % 200) - 100) / 128.0f;
    return s;
}

// Returns the first error met, or "" when every step worked. The order is: choose the format,
// open, write twice, finish, then commit only when asked. Without a commit the sink is destroyed
// after finish, which is what the drop test relies on.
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
    // Moves every channel pointer past the frames already written, so the second write continues
    // where the first stopped. For 5000 frames the pieces are 1666 and 3334.
    for (auto& p : ptrs)
        p += first;
    if (! sink.write (ptrs.data(), frames - first))
        return sink.failure();
    // A finish error is returned even when a commit was requested, and commit is reached only
    // after a clean finish.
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
    // Covers WAV as 32-bit float, 24-bit and 16-bit, and FLAC at 24 and 16 bits, in both mono and
    // stereo.
    const Case cases[] = {
        { "out.wav", 32, 2 }, { "out.wav", 24, 1 }, { "out.wav", 16, 2 }, { "out.flac", 24, 2 }, { "out.flac", 16, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + std::to_string (c.bits) + " bits, " + std::to_string (c.channels) + " ch");
        // A new directory for each case, so names() at the end sees only this case's output.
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

        // Room for 6000 frames against the 5000 expected, so a source that returned frames past
        // its declared length would still fit and be caught by the total check.
        std::vector<std::vector<float>> back ((size_t) c.channels, std::vector<float> (6000));
        std::vector<float*> ptrs;
        for (auto& b : back)
            ptrs.push_back (b.data());
        int total = 0;
        // Reads in blocks of up to 1000 frames until read returns zero or less, moving each
        // channel pointer past what arrived.
        for (int n; (n = source.read (ptrs.data(), 1000)) > 0;)
        {
            total += n;
            for (auto& p : ptrs)
                p += n;
        }
        // The end of the stream must be a clean end, with no error recorded.
        EXPECT_EQ ("", source.endError());
        ASSERT_EQ (5000, total);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ (signal[(size_t) ch][(size_t) i], back[(size_t) ch][(size_t) i]) << "ch " << ch << " frame " << i;
        // Only the committed name may remain in the directory, with no leftover part file beside
        // it.
        EXPECT_EQ (std::vector<std::string> { c.name }, dir.names());
    }
}

TEST (FileLayer, AnOutputDroppedBeforeCommitLeavesNothing)
{
    ScratchDir dir;
    // 3000 stereo frames are written and finished but never committed. The directory must then be
    // empty.
    ASSERT_EQ ("", writeThrough (dir.path + "/out.wav", ramp (2, 3000), 24, false));
    EXPECT_TRUE (dir.names().empty());
}

// An interrupt removes every unfinished file, open or closed and waiting for its commit, however
// many there are (a fixed table once left all past its 512th), and nothing else.
TEST (FileLayer, AnInterruptRemovesEveryUnfinishedFile)
{
    ScratchDir dir;
    // The child does the work and ends through the interrupt. The parent only inspects its exit
    // status and the directory afterwards.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        InterruptCleanup::install();
        const int folder = ::open (dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        std::vector<std::unique_ptr<PartFile>> parts;
        // Even indices are closed and every third index is dropped, so index 0 is dropped and
        // index 1 becomes the front. Of the 800 parts kept, 400 are still open (i mod 6 is 1 or 5)
        // and 400 are closed (i mod 6 is 2 or 4). Once index 1 is committed, 799 unfinished files
        // remain.
        for (int i = 0; i < 1200; ++i)
        {
            parts.push_back (std::make_unique<PartFile>());
            // Exit codes 3 and 4 mark failed setup, and 5 marks a raise that returned. None of
            // them equals the 130 the parent expects.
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
    // The child must exit normally with 128 + SIGINT, not be killed by the signal.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGINT);
    // The committed part is the only file to survive; all 799 others are gone.
    EXPECT_EQ (std::vector<std::string> { "kept.wav" }, dir.names());
}

TEST (FileLayer, TheOutputFormatFollowsTheName)
{
    struct Case { const char* path; int bits; const char* format; int code; bool refused; };
    // Extensions match in any letter case. "-" gets 32-bit float WAV. FLAC at 32 bits, an unknown
    // extension and a bare "wav" with no dot are refused. The lossy formats ignore the bit depth.
    const Case cases[] = {
        { "a.wav", 24, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false },
        { "A.WAV", 16, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false },
        { "-", 32, "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false },
        { "a.flac", 16, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false },
        { "a.flac", 32, "", 0, true },
        { "a.mp3", 24, "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false },
        { "a.Ogg", 16, "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false },
        { "a.opus", 24, "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false },
        { "a.aac", 24, "", 0, true },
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
    // One minute at 48 kHz, stereo, 24-bit is 17,280,000 bytes and stays WAV. Ten hours is
    // 1,728,000,000 frames times 6 bytes, which is 10,368,000,000 bytes and past 4 GB, so it
    // becomes RF64. A length of -1 means unknown and also becomes RF64.
    allowForLength (wav, 48000 * 60, 2, 24);
    allowForLength (big, 48000ll * 3600 * 10, 2, 24);
    allowForLength (unknown, -1, 2, 24);
    EXPECT_EQ (SF_FORMAT_WAV, wav.code & SF_FORMAT_TYPEMASK);
    EXPECT_EQ (SF_FORMAT_RF64, big.code & SF_FORMAT_TYPEMASK);
    EXPECT_EQ (SF_FORMAT_RF64, unknown.code & SF_FORMAT_TYPEMASK);
}

// The Opus bitrate asked for is the bitrate libsndfile gives the encoder: its compression level
// maps to a rate by a formula of its own, read back here from its log. (MP3 goes to LAME
// itself: Mp3EncoderTest.)
TEST (FileLayer, LossyBitrateReachesTheEncoder)
{
    // The settings keep -1.0 as their first value. With a rate of 0, stereo Opus expects 160000
    // bps in the log.
    struct Case { const char* path; LossySettings settings; int channels; int rate; const char* inLog; };
    const Case cases[] = {
        { "a.opus", { -1.0, 0 }, 2, 48000, "target bitrate to 160000bps" },
        { "a.opus", { -1.0, 96 }, 2, 48000, "target bitrate to 96000bps" },
        { "a.opus", { -1.0, 64 }, 1, 48000, "target bitrate to 64000bps" },
        { "a.opus", { -1.0, 6 }, 1, 48000, "target bitrate to 6000bps" },
        { "a.opus", { -1.0, 512 }, 2, 48000, "target bitrate to 512000bps" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.path) + ", " + c.inLog);
        OutputFormat f;
        ASSERT_EQ ("", chooseOutputFormat (c.path, 24, f));
        ASSERT_EQ ("", chooseLossyEncoding (f, c.settings, c.channels, c.rate));

        ScratchDir dir;
        SF_INFO info {};
        info.samplerate = c.rate;
        info.channels = c.channels;
        info.format = f.code;
        SNDFILE* file = sf_open ((dir.path + "/" + c.path).c_str(), SFM_WRITE, &info);
        ASSERT_NE (nullptr, file);
        // The compression level has to be set before any audio is written. A bitrate mode is sent
        // only when the chosen format holds one, that is, when it is 0 or above.
        ASSERT_EQ (SF_TRUE, sf_command (file, SFC_SET_COMPRESSION_LEVEL, &f.compressionLevel, sizeof (double)));
        if (f.bitrateMode >= 0)
            ASSERT_EQ (SF_TRUE, sf_command (file, SFC_SET_BITRATE_MODE, &f.bitrateMode, sizeof (int)));
        // 4800 frames is 0.1 s at 48 kHz.
        std::vector<float> silence (4800 * (size_t) c.channels, 0.0f);  // whole frames at any rate
        sf_writef_float (file, silence.data(), 4800);
        // The zero-filled buffer keeps the log terminated for strstr even when it is short.
        char log[16384] {};
        // The log is read while the handle is still open, before sf_close.
        sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
        sf_close (file);
        EXPECT_NE (nullptr, std::strstr (log, c.inLog)) << log;
    }
}

// A bext time reference and cue points count samples: at another rate they are converted, to the
// nearest sample, the time reference past 32 bits included.
TEST (FileLayer, ChunkPositionsFollowTheRate)
{
    // 441 samples at 44.1 kHz become exactly 960 at 96 kHz. At 96 kHz to 48 kHz, 0x2'0000'0003
    // halves to 0x1'0000'0001.5 and rounds up to 0x1'0000'0002, and cue 3 halves to 1.5 and rounds
    // to 2.
    struct Case { double from, to; uint64_t timeReference, expectedReference; uint32_t cue, expectedCue; };
    const Case cases[] = {
        { 48000.0, 48000.0, 0x1'0000'0001ull, 0x1'0000'0001ull, 12345, 12345 },
        { 48000.0, 44100.0, 48000ull * 3600 * 10, 44100ull * 3600 * 10, 48000, 44100 },
        { 44100.0, 96000.0, 441ull, 960ull, 1, 2 },  // 2.18 rounds to 2
        { 96000.0, 48000.0, 0x2'0000'0003ull, 0x1'0000'0002ull, 3, 2 },  // halves round away from zero
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " -> " + std::to_string (c.to));
        CarriedTags tags;
        tags.sampleRate = c.from;
        tags.broadcast = std::make_unique<BroadcastChunk>();
        // Zeroes the whole chunk so that only the time reference differs between cases.
        std::memset (tags.broadcast.get(), 0, sizeof (BroadcastChunk));
        // The 64-bit reference is stored as two 32-bit halves, low then high, and is put back
        // together below for the comparison.
        tags.broadcast->time_reference_low = (uint32_t) c.timeReference;
        tags.broadcast->time_reference_high = (uint32_t) (c.timeReference >> 32);
        tags.cues = std::make_unique<CuePoints>();
        tags.cues->cue_count = 1;
        tags.cues->cue_points[0].position = c.cue;
        tags.cues->cue_points[0].sample_offset = c.cue;

        convertChunkPositions (tags, c.to);
        EXPECT_EQ (((uint64_t) tags.broadcast->time_reference_high << 32) | tags.broadcast->time_reference_low,
                   c.expectedReference);
        EXPECT_EQ (tags.cues->cue_points[0].position, c.expectedCue);
        EXPECT_EQ (tags.cues->cue_points[0].sample_offset, c.expectedCue);
        // The tags now record the target rate as their own.
        EXPECT_EQ (tags.sampleRate, c.to);
    }
}
