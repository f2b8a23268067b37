#pragma once

#include "mastering/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// What the picture of a render shows, gathered while it runs: per column of
// the picture the waveform envelope before and after, the short-term loudness
// before and after at the column's end, the chain's gain reduction, the lowest
// gain of the ceiling stage and the highest true peak going into it. The number
// of columns is fixed, so a long file costs no more memory than a short one.
//
// The before and after sides are fed from their measuring threads, the chain and
// the stage from the processing thread; each side writes only its own fields.
class PlotData
{
public:
    struct Column
    {
        float minBefore = 0, maxBefore = 0, minAfter = 0, maxAfter = 0;
        float shortTermBefore = -1000, shortTermAfter = -1000;  // LUFS; -1000 while silent
        float gain = 1.0f;   // linear
        float peak = 0.0f;   // linear, true peak before the ceiling stage
        // The chain's gain reduction on the column's peaks, dB (<= 0 where it took some back):
        // how far its output's peak fell short of its input's peak times the gain it gives a
        // quiet signal. Only where the chain ran on more than near-silence (chainMeasured).
        float chainDb = 0.0f;
        bool chainMeasured = false;
        double chainIn = 0.0, chainOut = 0.0;  // the column's peaks so far, linear
    };

    // The before side runs at the input's rate; the after side and the stage at outputRate
    // (0: the same). A column covers the same time on both sides.
    PlotData (int64_t totalSamples, double sampleRate, double outputRate = 0.0, int maxColumns = 1000);

    // Feed the meter too, in pieces that end on column boundaries, so the
    // short-term loudness is read exactly at each column's end. The reading starts
    // once the meter holds 3 s, the window it is defined over.
    void addBefore (const float* const* channels, int numChannels, int n, LoudnessMeter& meter);
    void addAfter (const float* const* channels, int numChannels, int n, LoudnessMeter& meter);
    void addStage (const float* gains, const float* peaks, int n);
    // The chain's input and output peak per input frame (the largest magnitude of the
    // channels), at the input's rate, with the gain the chain gives a quiet signal
    // (chainQuietGainDb).
    void addChain (const double* inPeaks, const double* outPeaks, int n, double quietGainDb);

    // Copies the before side (envelope and short-term loudness) from another
    // render of the same input.
    void takeBefore (const PlotData& other);
    // Copies the chain's reduction from another render at the same settings (a search's try
    // whose signal a render replays without running the chain again).
    void takeChain (const PlotData& other);
    // Whether any column holds a reading of the chain's reduction.
    bool hasChain() const;

    const std::vector<Column>& columns() const { return cols; }
    double secondsPerColumn() const { return (double) samplesPerColumn / rate; }
    double totalSeconds() const { return (double) total / rate; }

private:
    void addSignal (const float* const* channels, int numChannels, int n, LoudnessMeter& meter, bool after);

    // Where a side's sample position falls: its column, and the position the column ends at.
    struct Side
    {
        double rate;
        int64_t total;
        double perColumn;  // samples per column (a whole number on the input's side)
        int64_t columnEnd (size_t c) const { return (int64_t) std::ceil ((double) (c + 1) * perColumn); }
        // The column whose [start, end) holds pos, by the same rounding as columnEnd.
        size_t column (int64_t pos) const
        {
            auto c = (size_t) ((double) pos / perColumn);
            if (columnEnd (c) <= pos)
                ++c;
            else if (c > 0 && columnEnd (c - 1) > pos)
                --c;
            return c;
        }
    };

    std::vector<Column> cols;
    int64_t total;
    int64_t samplesPerColumn;
    double rate;
    Side in, out;
    int64_t beforePos = 0, afterPos = 0, stagePos = 0, chainPos = 0;
};
