#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A short, deterministic drums + bass + chords mix used when no input file is
// given: six bars at 120 bpm (a two-bar intro without kick and snare, then the
// full groove), 48 kHz stereo, peaking at -6 dBFS like an unmastered mix, so
// the maximiser has something to do.
namespace DemoSignal
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int lengthInSamples = 12 * 48000;

juce::AudioBuffer<float> make();
}
