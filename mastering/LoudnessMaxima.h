#pragma once

#include <ebur128.h>

#include <cstdint>
#include <vector>

// The loudness of a signal over time, read every 100 ms as a loudness meter's display
// updates (EBU Tech 3341): the largest momentary (400 ms) and short-term (3 s) loudness,
// each read once its window is full (-infinity before that, or while all was silence), and the loudness range (EBU Tech 3342) from every short-term
// reading once its window is full, so a short file's range rests on 10 readings a second,
// not one.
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
    double loudnessRangeLu() const;
    // Integrated loudness (ITU-R BS.1770) from every 400 ms block at 100 ms steps, gated
    // exactly (no histogram): -infinity when no block passes the gates.
    double integratedLufs() const;

private:
    void read();

    ebur128_state* state = nullptr;
    int numChannels;
    int64_t step;          // samples between readings (100 ms)
    int64_t untilReading;  // samples left before the next one
    int64_t untilFullWindow; // samples left before the short-term window is full
    int64_t untilFullBlock;  // samples left before the momentary window is full
    std::vector<double> shortTermReadings;  // for the range, LUFS
    std::vector<double> blockLoudness;      // for the integrated loudness, LUFS
    std::vector<float> interleaved;
    double momentary, shortTerm;
};
