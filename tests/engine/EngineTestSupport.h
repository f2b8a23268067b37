/*
 * Generates repeatable stereo inputs from a seeded generator and runs an engine over them the way
 * a host block loop would. Harness::run refreshes the engine's peakLevel and isDense fields before
 * every DoProcess call from targets measured once per block, so a test only picks a signal and a
 * Settings row. bitsOf, hashOutput and hexDouble turn output into exact integers or text for
 * bit-for-bit comparison or storage. Equal seeds and lengths always give equal samples, and a
 * shorter length gives a prefix of a longer one.
 */
#pragma once

// Deterministic test signals and a small engine harness shared by the engine
// tests, the golden-file check and the benchmarks.

#include "engine/CCompress.h"
#include "engine/DspMath.h"
#include "engine/HighPass50.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace enginetest
{

// xorshift64*: portable, unlike the standard distributions.
struct Noise
{
    std::uint64_t state;

    // Seed 0 starts from state 1 rather than 0, a state the xorshift steps would never leave.
    explicit Noise (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    double next() // uniform in [-1, 1)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1Dull;
        // The shift keeps 53 bits; scaling them into [0, 2) and subtracting 1 gives the stated
        // range, with -1 reachable and 1 not.
        return (double) (r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

struct Stereo
{
    std::vector<double> left, right;
    std::size_t size() const { return left.size(); }
};

inline Stereo noiseSignal (std::size_t n, std::uint64_t seed, double amplitude)
{
    Noise noise (seed);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    for (std::size_t i = 0; i < n; ++i)
    {
        // Left and right draw alternately from one generator, so the two channels are different
        // sequences.
        s.left[i] = amplitude * noise.next();
        s.right[i] = amplitude * noise.next();
    }
    return s;
}

// Bass, chords and a percussive envelope over a noise floor: crest factor and
// dynamics roughly like mixed music, peaks near full scale.
inline Stereo musicSignal (std::size_t n, double sampleRate, std::uint64_t seed)
{
    Noise noise (seed);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    const double twoPi = 6.283185307179586;
    // A hit every half second: phase is the time since the last beat and hit decays as exp(-18
    // phase), e.g. 0.1 s after a beat it is exp(-1.8), about 0.165.
    const double beat = 0.5 * sampleRate;

    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const double phase = std::fmod ((double) i, beat) / sampleRate;
        const double hit = std::exp (-phase * 18.0);
        const double bass = 0.35 * std::sin (twoPi * 55.0 * t) * (0.6 + 0.4 * hit);
        const double chord = 0.12 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t)
                                     + std::sin (twoPi * 329.6 * t));
        // The kick's argument is scaled by 1 + 4 hit, which falls from 5 to 1 as the hit decays,
        // so its pitch drops.
        const double kick = 0.45 * hit * std::sin (twoPi * 60.0 * phase * (1.0 + 4.0 * hit));
        const double air = 0.03 * noise.next();
        s.left[i] = bass + chord + kick + air + 0.05 * hit * noise.next();
        s.right[i] = bass + 0.9 * chord + kick + air + 0.05 * hit * noise.next();
    }
    return s;
}

// 1 kHz tone bursts separated by digital silence, with a DC and a 20 Hz stretch.
inline Stereo burstSignal (std::size_t n, double sampleRate)
{
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    // Each 0.2 s period: first half tone, next eighth DC 0.5, next eighth 20 Hz, last quarter
    // digital zero; at 48 kHz that is 4800, 1200, 1200 and 2400 samples.
    const std::size_t period = (std::size_t) (0.2 * sampleRate);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t k = i % period;
        const double t = (double) i / sampleRate;
        double v = 0.0;
        if (k < period / 2)
            v = 0.9 * std::sin (6.283185307179586 * 1000.0 * t);
        else if (k < period / 2 + period / 8)
            v = 0.5;
        else if (k < period / 2 + period / 4)
            v = 0.8 * std::sin (6.283185307179586 * 20.0 * t);
        s.left[i] = v;
        // The right channel is inverted and 0.7 times the left, so linked stereo sees unequal
        // levels.
        s.right[i] = -0.7 * v;
    }
    return s;
}

// Noise sprinkled with NaN, infinities, huge values and subnormals.
inline Stereo hostileSignal (std::size_t n, std::uint64_t seed)
{
    Stereo s = noiseSignal (n, seed, 1.2);
    const double specials[] = { std::nan (""), INFINITY, -INFINITY, 1e6, -100000.0, 100000.0, 99999.0,
                                4.9e-324, -2.0e-308, 1e-30, 0.0, -0.0 };
    Noise pick (seed + 7);
    // Every 37th sample is replaced, on the left at odd indices and on the right at even ones; the
    // % 12 keeps the pick in range. The list straddles the 100000 guard and the smallest-normal
    // boundary.
    for (std::size_t i = 0; i < n; i += 37)
    {
        const auto k = (std::size_t) ((pick.next() + 1.0) * 6.0) % 12;
        (i % 2 ? s.left : s.right)[i] = specials[k];
    }
    return s;
}

struct Settings
{
    double sampleRate = 48000.0;
    double level = 1.0; // dbMain
    bool mono = false, turbo = false, safe = false, monitor = false;
};

// In mono only channel 0's sections get coefficients; channel 1 keeps whatever it had.
template <typename EngineT>
inline void programmeHighPass (EngineT& e, double sampleRate, bool stereo)
{
    const velmor::SectionCoefs k = velmor::highPass50 (sampleRate);
    for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
        velmor::setHighPassSections (e, ch, k);
}

// Feeds the block detector fields the way a host block loop would: per block of
// 256 a guarded peak and RMS, smoothed per sample with a 14 ms pole.
template <typename EngineT>
struct Harness
{
    EngineT engine {};
    double peak = 0.0, rms = 0.0;

    void run (const Stereo& in, Stereo& out, const Settings& st)
    {
        out.left.assign (in.size(), 0.0);
        out.right.assign (in.size(), 0.0);
        // Drive and safe gain come from the same level with 18 and 6 dB ranges; the 14 ms pole at
        // the run's rate smooths the detector.
        const double drive = velmor::levelGain (st.level, 18.0);
        const double safeG = velmor::levelGain (st.level, 6.0);
        const double coef = velmor::timeCoef (14.0, st.sampleRate);
        programmeHighPass (engine, st.sampleRate, ! st.mono);

        for (std::size_t start = 0; start < in.size(); start += 256)
        {
            const std::size_t end = std::min (in.size(), start + 256);
            double blockPeak = 0.0, sum = 0.0;
            for (std::size_t i = start; i < end; ++i)
            {
                const double l = velmor::guardInput (in.left[i]);
                blockPeak = std::max (blockPeak, std::fabs (l));
                if (! st.mono)
                    blockPeak = std::max (blockPeak, std::fabs (velmor::guardInput (in.right[i])));
                // RMS comes from the guarded left channel only, while the block peak covers both
                // channels in stereo.
                sum += l * l;
            }
            // The peak target is scaled by drive, the RMS target is not; the last block may be
            // short, so the mean divides by its real length.
            const double targetPeak = blockPeak * drive;
            const double targetRms = std::sqrt (sum / (double) (end - start));

            for (std::size_t i = start; i < end; ++i)
            {
                peak = peak * coef + (1.0 - coef) * targetPeak;
                rms = rms * coef + (1.0 - coef) * targetRms;
                engine.peakLevel = peak;
                engine.isDense = rms > 0.5 * peak;
                // In mono the left sample stands in for the right and the right output pointer
                // aliases the left slot, so out.right is never the target.
                const double r = st.mono ? in.left[i] : in.right[i];
                double* outR = st.mono ? &out.left[i] : &out.right[i];
                engine.DoProcess (in.left[i], r, &out.left[i], outR, st.sampleRate, drive, safeG, st.mono,
                                  st.turbo, st.safe, st.monitor);
            }
        }
    }
};

inline std::uint64_t bitsOf (double v)
{
    // Copying the bytes gives the exact pattern, so -0.0 and 0.0 differ here where == would call
    // them equal.
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// FNV-1a over the bit patterns of both channels.
inline std::uint64_t hashOutput (const Stereo& s, bool mono)
{
    std::uint64_t h = 1469598103934665603ull;
    // Folds the eight bytes of each value lowest first; in mono the right channel is left out of
    // the hash.
    auto mix = [&h] (double v) {
        std::uint64_t b = bitsOf (v);
        for (int k = 0; k < 8; ++k)
        {
            h ^= (b >> (8 * k)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        mix (s.left[i]);
        if (! mono)
            mix (s.right[i]);
    }
    return h;
}

inline std::string hexDouble (double v)
{
    char text[64];
    // %a prints the exact binary value in hex, so stored text round-trips without decimal
    // rounding.
    std::snprintf (text, sizeof text, "%a", v);
    return text;
}

} // namespace enginetest
