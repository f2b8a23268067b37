#pragma once

#include "mastering/LoudnessMeter.h"

#include <cstdint>
#include <vector>

// What the picture of a render shows, gathered while it runs: per column of
// the picture the waveform envelope before and after, the short-term loudness
// before and after at the column's end, the lowest gain of the ceiling stage
// and the highest true peak going into it. The number of columns is fixed, so
// a long file costs no more memory than a short one.
//
// The before and after sides are fed from their measuring threads, the stage
// side from the processing thread; each side writes only its own fields.
class PlotData
{
public:
    struct Column
    {
        float minBefore = 0, maxBefore = 0, minAfter = 0, maxAfter = 0;
        float shortTermBefore = -1000, shortTermAfter = -1000;  // LUFS; -1000 while silent
        float gain = 1.0f;   // linear
        float peak = 0.0f;   // linear, true peak before the ceiling stage
    };

    PlotData (int64_t totalSamples, double sampleRate, int maxColumns = 1000);

    // Feed the meter too, in pieces that end on column boundaries, so the
    // short-term loudness is read exactly at each column's end.
    void addBefore (const float* const* channels, int numChannels, int n, LoudnessMeter& meter);
    void addAfter (const float* const* channels, int numChannels, int n, LoudnessMeter& meter);
    void addStage (const float* gains, const float* peaks, int n);

    // Copies the before side (envelope and short-term loudness) from another
    // render of the same input.
    void takeBefore (const PlotData& other);

    const std::vector<Column>& columns() const { return cols; }
    double secondsPerColumn() const { return (double) samplesPerColumn / rate; }
    double totalSeconds() const { return (double) total / rate; }

private:
    void addSignal (const float* const* channels, int numChannels, int n, LoudnessMeter& meter, bool after);

    std::vector<Column> cols;
    int64_t total;
    int64_t samplesPerColumn;
    double rate;
    int64_t beforePos = 0, afterPos = 0, stagePos = 0;
};
