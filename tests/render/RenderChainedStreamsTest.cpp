// Files made of several streams one after another: chained Ogg Vorbis and Opus
// (`cat a.ogg b.ogg`) are rendered whole, every part in order, from a file or a pipe, and MP3
// files joined under the first one's Xing header are refused with the reason rather than cut
// after the first.
// The parts are encoded by ffmpeg, as users' files are.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace RenderTest;

namespace
{
// The render with the chain off and float output: the decoded samples themselves.
AudioData decoded (const TempDir& tmp, const std::string& input, const std::string& output)
{
    const auto r = runRender ({ input, "-o", output, "--enable", "off", "--bits", "32", "-q" }, tmp.dir);
    EXPECT_EQ (r.exitCode, 0) << r.err;
    return readAudio (tmp.file (output));
}
} // namespace

TEST (RenderChainedStreams, ChainedOggIsRenderedWholeAndJoinedMp3IsRefused)
{
    TempDir tmp;
    writeAudio (tmp.file ("part.wav"), makeSignal (2, 48000 * 2, 48000.0), 48000.0, 24);
    struct Case { const char* name; const char* codec; bool whole; };
    const Case cases[] = {
        { "part.ogg", "libvorbis", true },
        { "part.opus", "libopus", true },
        { "part.mp3", "libmp3lame", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto encoded = run ("/usr/bin/ffmpeg", { "-v", "error", "-y", "-i", "part.wav", "-c:a", c.codec, c.name }, tmp.dir);
        ASSERT_EQ (encoded.exitCode, 0) << encoded.err;
        const auto part = fileBytes (tmp.path (c.name));
        const std::string chain = std::string ("chain-") + c.name;
        tmp.file (chain).replaceWithData (std::string (part + part + part).data(), part.size() * 3);

        const auto one = decoded (tmp, c.name, std::string ("one-") + c.name + ".wav");
        ASSERT_GT (one.buffer.getNumSamples(), 48000);
        if (! c.whole)
        {
            const auto r = runRender ({ chain, "-o", "x.wav", "-q" }, tmp.dir);
            EXPECT_EQ (r.exitCode, 1);
            ASSERT_EQ (r.errLines().size(), 1u) << r.err;  // no decoder warning beside it
            EXPECT_NE (r.err.find ("is several MP3 files joined together"), std::string::npos) << r.err;
            EXPECT_FALSE (tmp.file ("x.wav").exists());
            continue;
        }

        // Three parts, each decoded exactly as the part on its own.
        const auto three = decoded (tmp, chain, chain + ".wav");
        const int n = one.buffer.getNumSamples();
        ASSERT_EQ (three.buffer.getNumSamples(), 3 * n);
        for (int k = 0; k < 3; ++k)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (0, std::memcmp (three.buffer.getReadPointer (ch, k * n), one.buffer.getReadPointer (ch),
                                           sizeof (float) * (size_t) n)) << "part " << k << " channel " << ch;

        // Through a pipe the same chain renders to the same samples: standard input is read
        // from a copy, like a file.
        tmp.file ("piped.wav").deleteFile();
        const auto piped = runRenderFromPipe (tmp, part + part + part,
                                              { "-", "-o", "piped.wav", "--enable", "off", "--bits", "32", "-q" });
        ASSERT_EQ (piped.exitCode, 0) << piped.err;
        EXPECT_EQ (maxDifference (readAudio (tmp.file ("piped.wav")).buffer, three.buffer), 0.0f);
    }
}
