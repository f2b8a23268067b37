/*
 * Folds a render of known length into a fixed number of columns as samples arrive. The before,
 * after and stage sides each keep their own sample position. addSignal cuts blocks at column
 * boundaries so the meter is read at each column's end. takeBefore lets one render's measured
 * input serve another.
 */
#include "PlotData.h"

#include <algorithm>
#include <cmath>

PlotData::PlotData (int64_t totalSamples, double sampleRate, int maxColumns)
    : total (std::max<int64_t> (totalSamples, 1)), rate (sampleRate)
{
    // Samples per column are rounded up, so the count never exceeds maxColumns: 44100 samples over
    // 1000 columns gives 45 per column and 980 columns.
    samplesPerColumn = std::max<int64_t> (1, (total + maxColumns - 1) / maxColumns);
    cols.resize ((size_t) ((total + samplesPerColumn - 1) / samplesPerColumn));
}

void PlotData::addSignal (const float* const* channels, int numChannels, int n, LoudnessMeter& meter, bool after)
{
    int64_t& pos = after ? afterPos : beforePos;
    const float* piece[8] {};
    int done = 0;
    while (done < n)
    {
        const auto c = (size_t) (pos / samplesPerColumn);
        // Each piece stops at the current column's end: with 45 per column and pos at 40, a block
        // of 100 goes as 5, 45, 45 and 5.
        const int len = (int) std::min<int64_t> (n - done, samplesPerColumn - pos % samplesPerColumn);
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
        // The short-term loudness is stored once a column is full, or at the input's end for a
        // shorter last column; silence stores -1000.
        if (c < cols.size() && (pos % samplesPerColumn == 0 || pos == total))
        {
            const double st = meter.shortTermLufs();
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
        const auto c = (size_t) (stagePos / samplesPerColumn);
        if (c >= cols.size())
            return;
        auto& col = cols[c];
        // At a column's first sample the gain restarts at 1 and the peak at 0, then keeps the
        // column's lowest gain and highest peak.
        if (stagePos % samplesPerColumn == 0)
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

void PlotData::takeBefore (const PlotData& other)
{
    for (size_t i = 0; i < cols.size() && i < other.cols.size(); ++i)
    {
        cols[i].minBefore = other.cols[i].minBefore;
        cols[i].maxBefore = other.cols[i].maxBefore;
        cols[i].shortTermBefore = other.cols[i].shortTermBefore;
    }
}
