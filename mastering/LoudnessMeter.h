#pragma once

#include "mastering/GatingBlocks.h"
#include "mastering/InterSamplePeaks.h"

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Loudness figures of one signal. Values are -infinity for silence.
struct LoudnessFigures
{
    double integratedLufs = 0.0;
    double rangeLu = 0.0;
    double samplePeakDbfs = 0.0;
    double truePeakDbtp = 0.0;  // NaN from a meter made without true peak
    // The loudest momentary (400 ms) and short-term (3 s) readings, taken every 100 ms
    // once the window is full; -infinity before then.
    double maxMomentaryLufs = 0.0;
    double maxShortTermLufs = 0.0;
};

// EBU R128 measurement fed block by block, over libebur128. The integrated loudness is
// exact: the meter keeps every 400 ms gating block's energy that passes the -70 LUFS gate
// (a double per 100 ms of audio, about 300 kB an hour) and gates them with GatingBlocks'
// gate, an album's too. libebur128's histogram, which serves the loudness range, rounds each
// block to a 0.1 LU step and clips it to -70..+30 LUFS: a steady signal would read only on
// that grid. (Without the histogram it keeps a list of blocks in a separate allocation each,
// which costs a page of resident memory per block under an address-space limit.)
class LoudnessMeter
{
public:
    // The true peak is read by the ceiling stage's own detector (InterSamplePeaks), so the
    // report shows the figure the ceiling is held to. It is most of the meter's cost; a
    // meter made without it leaves the figure NaN. `quick` reads the short reconstruction
    // only (as a meter with a short resampling filter reads it), at a fraction of the cost:
    // for a figure about an input, which no ceiling was held to.
    enum class TruePeak { measured, quick, skipped };

    // Where the loudness range comes from. `histogram`: libebur128's short-term readings, one
    // a second on its 0.1 LU grid, in constant memory (a render's report and tags). `everyReading`:
    // every short-term reading at the 100 ms steps (EBU Tech 3342 on a display's readings),
    // gated exactly, so a short file's range rests on 10 readings a second; it keeps a double
    // per 100 ms of audio above -70 LUFS, as the gating blocks do (--measure).
    enum class Range { histogram, everyReading };

    LoudnessMeter (int numChannels, double sampleRate, TruePeak = TruePeak::measured, Range = Range::histogram);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    // The largest short-term reading costs a 3 s sum every 100 ms, a fifth of a render's
    // meters: it is read only where a figure needs it (a broadcast chunk's loudness fields),
    // and always with Range::everyReading. Call before the first add().
    void readShortTermMaximum() noexcept { readsShortTerm = true; }

    // What a channel counts for in BS.1770's sum of the channels: a front channel 1, a
    // surround one +1.5 dB (1.41), the LFE nothing. Without weights set, a mono or stereo
    // signal's channels are front ones. Call before the first add(); false when the count
    // differs from the meter's.
    enum class ChannelWeight { front, surround, leftOut };
    bool setChannelWeights (const std::vector<ChannelWeight>&);

    bool isValid() const noexcept { return state != nullptr; }
    bool measuresTruePeak() const noexcept { return truePeakMode != TruePeak::skipped; }

    void add (const float* const* channels, int numSamples);
    LoudnessFigures figures() const;

    // Loudness of the last 3 s; -infinity while silent.
    double shortTermLufs() const;

    // Integrated loudness of several signals gated together, as one programme.
    static double combinedIntegratedLufs (const std::vector<const LoudnessMeter*>&);

    // The gating blocks at or above the absolute gate, for gating with other signals later.
    const std::vector<double>& gatingBlocks() const noexcept { return blockEnergies; }

private:
    void recordBlock();

    ebur128_state* state = nullptr;
    std::vector<double> blockEnergies;  // gating blocks at or above the absolute gate
    std::vector<double> shortTermReadings;  // LUFS above the absolute gate, with Range::everyReading
    int64_t framesAdded = 0, nextBlockEnd = 0;
    GatingBlockReader blockReader;
    int64_t framesIn100ms = 0;
    std::vector<float> interleaved;
    std::vector<InterSamplePeaks> peakDetectors;  // per channel, when measuring the true peak
    double truePeak = 0.0;
    double maxMomentary = -HUGE_VAL, maxShortTerm = -HUGE_VAL;
    bool readsShortTerm = false;
    int numChannels = 0;
    int capacity = 0;
    TruePeak truePeakMode = TruePeak::measured;
    Range rangeMode = Range::histogram;
};
