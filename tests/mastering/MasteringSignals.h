#pragma once

#include <functional>
#include <vector>

// Planar float signals for the mastering tests, without a framework buffer.
namespace MasteringTest
{
constexpr double pi = 3.14159265358979323846;

struct Signal
{
    std::vector<std::vector<float>> channels;

    Signal (int numChannels, int numSamples)
        : channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 0.0f)) {}

    int numChannels() const { return (int) channels.size(); }
    int numSamples() const { return channels.empty() ? 0 : (int) channels[0].size(); }
    float* channel (int ch) { return channels[(size_t) ch].data(); }
    const float* channel (int ch) const { return channels[(size_t) ch].data(); }

    // Pointers to every channel, for the meters' planar interface.
    std::vector<const float*> readPointers() const;
    void applyGain (float gain, int start = 0, int length = -1);
};

Signal generate (int numChannels, int numSamples, const std::function<float (int ch, int i)>&);

// Kick-like pulses, a chord and a little noise; peaks near -6 dBFS.
Signal makeMusicLike (int numChannels, int numSamples, double sampleRate, unsigned seed = 1);
Signal square (int numSamples, double hz, double sampleRate);
} // namespace MasteringTest
