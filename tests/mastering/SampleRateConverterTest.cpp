// Sample-rate conversion: the exact length whatever the blocks, the filter's delay taken out,
// and a tone that arrives at its level and in time, to the last sample.
#include "mastering/SampleRateConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Converted
{
    std::vector<std::vector<double>> channels;
    bool ok = true;
};

// Feeds `in` in blocks that change size as a render's last block and a batch's odd sizes do.
Converted convert (const std::vector<std::vector<double>>& in, double from, double to, int firstBlock)
{
    SampleRateConverter src ((int) in.size(), from, to);
    EXPECT_EQ (src.error(), "");
    Converted out;
    out.channels.resize (in.size());
    auto take = [&] (const double* const* ch, int n)
    {
        for (size_t c = 0; c < in.size(); ++c)
            out.channels[c].insert (out.channels[c].end(), ch[c], ch[c] + n);
        return true;
    };
    const int length = in.empty() ? 0 : (int) in[0].size();
    for (int pos = 0, step = firstBlock; pos < length; step = step * 7 % 4093 + 1)
    {
        const int n = std::min (step, length - pos);
        std::vector<const double*> p;
        for (const auto& c : in)
            p.push_back (c.data() + pos);
        out.ok = out.ok && src.process (p.data(), n, take);
        pos += n;
    }
    out.ok = out.ok && src.finish (take);
    return out;
}

std::vector<std::vector<double>> tone (int channels, int frames, double hz, double rate, double amplitude)
{
    std::vector<std::vector<double>> s ((size_t) channels, std::vector<double> ((size_t) frames));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            s[(size_t) c][(size_t) i] = (double) (amplitude * std::sin (2.0 * pi * hz * i / rate + c));
    return s;
}
} // namespace

TEST (SampleRateConverter, OutputHoldsTheInputsLengthTimesTheRatioRoundedWhateverTheBlocks)
{
    struct Case { double from, to; int frames; };
    const Case cases[] = {
        { 96000, 44100, 0 }, { 96000, 44100, 1 }, { 96000, 44100, 7 }, { 96000, 44100, 96001 },
        { 44100, 48000, 44099 }, { 48000, 44100, 12345 }, { 8000, 192000, 333 }, { 192000, 8000, 100003 },
        { 44100, 22050, 3 }, { 22050, 44100, 4097 }, { 48000, 8000, 5 },
    };
    for (const auto& c : cases)
        for (int firstBlock : { 1, 512, 8192 })
        {
            SCOPED_TRACE (std::to_string ((int) c.from) + " -> " + std::to_string ((int) c.to) + " Hz, "
                          + std::to_string (c.frames) + " frames, first block " + std::to_string (firstBlock));
            const auto out = convert (tone (2, c.frames, 997.0, c.from, 0.5), c.from, c.to, firstBlock);
            ASSERT_TRUE (out.ok);
            const auto expected = (size_t) std::llround (c.frames * c.to / c.from);
            EXPECT_EQ (out.channels[0].size(), expected);
            EXPECT_EQ (out.channels[1].size(), expected);
            EXPECT_EQ ((size_t) SampleRateConverter::outputLength (c.frames, c.from, c.to), expected);
        }
}

TEST (SampleRateConverter, SameSamplesWhateverTheBlockSizes)
{
    const auto in = tone (2, 30011, 3001.0, 96000, 0.7);
    const auto a = convert (in, 96000, 44100, 1);
    const auto b = convert (in, 96000, 44100, 65536);
    ASSERT_EQ (a.channels, b.channels);
}

// A tone converted is the same tone at the new rate: no delay, no loss of level, and no
// dropped or silent tail (the last milliseconds hold the tone like the rest).
TEST (SampleRateConverter, ToneArrivesInTimeAndAtItsLevelToTheEnd)
{
    struct Case { double from, to, hz; };
    for (const auto& c : { Case { 96000, 44100, 1000 }, Case { 44100, 48000, 5000 }, Case { 48000, 192000, 440 },
                           Case { 192000, 8000, 1000 } })
    {
        SCOPED_TRACE (std::to_string ((int) c.from) + " -> " + std::to_string ((int) c.to));
        const int frames = (int) c.from;  // one second
        const auto out = convert (tone (1, frames, c.hz, c.from, 0.5), c.from, c.to, 1000);
        const auto& y = out.channels[0];
        ASSERT_EQ ((int) y.size(), (int) c.to);
        // Away from the two edges (where the tone starts and stops abruptly) the converted
        // samples are the tone at the new rate.
        const int edge = (int) (0.01 * c.to);
        double worst = 0.0;
        for (int i = edge; i < (int) y.size() - edge; ++i)
            worst = std::max (worst, std::fabs (y[(size_t) i] - 0.5 * std::sin (2.0 * pi * c.hz * i / c.to)));
        EXPECT_LT (worst, 1e-4);
        // The last 10 ms before the edge carry the tone's energy.
        double energy = 0.0;
        const int tail = (int) (0.01 * c.to);
        for (int i = (int) y.size() - 2 * tail; i < (int) y.size() - tail / 4; ++i)
            energy += (double) y[(size_t) i] * y[(size_t) i];
        const double rms = std::sqrt (energy / (2 * tail - tail / 4));
        EXPECT_NEAR (rms, 0.5 / std::sqrt (2.0), 0.01);
    }
}

TEST (SampleRateConverter, AStoppedWriterStopsTheConversion)
{
    SampleRateConverter src (1, 48000, 44100);
    const auto in = tone (1, 48000, 1000, 48000, 0.5);
    const double* p[] = { in[0].data() };
    int calls = 0;
    const bool ok = src.process (p, 48000, [&] (const double* const*, int) { ++calls; return false; });
    EXPECT_FALSE (ok);
    EXPECT_EQ (calls, 1);
}

TEST (SampleRateConverter, RefusesNonsenseSettings)
{
    EXPECT_NE (SampleRateConverter (0, 48000, 44100).error(), "");
    EXPECT_NE (SampleRateConverter (2, 0, 44100).error(), "");
}
