/*
 * Builds and edits the planar test signals: each Signal holds one float vector per channel,
 * `generate` fills one sample by sample from a function, and `makeMusicLike` and `square` build
 * the fixed test material from it or directly.
 */
#include "MasteringSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace MasteringTest
{
// The pointers point into `channels`, so they hold only while the Signal lives and its vectors are
// not resized.
std::vector<const float*> Signal::readPointers() const
{
    std::vector<const float*> p;
    for (const auto& c : channels)
        p.push_back (c.data());
    return p;
}

void Signal::applyGain (float gain, int start, int length)
{
    // A negative length runs to the end, and `start + length` is clipped there: with 100 samples,
    // start 90 and length 20 give end 100.
    const int end = length < 0 ? numSamples() : std::min (numSamples(), start + length);
    for (auto& c : channels)
        for (int i = start; i < end; ++i)
            c[(size_t) i] *= gain;
}

Signal generate (int numChannels, int numSamples, const std::function<float (int ch, int i)>& f)
{
    Signal s (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            s.channel (ch)[i] = f (ch, i);
    return s;
}

Signal makeMusicLike (int numChannels, int numSamples, double sampleRate, unsigned seed)
{
    Signal s (numChannels, numSamples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double freqs[] = { 110.0, 220.0 * 1.2599, 330.0, 523.25 };

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        // A 60 Hz pulse restarts every 0.25 s and decays by exp(-14 t), down to about 3 % by the
        // next one.
        const double pulseT = std::fmod (t, 0.25);
        const double pulse = std::sin (2.0 * pi * 60.0 * t) * std::exp (-pulseT * 14.0);
        double chord = 0.0;
        for (double f : freqs)
            chord += std::sin (2.0 * pi * f * t);

        for (int ch = 0; ch < numChannels; ++ch)
            s.channel (ch)[i] = (float) (0.25 * pulse + 0.05 * chord * (ch == 0 ? 1.0 : 0.8) + 0.02 * noise (rng));
    }
    return s;
}

Signal square (int numSamples, double hz, double sampleRate)
{
    // Each period is +1 for its first half and -1 for the second: 100 Hz at 48 kHz gives 240
    // samples of each.
    return generate (2, numSamples, [=] (int, int i) { return std::fmod (i * hz / sampleRate, 1.0) < 0.5 ? 1.0f : -1.0f; });
}
} // namespace MasteringTest
