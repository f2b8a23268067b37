// The meter against figures known from the loudness standard: a 997 Hz sine at full scale
// reads -3.01 LUFS per channel carrying it, and a mono file counts as one centre channel.
#include "MasteringSignals.h"
#include "mastering/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace MasteringTest;

namespace
{
LoudnessFigures measure (const Signal& s, double rate, LoudnessMeter::TruePeak tp = LoudnessMeter::TruePeak::measured)
{
    LoudnessMeter meter (s.numChannels(), rate, tp);
    meter.add (s.readPointers().data(), s.numSamples());
    return meter.figures();
}

Signal sine (int channels, double rate, double hz, double amplitude, double seconds)
{
    return generate (channels, (int) (rate * seconds),
                     [=] (int, int i) { return (float) (amplitude * std::sin (2.0 * pi * hz * i / rate)); });
}
} // namespace

TEST (LoudnessMeter, ReadsKnownSignals)
{
    struct Case { const char* name; int channels; double rate; double amplitude; double lufs; };
    const Case cases[] = {
        { "mono, full scale", 1, 48000.0, 1.0, -3.01 },
        { "stereo, full scale", 2, 48000.0, 1.0, 0.0 },
        { "stereo, -20 dBFS", 2, 48000.0, 0.1, -20.0 },
        { "stereo, -20 dBFS, 44.1 kHz", 2, 44100.0, 0.1, -20.0 },
        { "stereo, +50 dBFS", 2, 48000.0, 316.227766, 50.0 },   // far past full scale: still the real figure
        { "stereo, -65 dBFS", 2, 48000.0, 5.62341325e-4, -65.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = measure (sine (c.channels, c.rate, 997.0, c.amplitude, 5.0), c.rate);
        EXPECT_NEAR (c.lufs, f.integratedLufs, 0.01);
        EXPECT_NEAR (20.0 * std::log10 (c.amplitude), f.samplePeakDbfs, 0.01);
        EXPECT_NEAR (20.0 * std::log10 (c.amplitude), f.truePeakDbtp, 0.1);

        // The quick reading is one of the three the full one takes the largest of.
        const auto quick = measure (sine (c.channels, c.rate, 997.0, c.amplitude, 5.0), c.rate, LoudnessMeter::TruePeak::quick);
        EXPECT_NEAR (20.0 * std::log10 (c.amplitude), quick.truePeakDbtp, 0.1);
        EXPECT_LE (quick.truePeakDbtp, f.truePeakDbtp);
        EXPECT_EQ (quick.integratedLufs, f.integratedLufs);
    }
}

// The integrated loudness is the blocks' mean energy, not a 0.1 LU step of a histogram:
// a steady signal turned down by a few hundredths of a dB reads exactly that much lower.
// (A search aiming within 0.05 LU cannot land on a meter that reads in 0.1 LU steps.)
TEST (LoudnessMeter, IntegratedLoudnessFollowsTheGainExactly)
{
    const auto reference = measure (sine (2, 48000.0, 997.0, 0.5, 3.0), 48000.0, LoudnessMeter::TruePeak::skipped);
    for (const double db : { -0.01, -0.03, -0.05, -0.07, -0.12, -3.456 })
    {
        SCOPED_TRACE (db);
        const auto f = measure (sine (2, 48000.0, 997.0, 0.5 * std::pow (10.0, db / 20.0), 3.0), 48000.0,
                                LoudnessMeter::TruePeak::skipped);
        EXPECT_NEAR (f.integratedLufs - reference.integratedLufs, db, 0.0005);
    }
}

// The meter reads the gating blocks where libebur128 completes them: the same integrated
// loudness as libebur128 keeping every block itself, at rates whose tenth is rounded too,
// however the signal is cut into pieces.
TEST (LoudnessMeter, BlocksAreLibebur128sOwn)
{
    for (const double rate : { 8000.0, 11025.0, 44100.0, 48000.0, 96000.0 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channels");
            auto signal = makeMusicLike (channels, (int) (rate * 4.3), rate, 11);
            signal.applyGain (0.05f, 0, (int) (rate * 1.5));  // some blocks under the relative gate

            LoudnessMeter meter (channels, rate, LoudnessMeter::TruePeak::skipped);
            ebur128_state* reference = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I);
            ASSERT_NE (reference, nullptr);
            if (channels == 1)
                ebur128_set_channel (reference, 0, EBUR128_CENTER);
            std::vector<float> interleaved;
            for (int start = 0, piece = 997; start < signal.numSamples(); start += piece, piece = piece * 7 % 5003 + 1)
            {
                const int n = std::min (piece, signal.numSamples() - start);
                std::vector<const float*> at;
                for (int ch = 0; ch < channels; ++ch)
                    at.push_back (signal.channel (ch) + start);
                meter.add (at.data(), n);
                interleaved.resize ((size_t) (n * channels));
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        interleaved[(size_t) (i * channels + ch)] = at[(size_t) ch][i];
                ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
            }
            double expected = 0.0;
            ebur128_loudness_global (reference, &expected);
            ebur128_destroy (&reference);
            EXPECT_NEAR (meter.figures().integratedLufs, expected, 1e-9);
        }
}

TEST (LoudnessMeter, SilenceAndSkippedTruePeak)
{
    const auto silent = measure (Signal (2, 48000 * 2), 48000.0);
    EXPECT_TRUE (std::isinf (silent.integratedLufs) && silent.integratedLufs < 0);
    EXPECT_TRUE (std::isinf (silent.samplePeakDbfs) && silent.samplePeakDbfs < 0);

    const auto skipped = measure (sine (2, 48000.0, 997.0, 0.5, 2.0), 48000.0, LoudnessMeter::TruePeak::skipped);
    EXPECT_TRUE (std::isnan (skipped.truePeakDbtp));
    EXPECT_NEAR (20.0 * std::log10 (0.5), skipped.samplePeakDbfs, 0.01);
}

TEST (LoudnessMeter, TwoMetersGatedTogetherReadAsOneProgramme)
{
    // Equal lengths: the blocks' mean power, and a programme 20 dB down falls under the
    // relative gate and counts for nothing.
    const auto loud = sine (2, 48000.0, 997.0, 0.5, 4.0), half = sine (2, 48000.0, 997.0, 0.25, 4.0),
               quiet = sine (2, 48000.0, 997.0, 0.05, 4.0);
    LoudnessMeter a (2, 48000.0), b (2, 48000.0), c (2, 48000.0);
    a.add (loud.readPointers().data(), loud.numSamples());
    b.add (half.readPointers().data(), half.numSamples());
    c.add (quiet.readPointers().data(), quiet.numSamples());
    const double alone = a.figures().integratedLufs;
    EXPECT_NEAR (alone + 10.0 * std::log10 ((1.0 + 0.25) / 2.0), LoudnessMeter::combinedIntegratedLufs ({ &a, &b }), 0.1);
    EXPECT_NEAR (alone, LoudnessMeter::combinedIntegratedLufs ({ &a, &c }), 0.05);
}

// The readings at 100 ms steps: the loudest momentary and short-term once their windows are
// full, and --measure's range from every short-term reading; choosing that range changes no
// other figure. A programme whose loud part reads under -60 LUFS puts the relative gate below
// the absolute one: blocks and readings under -70 LUFS still count for nothing (with them, the
// last case would read about -68 LUFS and a range of about 7 LU).
TEST (LoudnessMeter, ReadingsEvery100Ms)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* name; double firstDb, secondDb, seconds; double integrated, maxMomentary, maxShortTerm, range; };
    const Case cases[] = {
        { "-20 then -30 LUFS, 10 s each", -20.0, -30.0, 20.0, -22.6, -20.0, -20.0, 10.0 },
        { "2.9 s: no short-term window yet", -20.0, -20.0, 2.9, -20.0, -20.0, -inf, 0.0 },
        { "0.35 s: no window at all", -20.0, -20.0, 0.35, -inf, -inf, -inf, 0.0 },
        { "-66 then -73 LUFS: the second half under the absolute gate", -66.0, -73.0, 10.0, -66.1, -66.0, -66.0, 2.8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double rate = 48000.0;
        const int half = (int) (rate * c.seconds / 2);
        const auto s = generate (2, 2 * half, [&] (int, int i)
        {
            const double db = i < half ? c.firstDb : c.secondDb;
            return (float) (std::pow (10.0, db / 20.0) * std::sin (2.0 * pi * 997.0 * i / rate));
        });
        LoudnessMeter histogram (2, rate, LoudnessMeter::TruePeak::skipped),
                      everyReading (2, rate, LoudnessMeter::TruePeak::skipped, LoudnessMeter::Range::everyReading);
        histogram.readShortTermMaximum();  // read only where asked; the same reading when asked
        histogram.add (s.readPointers().data(), s.numSamples());
        everyReading.add (s.readPointers().data(), s.numSamples());
        const auto f = everyReading.figures(), h = histogram.figures();

        auto expectNear = [] (double expected, double actual, double tolerance)
        {
            if (std::isinf (expected))
                EXPECT_EQ (expected, actual);
            else
                EXPECT_NEAR (expected, actual, tolerance);
        };
        expectNear (c.integrated, f.integratedLufs, 0.1);
        expectNear (c.maxMomentary, f.maxMomentaryLufs, 0.01);
        expectNear (c.maxShortTerm, f.maxShortTermLufs, 0.01);
        expectNear (c.range, f.rangeLu, 0.1);

        EXPECT_EQ (h.integratedLufs, f.integratedLufs);
        EXPECT_EQ (h.maxMomentaryLufs, f.maxMomentaryLufs);
        EXPECT_EQ (h.maxShortTermLufs, f.maxShortTermLufs);
        EXPECT_EQ (h.samplePeakDbfs, f.samplePeakDbfs);
    }
}
