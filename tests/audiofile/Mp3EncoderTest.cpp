// MP3 through LAME: at every bitrate a rate holds the file is gapless (its header frame tells
// decoders the encoder's delay and padding, including the low bitrates where LAME's own frame
// has no room for it), the audio frames have the bitrate asked for, and the header's frame
// count is the frames the file holds.
#include "audiofile/LossyEncoding.h"
#include "audiofile/Mp3Frames.h"
#include "audiofile/OutputFormat.h"
#include "audiofile/SoundFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Encoded
{
    std::string path;
    ~Encoded() { std::remove (path.c_str()); }
};

// `frames` of a tone per channel through SoundFileWriter, as the renderer writes them.
std::string encode (const std::string& path, const OutputFormat& format, int rate, int channels, int frames)
{
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * 440.0 * i / rate));
        right[(size_t) i] = (float) (0.3 * std::sin (2.0 * M_PI * 660.0 * i / rate));
    }
    const float* block[2] = { left.data(), right.data() };
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot create " + path;
    SoundFileWriter writer;
    std::string error = writer.open (fd, format.code, rate, channels);
    if (error.empty())
        error = writer.setLossyEncoder (format);
    // In uneven pieces, as a render hands them over.
    for (int done = 0, n = 0; error.empty() && done < frames; done += n)
    {
        n = std::min (frames - done, 1000 + done % 3001);
        const float* piece[2] = { block[0] + done, block[1] + done };
        if (! writer.write (piece, n))
            error = writer.problem();
    }
    if (error.empty())
        error = writer.close();
    ::close (fd);
    return error;
}

int64_t decodedFrames (const std::string& path)
{
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return -1;
    std::vector<float> buffer (4096 * (size_t) info.channels);
    int64_t total = 0;
    for (sf_count_t n; (n = sf_readf_float (f, buffer.data(), 4096)) > 0;)
        total += n;
    sf_close (f);
    return total;
}

std::vector<unsigned char> bytesOf (const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen (path.c_str(), "rb"))
    {
        for (int c; (c = std::fgetc (f)) != EOF;)
            bytes.push_back ((unsigned char) c);
        std::fclose (f);
    }
    return bytes;
}

// The bitrate of the frame at `at` (Layer III).
int frameKbps (const std::vector<unsigned char>& b, size_t at)
{
    static const int mpeg1[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int mpeg2[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    const bool isMpeg1 = ((b[at + 1] >> 3) & 3) == 3;
    return (isMpeg1 ? mpeg1 : mpeg2)[b[at + 2] >> 4];
}

int frameSize (const std::vector<unsigned char>& b, size_t at, int rate)
{
    const bool isMpeg1 = ((b[at + 1] >> 3) & 3) == 3;
    return (isMpeg1 ? 144000 : 72000) * frameKbps (b, at) / rate + ((b[at + 2] >> 1) & 1);
}
} // namespace

TEST (Mp3Encoder, GaplessAtEveryBitrate)
{
    struct Case { int rate; int channels; LossySettings settings; };
    const Case cases[] = {
        // LAME's own header frame has no room for its tag here: the encoder writes it.
        { 44100, 2, { -1.0, 32 } }, { 44100, 2, { -1.0, 56 } }, { 48000, 2, { -1.0, 40 } }, { 48000, 1, { -1.0, 32 } },
        { 32000, 2, { -1.0, 40 } }, { 22050, 2, { -1.0, 48 } }, { 24000, 1, { -1.0, 8 } }, { 8000, 1, { -1.0, 16 } },
        { 11025, 2, { -1.0, 8 } },
        // LAME's own.
        { 44100, 2, { -1.0, 64 } }, { 48000, 2, { -1.0, 320 } }, { 16000, 1, { -1.0, 160 } }, { 44100, 2, { 2.0, 0 } },
        { 22050, 1, { 9.0, 0 } },
    };
    const int frames = 48000 + 77;  // not a whole number of MP3 frames
    for (const auto& c : cases)
    {
        const bool vbr = c.settings.quality >= 0.0;
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.channels) + " channel(s), "
                      + (vbr ? "V" + std::to_string ((int) c.settings.quality) : std::to_string (c.settings.bitrateKbps) + " kbit/s"));
        OutputFormat format;
        ASSERT_EQ ("", chooseOutputFormat ("x.mp3", 24, format));
        ASSERT_EQ ("", chooseLossyEncoding (format, c.settings, c.channels, c.rate));
        Encoded out { ::testing::TempDir() + "velmor-mp3-encoder-test.mp3" };
        ASSERT_EQ ("", encode (out.path, format, c.rate, c.channels, frames));

        EXPECT_EQ (decodedFrames (out.path), frames);

        const auto b = bytesOf (out.path);
        ASSERT_GT (b.size(), 1000u);
        ASSERT_EQ (b[0], 0xFF);  // no tag before the header frame: tags are written later
        const std::string headerFrame (b.begin(), b.begin() + frameSize (b, 0, c.rate));
        EXPECT_NE (headerFrame.find (vbr ? "Xing" : "Info"), std::string::npos);
        EXPECT_NE (headerFrame.find ("LAME"), std::string::npos);

        // Every audio frame at the bitrate asked for.
        const size_t first = (size_t) frameSize (b, 0, c.rate);
        if (! vbr)
            for (size_t at = first; at + 4 <= b.size(); at += (size_t) frameSize (b, at, c.rate))
                ASSERT_EQ (frameKbps (b, at), c.settings.bitrateKbps) << "frame at byte " << at;

        // The renderer's own walk of an input: the header's count is the frames there.
        const int fd = ::open (out.path.c_str(), O_RDONLY | O_CLOEXEC);
        Mp3Stream found;
        EXPECT_EQ ("", checkMp3Frames (fd, 0, (int64_t) b.size(), "the file", found));
        ::close (fd);
        EXPECT_EQ (found.channels, c.channels);
        EXPECT_EQ (found.rate, c.rate);
    }
}

// A write that fails (the disk full) is reported, not swallowed by the encoder.
TEST (Mp3Encoder, AFailedWriteIsReported)
{
    if (::access ("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    OutputFormat format;
    ASSERT_EQ ("", chooseOutputFormat ("x.mp3", 24, format));
    ASSERT_EQ ("", chooseLossyEncoding (format, { -1.0, 32 }, 2, 44100));
    EXPECT_NE ("", encode ("/dev/full", format, 44100, 2, 44100));
}
