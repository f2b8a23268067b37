// A stretch through an encoder and back in memory, as the renderer's codec probe uses it:
// every frame comes back (the encoder's delay and padding taken off), each channel in its
// place, at about its level.
#include "audiofile/LossyEncoding.h"
#include "audiofile/LossyRoundTrip.h"
#include "audiofile/OutputFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (to - from));
}
} // namespace

TEST (LossyRoundTrip, EveryFrameComesBackInItsChannel)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 96000 + 77;  // not a whole number of codec frames
    // Left a -6 dBFS tone, right the same 14 dB down: a swap shows.
    std::vector<float> left (frames), right (frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = (float) (0.5 * std::sin (2.0 * M_PI * 1000.0 * i / rate));
        right[(size_t) i] = (float) (0.1 * std::sin (2.0 * M_PI * 1500.0 * i / rate));
    }
    const float* channels[2] = { left.data(), right.data() };

    for (const char* name : { "x.mp3", "x.ogg", "x.opus" })
    {
        SCOPED_TRACE (name);
        OutputFormat format;
        ASSERT_EQ (chooseOutputFormat (name, 24, format), "");
        ASSERT_EQ (chooseLossyEncoding (format, {}, 2, rate), "");

        std::vector<std::vector<float>> decoded;
        ASSERT_EQ (lossyRoundTrip (format, rate, 2, channels, frames, decoded), "");
        ASSERT_EQ (decoded.size(), 2u);
        EXPECT_EQ (decoded[0].size(), (size_t) frames);
        EXPECT_EQ (decoded[1].size(), (size_t) frames);
        if (decoded[1].size() != (size_t) frames)
            continue;
        // The middle second, away from the codec's start and end.
        const size_t from = 24000, to = 72000;
        EXPECT_NEAR (rmsDb (decoded[0], from, to), rmsDb (left, from, to), 0.5);
        EXPECT_NEAR (rmsDb (decoded[1], from, to), rmsDb (right, from, to), 0.5);
    }
}
