#include "DemoSignal.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double fs = DemoSignal::sampleRate;
constexpr double beatSeconds = 0.5;  // 120 bpm

// Small deterministic noise source; the same on every run and machine.
struct Noise
{
    uint32_t state = 0x12345678u;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }
};

double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// Naive saw; the one-pole low-pass that follows each use takes the edge off.
double saw (double phase)
{
    return 2.0 * (phase - std::floor (phase)) - 1.0;
}

struct OnePole
{
    double state = 0.0;
    double process (double x, double coef) { state += coef * (x - state); return state; }
};

void addKick (juce::AudioBuffer<float>& out, int start)
{
    const int len = (int) (0.35 * fs);
    double phase = 0.0;
    for (int i = 0; i < len && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / fs;
        const double freq = 48.0 + 110.0 * std::exp (-t * 28.0);
        phase += freq / fs;
        const double env = std::exp (-t * 9.0);
        const double click = std::exp (-t * 400.0) * 0.3;
        const double v = (std::sin (2.0 * pi * phase) * env + click) * 0.55;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, (float) v);
    }
}

void addSnare (juce::AudioBuffer<float>& out, int start, Noise& noise)
{
    const int len = (int) (0.25 * fs);
    OnePole hp;
    for (int i = 0; i < len && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / fs;
        const double n = noise.next();
        const double bright = n - hp.process (n, 0.15);
        const double body = std::sin (2.0 * pi * 185.0 * t) * std::exp (-t * 30.0);
        const double v = (bright * std::exp (-t * 18.0) * 0.3 + body * 0.25);
        out.addSample (0, start + i, (float) (v * 0.95));
        out.addSample (1, start + i, (float) (v * 1.05));
    }
}

void addHat (juce::AudioBuffer<float>& out, int start, Noise& noise, double gain)
{
    const int len = (int) (0.06 * fs);
    OnePole lp;
    for (int i = 0; i < len && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / fs;
        const double n = noise.next();
        const double v = (n - lp.process (n, 0.6)) * std::exp (-t * 70.0) * gain;
        out.addSample (0, start + i, (float) (v * 0.7));
        out.addSample (1, start + i, (float) (v * 1.0));
    }
}
} // namespace

juce::AudioBuffer<float> DemoSignal::make()
{
    juce::AudioBuffer<float> out (numChannels, lengthInSamples);
    out.clear();
    Noise noise;

    const int beat = (int) (beatSeconds * fs);
    const int eighth = beat / 2;
    const int numBeats = lengthInSamples / beat;
    const int introBeats = 8;

    // Drums: hats only in the two-bar intro, then kick on 1 and 3 (plus a pickup),
    // snare on 2 and 4 and eighth-note hats.
    for (int b = 0; b < numBeats; ++b)
    {
        addHat (out, b * beat, noise, 0.16);
        addHat (out, b * beat + eighth, noise, 0.09);

        if (b < introBeats)
            continue;

        if (b % 4 == 0 || b % 4 == 2)
            addKick (out, b * beat);
        if (b % 8 == 7)
            addKick (out, b * beat + eighth);
        if (b % 4 == 1 || b % 4 == 3)
            addSnare (out, b * beat, noise);
    }

    // One chord per bar: Am, F, C, G.
    const std::array<std::array<int, 3>, 4> chords { { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } } };
    const std::array<int, 4> roots { 33, 29, 36, 31 };
    const int bar = 4 * beat;

    OnePole bassTone, padToneL, padToneR;
    std::array<double, 3> padPhaseL {}, padPhaseR {};
    double bassPhase = 0.0;

    for (int i = 0; i < lengthInSamples; ++i)
    {
        const int barIndex = (i / bar) % 4;
        const int inBar = i % bar;

        // Bass: eighth notes on the root, octave jump on the off-beats of beat 4.
        const int eighthIndex = inBar / eighth;
        const int posInEighth = inBar % eighth;
        const int bassNote = roots[(size_t) barIndex] + ((eighthIndex == 7) ? 12 : 0);
        bassPhase += midiToHz (bassNote) / fs;
        const double bassEnv = std::exp (-(posInEighth / fs) * 6.0) * std::min (1.0, posInEighth / (0.004 * fs));
        const double bassGain = i < introBeats * beat ? 0.2 : 0.42;
        const double bass = bassTone.process (saw (bassPhase), 0.06) * bassEnv * bassGain;

        // Pad: detuned saws, slow attack at each bar, a little wider in the right channel.
        const double tBar = inBar / fs;
        const double padEnv = std::min (1.0, tBar / 0.25) * (0.75 + 0.25 * std::exp (-tBar * 1.5));
        double padL = 0.0, padR = 0.0;
        for (size_t v = 0; v < 3; ++v)
        {
            const double f = midiToHz (chords[(size_t) barIndex][v]);
            padPhaseL[v] += f * 0.9985 / fs;
            padPhaseR[v] += f * 1.0015 / fs;
            padL += saw (padPhaseL[v]);
            padR += saw (padPhaseR[v]);
        }
        padL = padToneL.process (padL, 0.09) * padEnv * 0.07;
        padR = padToneR.process (padR, 0.09) * padEnv * 0.07;

        out.addSample (0, i, (float) (bass + padL));
        out.addSample (1, i, (float) (bass + padR));
    }

    // Fade the last 20 ms so the file does not end on a click, and leave the
    // headroom of an unmastered mix: peaks at -6 dBFS.
    const int fade = (int) (0.02 * fs);
    for (int ch = 0; ch < numChannels; ++ch)
        out.applyGainRamp (ch, lengthInSamples - fade, fade, 1.0f, 0.0f);

    const float peak = out.getMagnitude (0, lengthInSamples);
    if (peak > 0.0f)
        out.applyGain (0.5011872f / peak);

    return out;
}
