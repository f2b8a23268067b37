#include "mastering/Dither.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// The error-feedback filters: the noise reaches the output through 1 - sum(h[k] z^-(k+1)).
// Our own, made by tools/design/noise_shaping.py (numpy; run it to print them again): the
// threshold of hearing of ISO 226:2003 (its tabulated Tf, joined smoothly in log frequency,
// with its plateau at 8-12.5 kHz), continued above 11 kHz (44.1) / 11.5 kHz (48) by the rise
// of Terhardt's formula (1979), as the noise's curve in dB: followed at a fraction of its dB
// above its lowest point (3.15 kHz) and somewhat more steeply below it, held flat below a
// floor frequency and from a top one, made minimum phase (its mean log magnitude is then
// zero, so the curve alone sets the level) and fitted to the taps by least squares in dB.
// The noise is 24.2 dB (44.1 kHz) and 21.2 dB (48 kHz) above plain TPDF.
constexpr double shaping44[] = {
    2.673045688780225, -4.8129160270107549, 6.5237126807542065, -7.3783220667503144,
    6.6466425243376603, -4.8059787526406978, 2.0499894474589682, 0.67466892145691104,
    -2.950029537854026, 4.1182632481462376, -4.2924836748829831, 3.5052102211901244,
    -2.3078777801995094, 1.0069040881142646, -0.042071005142595479, -0.51211873430248611,
    0.61452697816609181, -0.47865237905515612, 0.24787885832681705, -0.08037243902229417,
};
constexpr double shaping48[] = {
    2.865029857889045, -5.0204909202183057, 6.2100958252855758, -5.8034689687505434,
    3.6572223475392645, -1.0194505392892554, -1.1763756317754661, 2.0730124862497767,
    -1.8583801276515322, 0.92899891322288985, -0.064190663570227582, -0.4599806559252918,
    0.51360161902096757, -0.36146585834299, 0.15592011573651779, -0.042950356336194463,
};
static_assert (sizeof (shaping44) / sizeof (double) <= Dither::maxShapingTaps
               && sizeof (shaping48) / sizeof (double) <= Dither::maxShapingTaps);

// The largest error a step makes when it is not clipped: ±1 of TPDF and ±0.5 of rounding.
// A clipped step's error (the overload) is held to it, so the filter's high gain cannot turn
// a clipped stretch into a runaway: what is fed back is never more than the loop's own.
constexpr double largestError = 1.5;

// splitmix64: a small, fully specified generator (the standard library's distributions
// are not the same on every platform).
uint64_t next (uint64_t& s) noexcept
{
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
} // namespace

Dither::Dither (Kind kind, int bits, int numChannels, double sampleRate)
    : type (kind), scale (std::ldexp (1.0, bits - 1)), channels ((size_t) (numChannels > 0 ? numChannels : 0))
{
    if (type == Kind::shaped)
    {
        const bool near48 = sampleRate > (44100.0 + 48000.0) / 2.0;
        shaping = near48 ? shaping48 : shaping44;
        taps = near48 ? (int) (sizeof (shaping48) / sizeof (double)) : (int) (sizeof (shaping44) / sizeof (double));
    }
    for (size_t ch = 0; ch < channels.size(); ++ch)
        channels[ch].state = 0x56454c4d4f520000ull + ch;  // fixed per channel: the same bytes every run
}

double Dither::uniform (Channel& c) noexcept
{
    return (double) (next (c.state) >> 11) * 0x1.0p-53 - 0.5;  // [-0.5, 0.5)
}

int64_t Dither::process (float* const* block, int n) noexcept
{
    return run (block, block, n);
}

int64_t Dither::process (const double* const* in, float* const* out, int n) noexcept
{
    return run (in, out, n);
}

// `in` and `out` may be the same arrays: each sample is read before it is written.
template <typename Sample>
int64_t Dither::run (const Sample* const* in, float* const* out, int n) noexcept
{
    int64_t clipped = 0;
    const double top = scale - 1.0, bottom = -scale;
    if (type == Kind::off)
    {
        // Plain rounding to the nearest step, the same steps as below without the dither's
        // bookkeeping per sample.
        for (size_t ch = 0; ch < channels.size(); ++ch)
        {
            const Sample* x = in[ch];
            float* y = out[ch];
            for (int i = 0; i < n; ++i)
            {
                double v = (double) x[i] * scale;
                if (std::isnan (v))
                    v = 0.0;
                double q = std::nearbyint (v);
                if (q > top || q < bottom)
                {
                    q = q > top ? top : bottom;
                    ++clipped;
                }
                y[i] = (float) (q / scale);
            }
        }
        return clipped;
    }
    for (size_t ch = 0; ch < channels.size(); ++ch)
    {
        auto& c = channels[ch];
        const Sample* x = in[ch];
        float* y = out[ch];
        for (int i = 0; i < n; ++i)
        {
            double v = (double) x[i] * scale;
            if (std::isnan (v))
                v = 0.0;
            // A long enough run on the grid (digital silence, an untouched integer input) is
            // written as it is, and the loop forgets its errors: there is nothing to decorrelate.
            // A shorter one is dithered like any other sample, or the noise would come and go
            // with the signal (the exact zeros of a very quiet one).
            if (v == std::nearbyint (v) && v <= top && v >= bottom)
            {
                if (c.onGrid < holdOff && ++c.onGrid == holdOff)
                    std::fill (std::begin (c.error), std::end (c.error), 0.0);
                if (c.onGrid == holdOff)
                {
                    y[i] = (float) (v / scale);
                    continue;
                }
            }
            else
                c.onGrid = 0;

            if (type == Kind::shaped)
                for (int k = 0; k < taps; ++k)
                    v -= shaping[k] * c.error[k];

            double q = std::nearbyint (v + uniform (c) + uniform (c));
            if (q > top || q < bottom)
            {
                q = q > top ? top : bottom;
                ++clipped;
            }

            if (type == Kind::shaped)
            {
                for (int k = taps - 1; k > 0; --k)
                    c.error[k] = c.error[k - 1];
                c.error[0] = std::clamp (q - v, -largestError, largestError);
            }
            y[i] = (float) (q / scale);
        }
    }
    return clipped;
}
