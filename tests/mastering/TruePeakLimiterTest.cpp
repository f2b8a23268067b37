// The ceiling stage: true peak held under the ceiling on the hardest signals,
// checked by its own oversampled measurement here and by the report's meter.
#include "MasteringSignals.h"
#include "mastering/InterSamplePeaks.h"
#include "mastering/LoudnessMeter.h"
#include "mastering/TruePeakLimiter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace MasteringTest;

namespace
{
constexpr double fs = 48000.0;

// Runs the limiter over a whole buffer, dropping its latency at the start and
// flushing it at the end, as the renderer does.
Signal limitWhole (const Signal& in, double ceilingDb, std::vector<float>* gains = nullptr, double rate = fs,
                   double* outputPeak = nullptr, InterSamplePeaks::Reconstruction how = InterSamplePeaks::Reconstruction::full)
{
    TruePeakLimiter limiter (in.numChannels(), rate, ceilingDb, how);
    if (outputPeak != nullptr)
        limiter.measureOutput();
    const int lat = limiter.latency();
    Signal work (in.numChannels(), in.numSamples() + lat);
    for (int ch = 0; ch < in.numChannels(); ++ch)
        std::copy (in.channels[(size_t) ch].begin(), in.channels[(size_t) ch].end(), work.channel (ch));

    std::vector<float> g ((size_t) work.numSamples());
    // Uneven blocks, as the renderer's last block and flush are.
    for (int pos = 0, step = 1; pos < work.numSamples(); step = step * 3 % 1021 + 1)
    {
        const int n = std::min (step, work.numSamples() - pos);
        float* ptrs[2] = { work.channel (0) + pos, work.channel (in.numChannels() - 1) + pos };
        limiter.process (ptrs, n, g.data() + pos);
        pos += n;
    }

    Signal out (in.numChannels(), in.numSamples());
    for (int ch = 0; ch < in.numChannels(); ++ch)
        std::copy (work.channel (ch) + lat, work.channel (ch) + lat + in.numSamples(), out.channel (ch));
    if (gains != nullptr)
        gains->assign (g.begin() + lat, g.end());
    if (outputPeak != nullptr)
        *outputPeak = limiter.outputTruePeak();
    return out;
}

// A reference true-peak reading: 16x interpolation in double precision by a Kaiser-windowed
// sinc of 2 x half taps with half gain at `cutoff` of Nyquist; with `refine`, each local maximum
// of |points| refined by the parabola through it and its neighbours.
double referencePeakDb (const Signal& b, double cutoff, int half, double beta, bool refine)
{
    constexpr int factor = 16;
    auto i0 = [] (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 80; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<std::vector<double>> taps (factor, std::vector<double> ((size_t) (2 * half)));
    for (int k = 0; k < factor; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < 2 * half; ++j)
        {
            const double d = (double) k / factor + half - 1 - j;
            const double x = pi * cutoff * d;
            const double sinc = d == 0.0 ? 1.0 : std::sin (x) / x;
            const double r = d / half;
            sum += taps[(size_t) k][(size_t) j] = sinc * i0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0 (beta);
        }
        for (auto& w : taps[(size_t) k])
            w /= sum;
    }

    double peak = 0.0;
    for (int ch = 0; ch < b.numChannels(); ++ch)
    {
        const float* x = b.channel (ch);
        const int n = b.numSamples();
        std::vector<double> points;
        points.reserve ((size_t) n * factor);
        for (int m = 0; m < n; ++m)
            for (int k = 0; k < factor; ++k)
            {
                double v = 0.0;
                for (int j = std::max (0, half - 1 - m); j < 2 * half && m - half + 1 + j < n; ++j)
                    v += taps[(size_t) k][(size_t) j] * x[m - half + 1 + j];
                points.push_back (std::fabs (v));
            }
        for (size_t i = 0; i < points.size(); ++i)
        {
            double p = points[i];
            if (refine && i > 0 && i + 1 < points.size() && p >= points[i - 1] && p >= points[i + 1])
            {
                const double curvature = 2.0 * p - points[i - 1] - points[i + 1];
                if (curvature > 0.0)
                    p += (points[i + 1] - points[i - 1]) * (points[i + 1] - points[i - 1]) / (8.0 * curvature);
            }
            peak = std::max (peak, p);
        }
    }
    return 20.0 * std::log10 (peak);
}

// Independent true-peak reading, the reference the ceiling is checked against: 256 taps, Kaiser
// beta 16, half gain at 0.956 of Nyquist (the response of a very-high-quality resampler, whose
// reading people check a delivery with), every point taken as it is.
double oversampledPeakDb (const Signal& b)
{
    return referencePeakDb (b, 0.956, 128, 16.0, false);
}

// As an ideal band-limited reconstruction reads it (an FFT resampling of the whole file): 1024
// taps cut at Nyquist, flat within 0.01 dB to 0.99 of it, the maxima refined.
double idealPeakDb (const Signal& b)
{
    return referencePeakDb (b, 1.0, 512, 8.0, true);
}

// libebur128's own true-peak reading (its 49-tap 4x interpolator).
double libebur128PeakDb (const Signal& b, double rate = fs)
{
    ebur128_state* st = ebur128_init ((unsigned) b.numChannels(), (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (b.numSamples() * b.numChannels()));
    for (int i = 0; i < b.numSamples(); ++i)
        for (int ch = 0; ch < b.numChannels(); ++ch)
            interleaved[(size_t) (i * b.numChannels() + ch)] = b.channel (ch)[i];
    ebur128_add_frames_float (st, interleaved.data(), (size_t) b.numSamples());
    double peak = 0.0;
    for (int ch = 0; ch < b.numChannels(); ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (st, (unsigned) ch, &p);
        peak = std::max (peak, p);
    }
    ebur128_destroy (&st);
    return 20.0 * std::log10 (peak);
}

} // namespace

TEST (TruePeakLimiter, HoldsTheCeilingOnWorstCaseSignals)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    const auto clippedNoise = generate (2, 24000, [&] (int, int) { return std::clamp (2.5f * gauss (rng), -1.0f, 1.0f); });
    // Samples at +-1, the wave between them at +3 dBTP.
    const auto quarterRateSine = generate (2, 24000, [] (int, int i) { return (float) (std::sin (pi / 2.0 * i + pi / 4.0) / std::sin (pi / 4.0)); });
    auto music = makeMusicLike (2, 24000, fs);
    music.applyGain (3.5f);  // peaks well over full scale

    // idealHolds: an ideal reconstruction reads the output within 0.05 dB of the ceiling too.
    // Not on clipped white noise: its energy runs right up to Nyquist, where the ideal reading
    // of a point hangs on samples further away than any look-ahead.
    struct Case { const char* name; Signal signal; double ceilingDb; bool idealHolds; };
    const Case cases[] = {
        { "100 Hz full-scale square", square (24000, 100.0, fs), -1.0, true },
        { "997 Hz full-scale square", square (24000, 997.0, fs), -1.0, true },
        { "5 kHz full-scale square", square (24000, 5000.0, fs), -0.1, true },
        { "fs/4 sine at 45 degrees", quarterRateSine, -1.0, true },
        { "clipped noise", clippedNoise, -1.0, false },
        { "music-like, hot", music, -1.0, true },
        { "music-like, hot, low ceiling", music, -6.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> gains;
        const auto out = limitWhole (c.signal, c.ceilingDb, &gains);
        ASSERT_EQ (out.numSamples(), c.signal.numSamples());

        const double independent = oversampledPeakDb (out), meter = libebur128PeakDb (out), ideal = idealPeakDb (out);
        EXPECT_LE (independent, c.ceilingDb + 0.005) << "input " << oversampledPeakDb (c.signal) << " dBTP";
        EXPECT_LE (meter, c.ceilingDb + 0.005);
        if (c.idealHolds)
            EXPECT_LE (ideal, c.ceilingDb + 0.05) << "input " << idealPeakDb (c.signal) << " dBTP";
        // It limits, it does not bury the signal: the highest reading comes up to the ceiling
        // (a naive square's aliases reach Nyquist, where the ideal reading is the highest).
        EXPECT_GT (std::max ({ independent, meter, ideal }), c.ceilingDb - 0.2);

        // Aligned and gain only: each output sample is its own input sample times the reported gain.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.numSamples(); ++i)
            {
                const float x = c.signal.channel (ch)[i], g = gains[(size_t) i];
                ASSERT_TRUE (g > 0.0f && g <= 1.0f) << "sample " << i;
                ASSERT_NEAR (out.channel (ch)[i], x * g, 1e-6f) << "channel " << ch << " sample " << i;
            }
    }
}

// Dense, bright signals driven hard, as a saturating chain leaves them: energy right up to
// Nyquist, where short interpolators under-read. The reference reads them at every rate.
TEST (TruePeakLimiter, HoldsTheCeilingOnSaturatedNoiseAtEveryRate)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        std::mt19937 rng (3);
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        const int n = (int) (rate * 0.15);
        float pinkish[2] = {};
        const auto saturatedWhite = generate (2, n, [&] (int, int) { return std::tanh (3.0f * gauss (rng)) * 1.4f; });
        // Low-passed once, then clipped: strong lows with the clipper's edges on top.
        const auto clippedPink = generate (2, n, [&] (int ch, int) {
            pinkish[ch] = 0.9f * pinkish[ch] + 0.45f * gauss (rng);
            return std::clamp (1.6f * pinkish[ch], -1.2f, 1.2f); });

        for (const auto* signal : { &saturatedWhite, &clippedPink })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << (signal == &saturatedWhite ? "saturated white" : "clipped pink"));
            const auto out = limitWhole (*signal, -1.0, nullptr, rate);
            EXPECT_LE (oversampledPeakDb (out), -1.0 + 0.05) << "input " << oversampledPeakDb (*signal) << " dBTP";
            EXPECT_LE (libebur128PeakDb (out, rate), -1.0 + 0.05);
        }
    }
}

// A loud master's top: a chain leaves energy at 21-22 kHz (at 44.1 kHz), which a resampler's
// steep filter and a short one both attenuate and an ideal reconstruction (an FFT resampling
// of the whole file) reads in full. Here a band of tones from 0.95 to 0.978 of Nyquist (21.0 to
// 21.55 kHz at 44.1 kHz), within the detector's flat band. A detector flat only to 0.93 of
// Nyquist lets the ideal reading pass the ceiling by 0.3 to 0.4 dB here.
TEST (TruePeakLimiter, HoldsTheCeilingAsAnIdealReconstructionReadsIt)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        std::mt19937 rng (11);
        std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
        const double low = 0.95 * rate / 2.0, high = 0.978 * rate / 2.0;
        constexpr int tones = 24;
        std::vector<double> hz, start;
        for (int k = 0; k < tones; ++k)
        {
            hz.push_back (low + (high - low) * k / (tones - 1));
            start.push_back (phase (rng));
        }
        const auto music = makeMusicLike (2, 24000, rate);
        auto bright = generate (2, 24000, [&] (int ch, int i) {
            double top = 0.0;
            for (int k = 0; k < tones; ++k)
                top += std::sin (2.0 * pi * hz[(size_t) k] / rate * i + start[(size_t) k] + ch);
            return (float) (music.channel (ch)[i] + 0.06 * top); });
        bright.applyGain (3.0f);

        SCOPED_TRACE (rate);
        const auto out = limitWhole (bright, -1.0, nullptr, rate);
        EXPECT_LE (idealPeakDb (out), -1.0 + 0.05) << "input " << idealPeakDb (bright) << " dBTP";
        EXPECT_LE (oversampledPeakDb (out), -1.0 + 0.005);
        EXPECT_LE (libebur128PeakDb (out, rate), -1.0 + 0.005);
    }
}

TEST (TruePeakLimiter, BelowTheCeilingTheSignalPassesBitForBit)
{
    auto music = makeMusicLike (2, 30000, fs);  // peaks near -6 dBFS
    for (double ceiling : { -1.0, 0.0, HUGE_VAL })
    {
        SCOPED_TRACE (ceiling);
        const auto out = limitWhole (music, ceiling);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (out.channel (ch), music.channel (ch), sizeof (float) * 30000));
    }

    // After a burst over the ceiling the gain comes back to exactly 1: the tail is untouched.
    auto burst = makeMusicLike (2, 96000, fs);
    burst.applyGain (4.0f, 0, 4800);
    const auto out = limitWhole (burst, -1.0);
    EXPECT_NE (0, std::memcmp (out.channel (0), burst.channel (0), sizeof (float) * 4800));
    const int tail = 72000;  // 1.4 s after the burst
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (out.channel (ch) + tail, burst.channel (ch) + tail, sizeof (float) * (96000 - tail)));
}

// leavesUnchanged() tells from a signal's own readings whether the stage would touch it:
// just under the line it passes bit for bit, just over it the gain moves. The line is the
// stage's margin under the ceiling, and over the first samples their start allowance.
TEST (TruePeakLimiter, LeavesUnchangedDrawsTheStagesOwnLine)
{
    using R = InterSamplePeaks::Reconstruction;
    constexpr double ceiling = -1.0;
    for (R how : { R::full, R::quick })
        for (bool loudStart : { false, true })
        {
            SCOPED_TRACE (testing::Message() << (how == R::full ? "full" : "quick") << (loudStart ? ", loud start" : ""));
            auto music = makeMusicLike (2, 20000, fs, 7);
            if (loudStart)
                music.channel (0)[20] = 0.9f;  // the start's reading, with its allowance, decides
            else
                music.applyGain (0.0f, 0, 400);

            double peak = 0.0, startPeak = 0.0;
            for (int ch = 0; ch < 2; ++ch)
            {
                InterSamplePeaks d (fs, how);
                for (int i = 0; i < music.numSamples() + InterSamplePeaks::latency; ++i)
                {
                    const double r = d.push (i < music.numSamples() ? music.channel (ch)[i] : 0.0f);
                    const int at = i - InterSamplePeaks::latency;
                    peak = std::max (peak, r);
                    if (at >= 0 && at < TruePeakLimiter::startSamples)
                        startPeak = std::max (startPeak, r);
                }
            }
            const double peakDb = 20.0 * std::log10 (peak), startDb = 20.0 * std::log10 (startPeak);
            EXPECT_EQ (TruePeakLimiter::startPeakDb (music.readPointers().data(), 2, music.numSamples(), fs, how), startDb);
            const double binding = std::max (peakDb, startDb + 20.0 * std::log10 (1.07));
            EXPECT_EQ (loudStart, binding > peakDb);

            for (double past : { -0.012, 0.01 })  // dB past the stage's margin of 0.03 under the ceiling
            {
                SCOPED_TRACE (past);
                const double gainDb = ceiling - 0.03 + past - binding;
                const bool unchanged = TruePeakLimiter::leavesUnchanged (peakDb + gainDb, startDb + gainDb, ceiling);
                EXPECT_EQ (unchanged, past < 0.0);
                auto scaled = music;
                scaled.applyGain ((float) std::pow (10.0, gainDb / 20.0), 0, scaled.numSamples());
                const auto out = limitWhole (scaled, ceiling, nullptr, fs, nullptr, how);
                bool same = true;
                for (int ch = 0; ch < 2; ++ch)
                    same = same && std::memcmp (out.channel (ch), scaled.channel (ch), sizeof (float) * (size_t) out.numSamples()) == 0;
                EXPECT_EQ (same, unchanged);
            }
        }
    EXPECT_TRUE (TruePeakLimiter::leavesUnchanged (3.0, 3.0, HUGE_VAL));
    EXPECT_FALSE (TruePeakLimiter::leavesUnchanged (std::nan (""), -20.0, -1.0));
}

// The detector may skip the interpolation where nothing can reach the level that matters;
// readings at or above that level must be exactly those of the full interpolation, and
// the others never below them (a bound).
TEST (TruePeakLimiter, SkippedIntervalsChangeNoReadingThatMatters)
{
    // Each reconstruction screens on its own taps; libebur128's points are 4x, 2x or none by rate.
    struct Case { InterSamplePeaks::Reconstruction how; double rate; };
    for (const auto& c : { Case { InterSamplePeaks::Reconstruction::full, fs },
                           Case { InterSamplePeaks::Reconstruction::quick, fs },
                           Case { InterSamplePeaks::Reconstruction::full, 96000.0 },
                           Case { InterSamplePeaks::Reconstruction::full, 192000.0 } })
    {
        SCOPED_TRACE (testing::Message() << (c.how == InterSamplePeaks::Reconstruction::quick ? "quick" : "full") << " at " << c.rate);
        std::mt19937 rng (11);
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        InterSamplePeaks full (c.rate, c.how), skipping (c.rate, c.how);
        constexpr double level = 0.5;
        skipping.skipBelow (level);

        int above = 0;
        for (int i = 0; i < 96000; ++i)
        {
            // Loud noise, quiet noise, and a stretch whose samples stay under the level while
            // the wave between them passes it (fs/4 at 45 degrees: +3 dB between samples).
            float x = 0.0f;
            switch ((i / 2000) % 4)
            {
                case 0:  x = 0.9f * std::clamp (gauss (rng), -1.5f, 1.5f); break;
                case 1:  x = 0.02f * gauss (rng); break;
                case 2:  x = (float) (0.45 / std::sin (pi / 4.0) * std::sin (pi / 2.0 * i + pi / 4.0)); break;
                default: x = 0.12f * std::clamp (gauss (rng), -1.5f, 1.5f); break;
            }
            const double exact = full.push (x), reading = skipping.push (x);
            if (exact >= level || reading >= level)
            {
                ++above;
                ASSERT_EQ (reading, exact) << "sample " << i;
            }
            else
            {
                ASSERT_GE (reading, exact) << "sample " << i;
            }
        }
        EXPECT_GT (above, 1000);
    }
}

// The stage's own reading of its output (its detectors' readings where the gain stayed 1,
// a detector on the output elsewhere) is exactly what a full meter reads of the output:
// limited throughout, never limited (every stage reading under the level it skips to),
// a burst then a long untouched tail, and a start at full level.
TEST (TruePeakLimiter, OutputTruePeakIsTheMetersReading)
{
    auto hot = makeMusicLike (2, 96000, fs);
    hot.applyGain (4.0f);
    auto burst = makeMusicLike (2, 96000, fs);
    burst.applyGain (4.0f, 0, 4800);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const auto noise = generate (1, 44100, [&] (int, int) { return 0.9f * u (rng); });

    struct Case { const char* name; const Signal* signal; double ceilingDb; double rate; };
    const auto quiet = makeMusicLike (2, 30000, fs);  // peaks near -6 dBFS
    // The loudest output sample just after the gain came back to exactly 1: its reading
    // still takes in samples the gain had scaled, so the stage's own reading must not stand.
    auto edge = generate (1, 96000, [&] (int, int) { return 0.01f * u (rng); });
    edge.applyGain (200.0f, 4800, 10);  // a short burst over the ceiling
    std::vector<float> gains;
    limitWhole (edge, -1.0, &gains);
    int back = (int) gains.size() - 1;
    while (back > 0 && gains[(size_t) back - 1] == 1.0f)
        --back;
    ASSERT_LT (back, 90000);
    edge.channel (0)[back + 30] = (float) (0.999 * std::pow (10.0, -1.0 / 20.0));

    const Case cases[] = {
        { "limited throughout", &hot, -1.0, fs },
        { "never limited", &quiet, -1.0, fs },
        { "burst, then an untouched tail", &burst, -1.0, fs },
        { "noise from the first sample, mono, 44.1 kHz", &noise, -3.0, 44100.0 },
        { "never limited, under a high ceiling", &quiet, 6.0, fs },
        { "loudest just after the gain came back", &edge, -1.0, fs },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double peak = -1.0;
        const auto out = limitWhole (*c.signal, c.ceilingDb, nullptr, c.rate, &peak);
        LoudnessMeter meter (out.numChannels(), c.rate);
        meter.add (out.readPointers().data(), out.numSamples());
        EXPECT_EQ (20.0 * std::log10 (peak), meter.figures().truePeakDbtp);
    }
}

// Short random signals with bursts over the ceiling and single samples just under it
// near them, so that the loudest output reading often sits at the edge of a stretch the
// gain moved in, or of one the stage's own readings cover. Trial 2815 is a gain that first
// moves just past a reading's taps, between the look that computes the intervals around it
// and the look that reads it: once read 0.77 dB high.
TEST (TruePeakLimiter, OutputTruePeakHoldsAtTheEdges)
{
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), unit (0.0f, 1.0f);
    const float ceiling = (float) std::pow (10.0, -1.0 / 20.0);
    for (int trial = 0; trial < 3000; ++trial)
    {
        SCOPED_TRACE (trial);
        const float level = 0.02f + 0.5f * unit (rng);
        auto x = generate (1, 3000, [&] (int, int) { return level * u (rng); });
        for (int b = 0; b < 2; ++b)
            x.applyGain (1.5f + 3.0f * unit (rng), (int) (unit (rng) * 2800), 1 + (int) (unit (rng) * 150));
        for (int k = 0; k < 3; ++k)
            x.channel (0)[(int) (unit (rng) * 2999)] = (unit (rng) < 0.5f ? -1.0f : 1.0f) * ceiling * (0.97f + 0.03f * unit (rng));

        double peak = -1.0;
        const auto out = limitWhole (x, -1.0, nullptr, fs, &peak);
        LoudnessMeter meter (1, fs);
        meter.add (out.readPointers().data(), out.numSamples());
        ASSERT_EQ (20.0 * std::log10 (peak), meter.figures().truePeakDbtp);
    }
}
