// The ceiling stage: true peak held under the ceiling on the hardest signals,
// checked by its own oversampled measurement here and by the report's meter.
#include "MasteringSignals.h"
#include "mastering/InterSamplePeaks.h"
#include "mastering/LoudnessMeter.h"
#include "mastering/TruePeakLimiter.h"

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
Signal limitWhole (const Signal& in, double ceilingDb, std::vector<float>* gains = nullptr)
{
    TruePeakLimiter limiter (in.numChannels(), fs, ceilingDb);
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
    return out;
}

// Independent true-peak reading: 8x interpolation with a long Kaiser-windowed
// sinc in double precision (a different filter from the limiter's detector).
double oversampledPeakDb (const Signal& b)
{
    constexpr int factor = 8, half = 48;
    constexpr double beta = 10.0;
    auto i0 = [] (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<std::vector<double>> taps (factor, std::vector<double> (2 * half));
    for (int k = 0; k < factor; ++k)
        for (int j = 0; j < 2 * half; ++j)
        {
            const double d = (double) k / factor + half - 1 - j;
            const double sinc = d == 0.0 ? 1.0 : std::sin (pi * d) / (pi * d);
            const double r = d / half;
            taps[(size_t) k][(size_t) j] = sinc * i0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0 (beta);
        }

    double peak = 0.0;
    for (int ch = 0; ch < b.numChannels(); ++ch)
    {
        const float* x = b.channel (ch);
        const int n = b.numSamples();
        for (int m = 0; m < n; ++m)
            for (int k = 0; k < factor; ++k)
            {
                double v = 0.0;
                for (int j = 0; j < 2 * half; ++j)
                {
                    const int idx = m - half + 1 + j;
                    if (idx >= 0 && idx < n)
                        v += taps[(size_t) k][(size_t) j] * x[idx];
                }
                peak = std::max (peak, std::fabs (v));
            }
    }
    return 20.0 * std::log10 (peak);
}

double meterPeakDb (const Signal& b)
{
    LoudnessMeter meter (b.numChannels(), fs);
    meter.add (b.readPointers().data(), b.numSamples());
    return meter.figures().truePeakDbtp;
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

    struct Case { const char* name; Signal signal; double ceilingDb; };
    const Case cases[] = {
        { "100 Hz full-scale square", square (24000, 100.0, fs), -1.0 },
        { "997 Hz full-scale square", square (24000, 997.0, fs), -1.0 },
        { "5 kHz full-scale square", square (24000, 5000.0, fs), -0.1 },
        { "fs/4 sine at 45 degrees", quarterRateSine, -1.0 },
        { "clipped noise", clippedNoise, -1.0 },
        { "music-like, hot", music, -1.0 },
        { "music-like, hot, low ceiling", music, -6.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> gains;
        const auto out = limitWhole (c.signal, c.ceilingDb, &gains);
        ASSERT_EQ (out.numSamples(), c.signal.numSamples());

        const double independent = oversampledPeakDb (out), meter = meterPeakDb (out);
        EXPECT_LE (independent, c.ceilingDb + 0.005) << "input " << oversampledPeakDb (c.signal) << " dBTP";
        EXPECT_LE (meter, c.ceilingDb + 0.005);
        // It limits, it does not bury the signal.
        EXPECT_GT (independent, c.ceilingDb - 0.2);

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


// The detector may skip the interpolation where nothing can reach the level that matters;
// readings at or above that level must be exactly those of the full interpolation.
TEST (TruePeakLimiter, SkippedIntervalsChangeNoReadingThatMatters)
{
    std::mt19937 rng (11);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    InterSamplePeaks full (fs), skipping (fs);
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
    }
    EXPECT_GT (above, 1000);
}
