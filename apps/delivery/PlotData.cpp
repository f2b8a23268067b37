/*
 * Gathers a fixed number of picture columns from streams fed at two rates. Positions on each side
 * map to columns through a Side, whose rounded-up column ends make both sides split the same
 * stretches of time. Signal feeds are cut on column ends so the short-term loudness is read
 * exactly there. The stage and chain feeds fold per-sample values into their column, and the take
 * functions copy one side's fields from another render, column by column.
 */
#include "PlotData.h"

#include <algorithm>
#include <cmath>

PlotData::PlotData (int64_t totalSamples, double sampleRate, double outputRate, int maxColumns)
    : total (std::max<int64_t> (totalSamples, 1)), rate (sampleRate)
{
    // Both divisions round up, so at most maxColumns are made: 1,000,001 samples over 1000 columns
    // gives 1001 samples per column and 1000 columns.
    samplesPerColumn = std::max<int64_t> (1, (total + maxColumns - 1) / maxColumns);
    cols.resize ((size_t) ((total + samplesPerColumn - 1) / samplesPerColumn));
    const double outRate = outputRate > 0.0 ? outputRate : sampleRate;
    in = { sampleRate, total, (double) samplesPerColumn };
    // The after side spans the same time at the output rate: 48000 input samples per column at 48
    // kHz become 44100 per column at 44.1 kHz.
    out = { outRate, std::max<int64_t> (1, std::llround ((double) total * outRate / sampleRate)),
            (double) samplesPerColumn * outRate / sampleRate };
}

// Each side keeps its own position, so before and after can be fed from different threads in
// blocks of any size.
void PlotData::addSignal (const float* const* channels, int numChannels, int n, LoudnessMeter& meter, bool after)
{
    int64_t& pos = after ? afterPos : beforePos;
    const Side& side = after ? out : in;
    // Short-term loudness is the last 3 s: before that the meter reads a partial window.
    const int64_t firstReading = (int64_t) std::ceil (3.0 * side.rate);
    const float* piece[8] {};
    int done = 0;
    while (done < n)
    {
        const auto c = side.column (pos);
        // The last column ends at the expected length; past it, the rest goes at once.
        const int64_t end = std::min (side.total, side.columnEnd (c));
        const int len = (int) (end > pos ? std::min<int64_t> (n - done, end - pos) : n - done);
        for (int ch = 0; ch < numChannels && ch < 8; ++ch)
            piece[ch] = channels[ch] + done;
        meter.add (piece, len);

        if (c < cols.size())
        {
            auto& col = cols[c];
            float& mn = after ? col.minAfter : col.minBefore;
            float& mx = after ? col.maxAfter : col.maxBefore;
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < len; ++i)
                {
                    mn = std::min (mn, piece[ch][i]);
                    mx = std::max (mx, piece[ch][i]);
                }
        }

        pos += len;
        done += len;
        if (c < cols.size() && pos >= end)
        {
            // Before the meter holds 3 s the column gets -1000, and so does any non-finite
            // reading.
            const double st = pos >= firstReading ? meter.shortTermLufs() : -HUGE_VAL;
            (after ? cols[c].shortTermAfter : cols[c].shortTermBefore) = std::isfinite (st) ? (float) st : -1000.0f;
        }
    }
}

void PlotData::addBefore (const float* const* channels, int numChannels, int n, LoudnessMeter& meter)
{
    addSignal (channels, numChannels, n, meter, false);
}

void PlotData::addAfter (const float* const* channels, int numChannels, int n, LoudnessMeter& meter)
{
    addSignal (channels, numChannels, n, meter, true);
}

void PlotData::addStage (const float* gains, const float* peaks, int n)
{
    for (int i = 0; i < n; ++i, ++stagePos)
    {
        const auto c = out.column (stagePos);
        // Stage samples past the last column are dropped, and the rest of the block with them.
        if (c >= cols.size())
            return;
        auto& col = cols[c];
        if (stagePos == 0 || out.column (stagePos - 1) != c)
        {
            col.gain = 1.0f;
            col.peak = 0.0f;
        }
        if (gains != nullptr)
            col.gain = std::min (col.gain, gains[i]);
        if (peaks != nullptr)
            col.peak = std::max (col.peak, peaks[i]);
    }
}

void PlotData::addChain (const double* inPeaks, const double* outPeaks, int n, double quietGainDb)
{
    // A column whose input stays below -80 dBFS says nothing about the chain's stages.
    constexpr double quietest = 1e-4;
    int done = 0;
    while (done < n)
    {
        const auto c = in.column (chainPos);
        if (c >= cols.size())
            return;
        const int64_t end = std::min (in.total, in.columnEnd (c));
        const int len = (int) (end > chainPos ? std::min<int64_t> (n - done, end - chainPos) : n - done);
        auto& col = cols[c];
        for (int i = done; i < done + len; ++i)
        {
            col.chainIn = std::max (col.chainIn, inPeaks[i]);
            col.chainOut = std::max (col.chainOut, outPeaks[i]);
        }
        col.chainMeasured = col.chainIn > quietest;
        if (col.chainMeasured)
            col.chainDb = (float) std::max (-100.0, 20.0 * std::log10 (std::max (col.chainOut, 1e-9) / col.chainIn) - quietGainDb);
        chainPos += len;
        done += len;
    }
}

bool PlotData::hasChain() const
{
    return std::any_of (cols.begin(), cols.end(), [] (const Column& c) { return c.chainMeasured; });
}

void PlotData::takeChain (const PlotData& other)
{
    // Columns are paired by index, and the shorter of the two column lists decides how many are
    // copied.
    for (size_t i = 0; i < cols.size() && i < other.cols.size(); ++i)
    {
        cols[i].chainDb = other.cols[i].chainDb;
        cols[i].chainMeasured = other.cols[i].chainMeasured;
        cols[i].chainIn = other.cols[i].chainIn;
        cols[i].chainOut = other.cols[i].chainOut;
    }
}

void PlotData::takeBefore (const PlotData& other)
{
    for (size_t i = 0; i < cols.size() && i < other.cols.size(); ++i)
    {
        cols[i].minBefore = other.cols[i].minBefore;
        cols[i].maxBefore = other.cols[i].maxBefore;
        cols[i].shortTermBefore = other.cols[i].shortTermBefore;
    }
}
