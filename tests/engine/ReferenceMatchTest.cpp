// The engine takes shortcuts for speed (skipped logarithms and exponentials, a
// memo for the slow-attack coefficient). This checks them against the naive
// model, bit for bit, across switch changes, mono/stereo changes, rate changes
// and hostile input.

#include "ReferenceEngine.h"

#include "tests/support/Bits.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{

// A run of samples processed with one Settings row.
struct Segment
{
    Settings settings;
    std::size_t length;
};

std::vector<Segment> randomSegments (std::uint64_t seed, int count)
{
    Noise pick (seed);
    std::vector<Segment> segs;
    const double rates[] = { 48000.0, 44100.0, 96000.0 };
    const double levels[] = { 0.0, 0.25, 0.5, 0.999, 1.0 };
    for (int i = 0; i < count; ++i)
    {
        // Maps [-1, 1) onto 0 .. n - 1; the % n guards the top edge.
        auto choose = [&pick] (int n) { return (int) ((pick.next() + 1.0) * 0.5 * n) % n; };
        Segment s;
        // 48 kHz unless a one-in-four draw picks from all three rates.
        s.settings.sampleRate = rates[choose (4) == 0 ? choose (3) : 0];
        s.settings.level = levels[choose (5)];
        s.settings.mono = choose (5) == 0;
        s.settings.turbo = choose (2) == 1;
        s.settings.safe = choose (2) == 1;
        s.settings.monitor = choose (4) == 0;
        // Segments run 1 to 3000 samples, so short ones make switches land close together.
        s.length = 1 + (std::size_t) choose (3000);
        segs.push_back (s);
    }
    return segs;
}

// Music, full-scale noise, bursts, hostile input and quiet noise.
std::vector<Stereo> matchSignals (std::size_t n, std::uint64_t seed)
{
    return { musicSignal (n, 48000.0, seed), noiseSignal (n, seed + 1, 1.0), burstSignal (n, 48000.0),
             hostileSignal (n, seed + 2), noiseSignal (n, seed + 3, 0.01) };
}

} // namespace

TEST (ReferenceMatch, EngineEqualsNaiveModelBitForBit)
{
    const std::size_t n = 60000;
    const auto signals = matchSignals (n, 1);

    // Each signal gets a new engine and model; once i reaches n, the remaining segments only
    // reprogramme the filters.
    for (std::size_t sig = 0; sig < std::size (signals); ++sig)
    {
        const Stereo& in = signals[sig];
        CCompress engine;
        reference::Engine model;
        double peak = 0.0;
        std::size_t i = 0;

        // Seeds differ per signal, so each signal sees a different sequence of switches.
        for (const Segment& seg : randomSegments (100 + sig, 400))
        {
            const Settings& st = seg.settings;
            const double drive = velmor::levelGain (st.level, 18.0);
            const double safeG = velmor::levelGain (st.level, 6.0);
            // Filters are reprogrammed at every segment start with their history kept, so rate and
            // mono changes hit live state in both.
            programmeHighPass (engine, st.sampleRate, ! st.mono);
            programmeHighPass (model, st.sampleRate, ! st.mono);

            for (std::size_t k = 0; k < seg.length && i < n; ++k, ++i)
            {
                // A crude detector that swings isDense on and off.
                peak = 0.999 * peak + 0.001 * std::fabs (velmor::guardInput (in.left[i])) * drive;
                // The 0.999 pole is fixed whatever the rate; both objects get the same values,
                // which is all the comparison needs.
                engine.peakLevel = model.peakLevel = peak;
                // Flips every 700 samples regardless of level, so the limiter's dense branch is
                // reached with any input.
                engine.isDense = model.isDense = (i / 700) % 2 == 0;

                double eL = 0, eR = 0, mL = 0, mR = 0;
                // In mono both right-output pointers alias the left, so eR and mR stay 0 and their
                // check still holds.
                engine.DoProcess (in.left[i], in.right[i], &eL, st.mono ? &eL : &eR, st.sampleRate, drive, safeG,
                                  st.mono, st.turbo, st.safe, st.monitor);
                model.DoProcess (in.left[i], in.right[i], &mL, st.mono ? &mL : &mR, st.sampleRate, drive, safeG,
                                 st.mono, st.turbo, st.safe, st.monitor);
                // ASSERT stops at the first diverging sample, and the message names it.
                ASSERT_EQ (bitsOf (eL), bitsOf (mL)) << "signal " << sig << " sample " << i;
                ASSERT_EQ (bitsOf (eR), bitsOf (mR)) << "signal " << sig << " sample " << i;
            }
        }

        // The whole state agrees too, not just the outputs.
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (bitsOf (engine.limGrSmooth[c]), bitsOf (model.limGrSmooth[c]));
            for (int s = 0; s < 3; ++s)
            {
                EXPECT_EQ (bitsOf (engine.grSmooth[c][s]), bitsOf (model.grSmooth[c][s]));
                EXPECT_EQ (bitsOf (engine.grPeak[c][s]), bitsOf (model.grPeak[c][s]));
                EXPECT_EQ (bitsOf (engine.previousGainComputerOutput (c, s)), bitsOf (model.gcPrev[c][s]));
            }
        }
    }
}

// Slot 0 serves chain T's levelling stage (threshold +1.5 dB, with Safe on) and the first
// compressor of chains S and N (-0.15 dB). A level just under the levelling stage's knee is
// above every knee output of the other rows, so the slow-attack decision on the first knee
// sample after the switch depends on that level.
TEST (ReferenceMatch, SharedSlotAcrossChainSwitch)
{
    struct Case
    {
        const char* name;
        double firstLevel;  // input while Turbo+Safe runs (drive 1)
        bool thenTurbo, thenSafe;
        double secondLevel; // input after the switch
    };

    // The quiet case is the control: 0.2 leaves gcPrev far below any knee output of the next
    // stage.
    const Case cases[] = {
        { "turboLevelling near its knee, then safeCompressor in its knee", 1.06, false, true, 0.985 },
        { "turboLevelling near its knee, then normalFirst in its knee", 1.09, false, false, 0.99 },
        { "turboLevelling quiet, then safeCompressor in its knee", 0.2, false, true, 0.985 },
    };

    for (const auto& c : cases)
    {
        CCompress engine;
        reference::Engine model;
        programmeHighPass (engine, 48000.0, true);
        programmeHighPass (model, 48000.0, true);

        // 32 samples of Turbo+Safe, then 32 on the new route, stereo with drive and safe gain 1,
        // so slot 0 goes straight from the levelling stage to the new first compressor.
        for (int i = 0; i < 64; ++i)
        {
            const bool second = i >= 32;
            // 1.06 reads about 0.51 dB, under the levelling knee's lower edge at 1.5 - 1.01 / 2 =
            // 0.995 dB, so gcPrev holds that level itself.
            const double x = second ? c.secondLevel : c.firstLevel;
            const bool turbo = second ? c.thenTurbo : true;
            const bool safe = second ? c.thenSafe : true;
            double eL = 0, eR = 0, mL = 0, mR = 0;
            // Both objects see the same samples and switches, and the outputs are compared after
            // every call.
            engine.DoProcess (x, x, &eL, &eR, 48000.0, 1.0, 1.0, false, turbo, safe, false);
            model.DoProcess (x, x, &mL, &mR, 48000.0, 1.0, 1.0, false, turbo, safe, false);
            ASSERT_EQ (bitsOf (eL), bitsOf (mL)) << c.name << ", sample " << i;
            ASSERT_EQ (bitsOf (eR), bitsOf (mR)) << c.name << ", sample " << i;
        }
    }
}

namespace
{
// Calls run(first, length) over 0 .. total - 1 in stretches of 1 to 200 samples.
template <typename Run>
void inRandomStretches (std::size_t total, Noise& pieces, Run&& run)
{
    // Stretch lengths come from pieces, so a given generator state always yields the same split.
    for (std::size_t k = 0; k < total;)
    {
        // (next + 1) * 100 lies in [0, 200), so stretches run 1 to 200 samples, cut to what is
        // left.
        const std::size_t len = std::min (total - k, 1 + (std::size_t) ((pieces.next() + 1.0) * 100.0));
        run (k, len);
        k += len;
    }
}

// Every field of the engine's state, bit for bit (the deferred gain-computer outputs through
// their accessor).
void expectSameState (CCompress& a, CCompress& b, const std::string& where)
{
    // Compares count values at x and y bit by bit, tagging each failure with where and the field
    // name.
    const auto same = [&where] (const double* x, const double* y, int count, const char* name)
    {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (bitsOf (x[i]), bitsOf (y[i])) << where << ": " << name << "[" << i << "]";
    };
    // Two-dimensional arrays are walked as flat runs: 2 x 3 slots, 2 x 8 filter sections.
    same (&a.grSmooth[0][0], &b.grSmooth[0][0], 6, "grSmooth");
    same (&a.grPeak[0][0], &b.grPeak[0][0], 6, "grPeak");
    same (a.limGrSmooth, b.limGrSmooth, 2, "limGrSmooth");
    same (a.limGrPeak, b.limGrPeak, 2, "limGrPeak");
    same (&a.fltX1[0][0], &b.fltX1[0][0], 16, "fltX1");
    same (&a.fltX2[0][0], &b.fltX2[0][0], 16, "fltX2");
    same (&a.fltY1[0][0], &b.fltY1[0][0], 16, "fltY1");
    same (&a.fltY2[0][0], &b.fltY2[0][0], 16, "fltY2");
    same (a.cmpAttackCoef, b.cmpAttackCoef, 3, "cmpAttackCoef");
    same (a.cmpReleaseCoef, b.cmpReleaseCoef, 3, "cmpReleaseCoef");
    same (a.limAttackCoef, b.limAttackCoef, 3, "limAttackCoef");
    same (a.limReleaseCoef, b.limReleaseCoef, 3, "limReleaseCoef");
    same (a.cmpSampleRate, b.cmpSampleRate, 3, "cmpSampleRate");
    same (a.limSampleRate, b.limSampleRate, 3, "limSampleRate");
    same (&a.peakLevel, &b.peakLevel, 1, "peakLevel");
    EXPECT_EQ (a.isDense, b.isDense) << where;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ (bitsOf (a.previousGainComputerOutput (c, s)), bitsOf (b.previousGainComputerOutput (c, s)))
                << where << ": gcPrev[" << c << "][" << s << "]";
}
} // namespace

// The block entry points reorder the work across samples; they must not change a bit of the
// output or the state, whatever the stretch lengths (1 sample up to several internal stretches).
// The detector values come from a ramp with a new target per segment: the array form gets them
// worked out beforehand, the ramp form steps them itself.
TEST (ReferenceMatch, BlockPathsEqualPerSamplePathBitForBit)
{
    const std::size_t n = 60000;
    const auto signals = matchSignals (n, 5);

    for (std::size_t sig = 0; sig < std::size (signals); ++sig)
    {
        const Stereo& in = signals[sig];
        CCompress perSample, block, ramped;
        // pieces is drawn by both block forms in turn, so the array and ramp forms split each
        // segment from different draws.
        Noise pieces (900 + sig), targets (950 + sig);
        std::vector<double> peaks (n);
        std::vector<char> dense (n);
        // ramp keeps its peak and rms across segments; only its poles and steps are reset per
        // segment.
        DetectorRamp ramp;
        std::size_t i = 0;
        // Counted so the test can confirm silent targets really occurred.
        int silentSegments = 0;

        for (const Segment& seg : randomSegments (300 + sig, 300))
        {
            const Settings& st = seg.settings;
            const double drive = velmor::levelGain (st.level, 18.0);
            const double safeG = velmor::levelGain (st.level, 6.0);
            programmeHighPass (perSample, st.sampleRate, ! st.mono);
            programmeHighPass (block, st.sampleRate, ! st.mono);
            programmeHighPass (ramped, st.sampleRate, ! st.mono);
            // end is capped at n, so the last segment may be cut short.
            const std::size_t end = std::min (n, i + seg.length);

            // Targets from silence (never dense) to far over full scale, the RMS share either side
            // of dense.
            const bool silent = seg.length % 5 == 0;
            // |next| * 3 gives peak targets in [0, 3); the RMS target is a random fraction of it.
            const double peakTarget = silent ? 0.0 : std::fabs (targets.next()) * 3.0;
            const double rmsTarget = peakTarget * (targets.next() + 1.0) * 0.5;
            // Pole-and-step form of the 14 ms smoother: peak = peak * pole + step with step = (1 -
            // pole) * target.
            ramp.peakPole = ramp.rmsPole = velmor::timeCoef (14.0, st.sampleRate);
            ramp.peakStep = (1.0 - ramp.peakPole) * peakTarget;
            ramp.rmsStep = (1.0 - ramp.rmsPole) * rmsTarget;
            silentSegments += silent ? 1 : 0;
            // expectedRamp steps a copy with the same arithmetic, giving the array form its peaks
            // and flags and the end values the ramp must reach.
            DetectorRamp expectedRamp = ramp;
            for (std::size_t k = i; k < end; ++k)
            {
                expectedRamp.peak = expectedRamp.peak * expectedRamp.peakPole + expectedRamp.peakStep;
                expectedRamp.rms = expectedRamp.rms * expectedRamp.rmsPole + expectedRamp.rmsStep;
                peaks[k] = expectedRamp.peak;
                dense[k] = expectedRamp.rms > 0.5 * expectedRamp.peak;
            }

            // Each form works in place on its own copy of the segment.
            std::vector<double> eL (in.left.begin() + (long) i, in.left.begin() + (long) end);
            std::vector<double> eR (in.right.begin() + (long) i, in.right.begin() + (long) end);
            std::vector<double> bL = eL, bR = eR, rL = eL, rR = eR;

            for (std::size_t k = 0; k < eL.size(); ++k)
            {
                perSample.peakLevel = peaks[i + k];
                perSample.isDense = dense[i + k] != 0;
                const double r = st.mono ? eL[k] : eR[k];
                // Inputs pass by value, so the outputs can overwrite the same slots they were read
                // from.
                perSample.DoProcess (eL[k], r, &eL[k], st.mono ? &eL[k] : &eR[k], st.sampleRate, drive, safeG,
                                     st.mono, st.turbo, st.safe, st.monitor);
            }

            inRandomStretches (bL.size(), pieces, [&] (std::size_t k, std::size_t len)
                               {
                                   // Stretches never exceed 200 samples, so 256 flags always
                                   // suffice.
                                   bool flags[256];
                                   for (std::size_t j = 0; j < len; ++j)
                                       flags[j] = dense[i + k + j] != 0;
                                   block.ProcessBlock (&bL[k], st.mono ? &bL[k] : &bR[k], (int) len, &peaks[i + k],
                                                       flags, st.sampleRate, drive, safeG, st.mono, st.turbo, st.safe,
                                                       st.monitor);
                               });

            inRandomStretches (rL.size(), pieces, [&] (std::size_t k, std::size_t len)
                               {
                                   ramped.ProcessBlock (&rL[k], st.mono ? &rL[k] : &rR[k], (int) len, ramp,
                                                        st.sampleRate, drive, safeG, st.mono, st.turbo, st.safe,
                                                        st.monitor);
                               });
            // Confirms the ramp form advanced the detector exactly once per sample of the segment.
            ASSERT_EQ (bitsOf (ramp.peak), bitsOf (expectedRamp.peak)) << "signal " << sig;
            ASSERT_EQ (bitsOf (ramp.rms), bitsOf (expectedRamp.rms)) << "signal " << sig;

            // Both block forms must equal the per-sample outputs; right channels are checked only
            // in stereo, where they are written.
            for (std::size_t k = 0; k < eL.size(); ++k)
            {
                ASSERT_EQ (bitsOf (bL[k]), bitsOf (eL[k])) << "signal " << sig << " sample " << i + k;
                ASSERT_EQ (bitsOf (rL[k]), bitsOf (eL[k])) << "ramp, signal " << sig << " sample " << i + k;
                if (! st.mono)
                {
                    ASSERT_EQ (bitsOf (bR[k]), bitsOf (eR[k])) << "signal " << sig << " sample " << i + k;
                    ASSERT_EQ (bitsOf (rR[k]), bitsOf (eR[k])) << "ramp, signal " << sig << " sample " << i + k;
                }
            }

            // The next segment starts where this one ended; the loop stops once the signal is used
            // up.
            i = end;
            if (i >= n)
                break;
        }

        // State is compared once per signal, after all segments.
        expectSameState (block, perSample, "signal " + std::to_string (sig));
        expectSameState (ramped, perSample, "ramp, signal " + std::to_string (sig));
        EXPECT_GT (silentSegments, 0);
    }
}
