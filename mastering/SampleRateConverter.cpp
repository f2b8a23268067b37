#include "mastering/SampleRateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

SampleRateConverter::SampleRateConverter (int channels, double inputRate, double outputRate)
    : numChannels (channels), rateIn (inputRate), rateOut (outputRate)
{
    if (channels < 1 || ! (inputRate > 0.0) || ! (outputRate > 0.0))
    {
        problem = "the sample-rate converter needs at least one channel and positive rates";
        return;
    }
    // Planar doubles both ways; one thread, so a batch's --jobs decide the cores in use.
    const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec (1);
    soxr_error_t e = nullptr;
    resampler = soxr_create (inputRate, outputRate, (unsigned) channels, &e, &io, &quality, &runtime);
    if (resampler == nullptr || e != nullptr)
    {
        problem = std::string ("the sample-rate converter could not be set up: ") + (e != nullptr ? e : "unknown error");
        if (resampler != nullptr)
            soxr_delete (resampler);
        resampler = nullptr;
        return;
    }
    capacity = largestPiece;
    out.assign ((size_t) channels, std::vector<double> ((size_t) capacity));
    for (auto& c : out)
        outPointers.push_back (c.data());
}

SampleRateConverter::~SampleRateConverter()
{
    if (resampler != nullptr)
        soxr_delete (resampler);
}

int64_t SampleRateConverter::outputLength (int64_t inputFrames, double inputRate, double outputRate)
{
    // Whole rates (every real one) in integers, so no rounding of the ratio can move a frame.
    if (inputRate == std::floor (inputRate) && outputRate == std::floor (outputRate) && inputFrames < (int64_t (1) << 40))
    {
        const auto in = (__int128) inputFrames, a = (__int128) outputRate, b = (__int128) inputRate;
        return (int64_t) ((2 * in * a + b) / (2 * b));
    }
    return (int64_t) std::llround ((long double) inputFrames * outputRate / inputRate);
}

bool SampleRateConverter::hand (int frames, const Output& take)
{
    // Never past the exact length: what the filter's tail adds beyond it is dropped.
    const int64_t room = outputLength (framesIn, rateIn, rateOut) - framesOut;
    const int n = (int) std::min<int64_t> (frames, std::max<int64_t> (room, 0));
    if (n <= 0)
        return true;
    framesOut += n;
    return take (outPointers.data(), n);
}

bool SampleRateConverter::drain (const double* const* in, int n, bool last, const Output& take)
{
    std::vector<const double*> cursor (in != nullptr ? (size_t) numChannels : 0);
    for (size_t ch = 0; ch < cursor.size(); ++ch)
        cursor[ch] = in[ch];
    size_t left = (size_t) std::max (n, 0);

    for (;;)
    {
        size_t used = 0, made = 0;
        const soxr_error_t e = soxr_process (resampler, last ? nullptr : (soxr_in_t) cursor.data(), left, &used,
                                             (soxr_out_t) outPointers.data(), (size_t) capacity, &made);
        if (e != nullptr)
        {
            problem = std::string ("sample-rate conversion failed: ") + e;
            return false;
        }
        if (! last)
        {
            for (auto& p : cursor)
                p += used;
            left -= used;
        }
        if (made > 0 && ! hand ((int) made, take))
            return false;
        // At the end, until the filter gives nothing more; otherwise until the input is taken
        // and the output no longer fills the buffer (or neither moves).
        if (last ? made == 0 : ((left == 0 && made < (size_t) capacity) || (used == 0 && made == 0)))
            return true;
    }
}

bool SampleRateConverter::process (const double* const* channels, int n, const Output& take)
{
    if (resampler == nullptr || n <= 0)
        return resampler != nullptr;
    framesIn += n;
    return drain (channels, n, false, take);
}

bool SampleRateConverter::finish (const Output& take)
{
    if (resampler == nullptr)
        return false;
    if (! drain (nullptr, 0, true, take))
        return false;

    // Whatever the filter did not give (a short input may not fill a whole period), silence.
    for (int64_t missing = outputLength (framesIn, rateIn, rateOut) - framesOut; missing > 0;)
    {
        const int n = (int) std::min<int64_t> (missing, capacity);
        for (auto& c : out)
            std::fill (c.begin(), c.begin() + n, 0.0);
        framesOut += n;
        missing -= n;
        if (! take (outPointers.data(), n))
            return false;
    }
    return true;
}
