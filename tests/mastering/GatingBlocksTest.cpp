// The album's gating: the blocks libebur128 gates, kept so that several signals gate as one.
#include "MasteringSignals.h"
#include "mastering/GatingBlocks.h"
#include "mastering/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace MasteringTest;

namespace
{
Signal sine (int channels, double rate, double amplitude, double seconds)
{
    return generate (channels, (int) (rate * seconds),
                     [=] (int, int i) { return (float) (amplitude * std::sin (2.0 * pi * 997.0 * i / rate)); });
}

std::vector<double> blocksOf (const Signal& s, double rate, int piece)
{
    GatingBlocks blocks (s.numChannels(), rate);
    for (int at = 0; at < s.numSamples(); at += piece)
    {
        std::vector<const float*> p;
        for (int ch = 0; ch < s.numChannels(); ++ch)
            p.push_back (s.channel (ch) + at);
        blocks.add (p.data(), std::min (piece, s.numSamples() - at));
    }
    return blocks.energies();
}
} // namespace

// One block every 100 ms from 400 ms on, whatever pieces the signal comes in, and the
// loudness the meter reads (which bins its blocks to 0.1 LU; these are exact).
TEST (GatingBlocks, AreTheMetersBlocks)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto music = makeMusicLike (2, (int) (rate * 4.0), rate, 3);
        const auto whole = blocksOf (music, rate, music.numSamples());
        EXPECT_EQ (whole.size(), 37u);
        for (const int piece : { 1, 511, 4410, 100000 })
            EXPECT_EQ (blocksOf (music, rate, piece), whole) << piece;

        LoudnessMeter meter (2, rate, LoudnessMeter::TruePeak::skipped);
        meter.add (music.readPointers().data(), music.numSamples());
        EXPECT_NEAR (GatingBlocks::gatedLoudness ({ &whole }), meter.figures().integratedLufs, 0.05);
        const auto tone = blocksOf (sine (2, rate, 0.5, 4.0), rate, 4096);
        EXPECT_NEAR (GatingBlocks::gatedLoudness ({ &tone }), 20.0 * std::log10 (0.5), 0.01);
    }
}

// Gated together: equal lengths average their power; a signal 20 dB down falls under the
// relative gate and counts for nothing; silence has no loudness.
TEST (GatingBlocks, SeveralSignalsGateAsOne)
{
    const auto loud = blocksOf (sine (2, 48000.0, 0.5, 4.0), 48000.0, 4096);
    const auto half = blocksOf (sine (2, 48000.0, 0.25, 4.0), 48000.0, 4096);
    const auto quiet = blocksOf (sine (2, 48000.0, 0.05, 4.0), 48000.0, 4096);
    const auto silent = blocksOf (Signal (2, 48000 * 2), 48000.0, 4096);
    const double alone = GatingBlocks::gatedLoudness ({ &loud });
    EXPECT_NEAR (GatingBlocks::gatedLoudness ({ &loud, &half }), alone + 10.0 * std::log10 ((1.0 + 0.25) / 2.0), 0.001);
    EXPECT_NEAR (GatingBlocks::gatedLoudness ({ &loud, &quiet }), alone, 1e-9);
    EXPECT_NEAR (GatingBlocks::gatedLoudness ({ &loud, &silent }), alone, 1e-9);
    EXPECT_TRUE (silent.empty());
    EXPECT_EQ (GatingBlocks::gatedLoudness ({ &silent }), -std::numeric_limits<double>::infinity());
}
