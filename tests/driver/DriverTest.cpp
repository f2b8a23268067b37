/*
 * Checks the plugin's block driver through a ProcessorRig. The tests cover bit-exact agreement
 * with DriverModel over changing sizes, switches and levels, what prepareToPlay and
 * releaseResources keep or clear, the disabled, mono and channel-less paths, how bad samples are
 * kept out of the detector, the flushing of subnormal output, and where forEachSwitchRun splits a
 * stretch. Samples and detector state are compared through their bit patterns, so a sign of zero
 * or a NaN counts. Each test builds its own rig, and driver() exposes the smoothed detector level
 * and the engine's fields for inspection.
 */
#include "DriverModel.h"
#include "ProcessorFixture.h"

#include "engine/CCompress.h"
#include "plugin/SwitchRuns.h"
#include "tests/support/Bits.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

using enginetest::bitsOf;

namespace
{

// Takes n samples from start and narrows the doubles to float; with one channel only the left
// signal is used.
std::vector<std::vector<float>> toFloat (const enginetest::Stereo& s, std::size_t start, std::size_t n, int channels)
{
    std::vector<std::vector<float>> out (channels);
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = start; i < start + n; ++i)
            out[c].push_back ((float) (c == 0 ? s.left[i] : s.right[i]));
    return out;
}

// Comparing the raw bits makes -0.0 differ from 0.0 and lets a NaN equal itself, which == would
// not.
std::uint32_t floatBits (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, 4);
    return b;
}

} // namespace

// A host may prepare again between blocks: the pole is set anew, the engine and the detector
// level are left alone, so the audio carries on exactly as without the extra call.
TEST (Driver, PrepareSetsTheDetectorPoleOnly)
{
    ProcessorRig prepared, steady;
    for (auto* rig : { &prepared, &steady })
    {
        rig->configure (2, 48000.0, 256);
        rig->setLevel (1.0f);
    }
    EXPECT_EQ (prepared.driver().smoothCoef.peak, 0.9985130114266146);
    EXPECT_EQ (prepared.driver().smoothCoef.rms, 0.9985130114266146);

    const auto music = enginetest::musicSignal (1024, 48000.0, 7);
    // Four blocks of 256. Before the third one (pos 512) the prepared rig gets prepareToPlay again
    // with the same rate and size, and every later sample must still equal the steady rig's.
    for (std::size_t pos = 0; pos < 1024; pos += 256)
    {
        if (pos == 512)
        {
            ASSERT_GT (prepared.driver().engine.limGrPeak[0], 0.0); // the engine has state to lose
            prepared.proc->prepareToPlay (48000.0, 256);
        }
        auto a = toFloat (music, pos, 256, 2);
        auto b = a;
        prepared.run (a);
        steady.run (b);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (floatBits (a[c][i]), floatBits (b[c][i])) << "sample " << pos + (std::size_t) i;
    }
    // The detector's smoothed peak also carries across the extra prepare unchanged.
    EXPECT_EQ (bitsOf (prepared.driver().smoothLevel.peak), bitsOf (steady.driver().smoothLevel.peak));
}

TEST (Driver, ReleaseResourcesClearsTheEngineButNotTheDetector)
{
    ProcessorRig rig;
    rig.configure (2, 48000.0, 256);
    rig.setLevel (1.0f);
    auto block = toFloat (enginetest::musicSignal (256, 48000.0, 5), 0, 256, 2);
    rig.run (block);
    // The detector level and the engine's peak level are taken after one block so that
    // releaseResources can be shown to keep them while it zeroes the limiter state and the filter
    // coefficients.
    const auto level = rig.driver().smoothLevel;
    const double peak = rig.driver().engine.peakLevel;
    ASSERT_GT (rig.driver().engine.limGrPeak[0], 0.0);

    rig.proc->releaseResources();
    EXPECT_EQ (rig.driver().engine.limGrPeak[0], 0.0);
    EXPECT_EQ (rig.driver().engine.fltB0[0][0], 0.0);
    EXPECT_EQ (rig.driver().engine.peakLevel, peak);
    EXPECT_EQ (rig.driver().smoothLevel.peak, level.peak);
}

// The whole driver against the model, bit for bit, over changing block sizes,
// switches and levels, in stereo and mono.
TEST (Driver, MatchesTheBlockModelBitForBit)
{
    const auto music = enginetest::musicSignal (96000, 48000.0, 21);
    const auto hostile = enginetest::hostileSignal (96000, 22);
    // The sizes include 0, 1, odd lengths and the configured maximum of 4096. One cycle of the
    // nine sizes is 8153 samples, so 40 rounds use 4 × 8153 + 550 = 33162 of the 96000 samples.
    const int sizes[] = { 512, 1, 37, 0, 4096, 480, 3, 1024, 2000 };

    for (int channels : { 2, 1 })
        for (const auto* signal : { &music, &hostile })
        {
            ProcessorRig rig;
            rig.configure (channels, 48000.0, 4096);
            DriverModel model;
            // The model has no prepare, so its pole is set by hand; the rig gets its pole from its
            // own preparation at 48 kHz.
            model.coef = velmor::timeCoef (14.0, 48000.0);

            std::size_t pos = 0;
            for (int round = 0; round < 40; ++round)
            {
                const int n = sizes[round % std::size (sizes)];
                // Switches follow the round number. The level is (round × 7 mod 11) / 10, so round
                // 3 gives 21 mod 11 = 10, which is 1.0. Turbo is on in the last two rounds of
                // every four, safe is on when round % 3 == 1, and monitor is on when round % 5 ==
                // 4.
                const DriverModel::Switches sw { (float) ((round * 7) % 11) / 10.0f, round % 4 >= 2, round % 3 == 1,
                                                 round % 5 == 4 };
                rig.setSwitches (true, sw.turbo, sw.safe, sw.monitor);
                rig.setLevel (sw.level);

                auto got = toFloat (*signal, pos, (std::size_t) n, channels);
                auto expected = got;
                rig.run (got);
                // The model is given the level read back from dbMain instead of sw.level, so any
                // difference between the value set and the value the parameter holds cannot cause
                // a mismatch.
                model.process (expected, 48000.0, { rig.proc->dbMain->get(), sw.turbo, sw.safe, sw.monitor });

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (floatBits (got[c][i]), floatBits (expected[c][i]))
                            << channels << "ch round " << round << " sample " << i;
                // Detector state is compared every round, so a drift shows up in the round where
                // it starts, not only in later audio.
                ASSERT_EQ (bitsOf (rig.driver().smoothLevel.peak), bitsOf (model.peak));
                ASSERT_EQ (bitsOf (rig.driver().smoothLevel.rms), bitsOf (model.rms));
                pos += (std::size_t) n;
            }
        }
}

TEST (Driver, DisabledPassesAudioUntouched)
{
    ProcessorRig rig;
    rig.configure (2, 48000.0, 64);
    // The first switch off disables the driver while turbo, safe and monitor are all on.
    rig.setSwitches (false, true, true, true);
    rig.setLevel (1.0f);
    std::vector<std::vector<float>> block (2, std::vector<float> (64));
    for (int i = 0; i < 64; ++i)
    {
        block[0][i] = 0.01f * (float) i - 0.3f;
        block[1][i] = i % 2 ? 1e-40f : -2.0f;      // float subnormals survive
    }
    // A NaN must also come out with its bits unchanged.
    block[0][5] = std::nanf ("");
    const auto before = block;
    const auto stateBefore = rig.driver().smoothLevel;
    rig.run (block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (floatBits (block[c][i]), floatBits (before[c][i]));
    EXPECT_EQ (rig.driver().smoothLevel.peak, stateBefore.peak);
    EXPECT_EQ (rig.driver().engine.fltB0[0][0], 0.0); // nothing was programmed
}

TEST (Driver, FilterSetUpFollowsTheLayout)
{
    for (int channels : { 2, 1 })
    {
        ProcessorRig rig;
        rig.configure (channels, 48000.0, 16);
        // reserve(1) makes data() point to real storage even though each channel holds no samples.
        std::vector<std::vector<float>> empty (channels);   // a block of 0 samples
        for (auto& c : empty)
            c.reserve (1);
        std::vector<float*> ptrs;
        for (auto& c : empty)
            ptrs.push_back (c.data());
        juce::AudioBuffer<float> buffer (ptrs.data(), channels, 0);
        juce::MidiBuffer midi;
        rig.proc->processBlock (buffer, midi);

        const CCompress& e = rig.driver().engine;
        EXPECT_EQ (e.fltB0[0][0], 0.9953826898951084);
        EXPECT_EQ (e.fltB1[0][1], -1.9907653797902167);
        EXPECT_EQ (e.fltA1[0][1], -1.9907440601211286);
        EXPECT_EQ (e.fltA2[0][0], 0.9907866994593046);
        EXPECT_EQ (e.fltB0[1][0], channels == 2 ? 0.9953826898951084 : 0.0); // mono leaves channel 1 alone
        EXPECT_EQ (rig.driver().smoothLevel.peak, 0.0); // 0 samples: the detector did not move
        EXPECT_EQ (e.limSampleRate[1], 0.0);
    }
}

TEST (Driver, DetectorTargetBeforePrepare)
{
    // Without prepareToPlay the pole is 0: the detector equals the block's target.
    struct Case { bool safe; float level; };
    // The rig is left unprepared (false), so the pole is 0 and every value below is compared
    // exactly, not approximately.
    for (const Case c : { Case { false, 0.5f }, Case { true, 0.5f }, Case { true, 1.0f }, Case { false, 0.0f } })
    {
        ProcessorRig rig;
        rig.configure (2, 48000.0, 64, false);
        rig.setSwitches (true, false, c.safe, false);
        rig.setLevel (c.level);
        std::vector<std::vector<float>> block { std::vector<float> (64, 0.25f), std::vector<float> (64, -0.5f) };
        rig.run (block);

        const double drive = velmor::levelGain (c.level, 18.0), safeG = velmor::levelGain (c.level, 6.0);
        const double G = c.safe ? safeG : drive;
        // The peak is 0.5, from the right channel. A constant channel's RMS is its magnitude, so
        // blockRms averages 0.5 × drive and 0.25 × drive, and the detector's RMS target comes to
        // 0.375 × G.
        const double blockRms = (0.5 * drive + 0.25 * drive) * 0.5;
        EXPECT_EQ (rig.driver().smoothLevel.peak, 0.5 * G);
        EXPECT_EQ (rig.driver().smoothLevel.rms, (blockRms / drive) * G);
        EXPECT_EQ (rig.driver().engine.isDense, rig.driver().smoothLevel.rms > 0.5 * rig.driver().smoothLevel.peak);
    }

    // Steady DC is dense (RMS equals peak); digital silence after it is not (0 > 0 is false).
    ProcessorRig silent;
    silent.configure (2, 48000.0, 64, false);
    std::vector<std::vector<float>> dc (2, std::vector<float> (64, 0.5f));
    // Constant 0.5 on both channels makes the RMS equal the peak, and 0.5 > 0.25 holds.
    silent.run (dc);
    ASSERT_TRUE (silent.driver().engine.isDense);
    std::vector<std::vector<float>> block (2, std::vector<float> (64, 0.0f));
    silent.run (block);
    EXPECT_FALSE (silent.driver().engine.isDense);
    EXPECT_EQ (silent.driver().smoothLevel.peak, 0.0);
}

TEST (Driver, BadSamplesDoNotPoisonTheDetector)
{
    // Same audio twice: once with NaN/inf/huge bursts, once with zeros there.
    const auto music = enginetest::musicSignal (48000, 48000.0, 31);
    ProcessorRig dirty, clean;
    for (auto* rig : { &dirty, &clean })
    {
        rig->configure (2, 48000.0, 480);
        rig->setLevel (0.8f);
    }
    // Each value here is one that the model's guard turns into 0: NaN and the infinities are not
    // finite, and 3e5 and 100000 reach the 100000 cut-off. The clean rig has real zeros at the
    // same places.
    const float bad[] = { std::nanf (""), INFINITY, -INFINITY, 3e5f, 100000.0f };

    for (std::size_t pos = 0; pos + 480 <= music.size(); pos += 480)
    {
        auto d = toFloat (music, pos, 480, 2);
        auto c = d;
        // Only block 10 (samples 4800 to 5279) is damaged. Every 17th sample is hit, the channel
        // alternating with the parity of i, and the bad values cycle through the five.
        if (pos / 480 == 10)
            for (int i = 0; i < 480; i += 17)
            {
                d[i % 2][i] = bad[(i / 17) % 5];
                c[i % 2][i] = 0.0f;
            }
        dirty.run (d);
        clean.run (c);
        ASSERT_TRUE (std::isfinite (dirty.driver().smoothLevel.peak));
        ASSERT_EQ (bitsOf (dirty.driver().smoothLevel.peak), bitsOf (clean.driver().smoothLevel.peak));
        ASSERT_EQ (bitsOf (dirty.driver().smoothLevel.rms), bitsOf (clean.driver().smoothLevel.rms));
        // The outputs must match as well: each bad sample comes out exactly as the zero in its
        // place does.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ (floatBits (d[ch][i]), floatBits (c[ch][i]));
    }
    EXPECT_GT (dirty.driver().smoothLevel.peak, 0.0);
}

TEST (Driver, NoSubnormalFloatsOut)
{
    ProcessorRig rig;
    rig.configure (2, 48000.0, 8);
    rig.setLevel (0.0f); // unity drive: quiet samples pass the chain unchanged
    const float tiny = FLT_MIN;
    std::vector<std::vector<float>> block { { tiny, tiny * 0.5f, -tiny * 0.25f, 1e-45f, -tiny, 0.0f, 0.25f, -0.0f },
                                            { 1e-39f, tiny * 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } };
    rig.run (block);
    // FLT_MIN and -FLT_MIN are normal and pass. Half and a quarter of FLT_MIN, and 1e-45, are
    // subnormal and come out as 0.
    const float expectedLeft[] = { tiny, 0.0f, 0.0f, 0.0f, -tiny, 0.0f };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (block[0][i], expectedLeft[i]) << i;
    EXPECT_EQ (block[1][0], 0.0f);
    // 1e-39 is below FLT_MIN and is flushed, while 2 × FLT_MIN is normal and kept.
    EXPECT_EQ (block[1][1], tiny * 2.0f);
    for (auto& ch : block)
        for (float v : ch)
            EXPECT_TRUE (v == 0.0f || std::fabs (v) >= FLT_MIN);
}

TEST (Driver, MonoReadsAndWritesChannelZeroOnly)
{
    // A stereo run first leaves state in the right channel's filter and limiter. Once the
    // host switches to mono the filter history stays put; the mono limiter clears its
    // right-channel gain reduction.
    ProcessorRig rig;
    rig.configure (2, 48000.0, 128);
    rig.setLevel (1.0f);
    rig.setSwitches (true, true, false, false);
    auto sig = enginetest::musicSignal (128, 48000.0, 41);
    auto stereo = toFloat (sig, 0, 128, 2);
    rig.run (stereo);
    // This is the right channel's filter history from the stereo block; the mono blocks must not
    // touch it.
    const double rightFilter = rig.driver().engine.fltY1[1][0];
    ASSERT_NE (rightFilter, 0.0);
    ASSERT_NE (rig.driver().engine.limGrSmooth[1], 0.0);

    // This is the same rig, so the mono blocks start from the state the stereo run left.
    rig.configure (1, 48000.0, 128);
    for (bool turbo : { false, true })
    {
        rig.setSwitches (true, turbo, false, false);
        auto block = toFloat (sig, 0, 128, 1);
        rig.run (block);
        // A changed sample 10 shows that the mono block really went through the chain, with turbo
        // both off and on.
        EXPECT_NE (block[0][10], (float) sig.left[10]);
    }
    EXPECT_EQ (rig.driver().engine.fltY1[1][0], rightFilter);
    EXPECT_EQ (rig.driver().engine.limGrSmooth[1], 0.0);
}

TEST (Driver, BufferWithoutChannelsIsLeftAlone)
{
    ProcessorRig rig;
    rig.configure (2, 48000.0, 64);
    // Zero channels with 64 samples, in float and in double: neither call may program the filter
    // or move the detector.
    juce::AudioBuffer<float> none (0, 64);
    juce::AudioBuffer<double> noneD (0, 64);
    juce::MidiBuffer midi;
    rig.proc->processBlock (none, midi);
    rig.proc->processBlock (noneD, midi);
    EXPECT_EQ (rig.driver().engine.fltB0[0][0], 0.0);
    EXPECT_EQ (rig.driver().smoothLevel.peak, 0.0);
}

// A switch flipped by another thread in the middle of a stretch splits it exactly there.
TEST (Driver, SwitchRunsSplitWhereASwitchChanges)
{
    struct Case
    {
        const char* name;
        std::string safe, monitor; // one character per sample, '1' on
        std::vector<std::pair<int, int>> runs;
    };
    // A new run starts wherever safe or monitor differs from the sample before. With "0110" and
    // "0110" the changes fall at 1 and 3, giving (0,1), (1,2) and (3,1).
    const Case cases[] = {
        { "one sample", "1", "0", { { 0, 1 } } },
        { "nothing changes", "0000", "1111", { { 0, 4 } } },
        { "safe flips", "0011", "0000", { { 0, 2 }, { 2, 2 } } },
        { "monitor flips back", "0000", "0100", { { 0, 1 }, { 1, 1 }, { 2, 2 } } },
        { "both flip together", "0110", "0110", { { 0, 1 }, { 1, 2 }, { 3, 1 } } },
        { "last sample differs", "00001", "00000", { { 0, 4 }, { 4, 1 } } },
        { "empty", "", "", {} },
    };

    for (const auto& c : cases)
    {
        // Eight slots cover the longest case, which has five samples; later entries stay false and
        // are never read, because the count passed is the string's length.
        bool safe[8] {}, monitor[8] {};
        for (std::size_t i = 0; i < c.safe.size(); ++i)
        {
            safe[i] = c.safe[i] == '1';
            monitor[i] = c.monitor[i] == '1';
        }

        std::vector<std::pair<int, int>> runs;
        // Each run is handed over as its first sample and its count, in order.
        forEachSwitchRun (safe, monitor, (int) c.safe.size(), [&] (int first, int count) { runs.emplace_back (first, count); });
        EXPECT_EQ (runs, c.runs) << c.name;
    }
}
