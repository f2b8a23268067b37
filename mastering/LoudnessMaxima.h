#pragma once

#include <ebur128.h>

#include <cstdint>
#include <vector>

// The largest momentary (400 ms) and short-term (3 s) loudness of a signal, read every
// 100 ms as a loudness meter's display updates (EBU Tech 3341), the windows filled with
// silence before the signal's start. -infinity while nothing was louder than silence.
class LoudnessMaxima
{
public:
    LoudnessMaxima (int numChannels, double sampleRate);
    ~LoudnessMaxima();
    LoudnessMaxima (const LoudnessMaxima&) = delete;
    LoudnessMaxima& operator= (const LoudnessMaxima&) = delete;

    bool isValid() const noexcept { return state != nullptr; }

    void add (const float* const* channels, int numSamples);

    double maxMomentaryLufs() const noexcept { return momentary; }
    double maxShortTermLufs() const noexcept { return shortTerm; }

private:
    void read();

    ebur128_state* state = nullptr;
    int numChannels;
    int64_t step;          // samples between readings (100 ms)
    int64_t untilReading;  // samples left before the next one
    std::vector<float> interleaved;
    double momentary, shortTerm;
};
