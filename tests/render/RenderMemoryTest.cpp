// Streaming: a long file costs no more memory than a short one.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace
{
// Writes `seconds` of 16-bit stereo without holding it all in memory.
void writeLongFile (const juce::File& file, int seconds)
{
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    const auto chunk = makeSignal (2, 48000, 48000.0);
    for (int s = 0; s < seconds; ++s)
        writer->writeFromAudioSampleBuffer (chunk, 0, chunk.getNumSamples());
}
} // namespace

TEST (RenderMemory, LongFileStaysBounded)
{
    TempDir tmp;
    writeLongFile (tmp.file ("short.wav"), 2);
    writeLongFile (tmp.file ("long.wav"), 300);  // 5 minutes: 58 MB as 16-bit, 115 MB as floats

    // Enable off keeps the run fast; the reading, measuring and writing are the same.
    const auto shortRun = runRender ({ "short.wav", "-q", "--enable", "off", "-o", "short-out.wav" }, tmp.dir);
    // Under an address-space limit smaller than the long file as floats: only streaming fits.
    RunOptions limited;
    limited.addressSpaceLimit = 128u << 20;
    const auto longRun = runRender ({ "long.wav", "-q", "--enable", "off", "-o", "long-out.wav" }, tmp.dir, limited);
    ASSERT_EQ (shortRun.exitCode, 0) << shortRun.err;
    ASSERT_EQ (longRun.exitCode, 0) << longRun.err;

    EXPECT_GT (tmp.file ("long-out.wav").getSize(), 300LL * 48000 * 2 * 3);
    EXPECT_LT (longRun.maxRssKb - shortRun.maxRssKb, 16 * 1024)
        << "short " << shortRun.maxRssKb << " kB, long " << longRun.maxRssKb << " kB";
}
