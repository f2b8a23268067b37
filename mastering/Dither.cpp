#include "mastering/Dither.h"

#include <algorithm>
#include <cmath>

namespace
{
// The error-feedback filters: the noise reaches the output through 1 - sum(h[k] z^-(k+1)).
// Our own, made by tools/design/noise_shaping.py (numpy; run it to print them again):
// Terhardt's threshold of hearing (1979) as the noise's curve in dB, followed fully below its
// lowest point (3.3 kHz) and at a fraction of its dB above it, held flat below a floor
// frequency and from a top one (falling a little at 44.1 kHz), made minimum phase (its mean
// log magnitude is then zero, so the curve alone sets the level) and fitted to the taps by
// least squares in dB. The noise is 23.8 dB (44.1 kHz) and 21.6 dB (48 kHz) above plain TPDF.
constexpr double shaping44[] = {
    2.6746373494253231, -4.7820837062817354, 6.3741311730845283, -7.0240429868260588,
    6.2164238673601204, -4.3468871279213701, 1.6876851617321227, 0.87963105327442226,
    -2.956059487841574, 4.0026760011569937, -4.1007744812340361, 3.3260736121239667,
    -2.1632260024440586, 0.91269291513033224, 0.017485893708793922, -0.56282739491956602,
    0.66271905435719214, -0.52871957528990099, 0.27577535303327683, -0.09855999132203716,
};
constexpr double shaping48[] = {
    2.9237793335883704, -5.1892136757919181, 6.4473513719920135, -6.0194424130503403,
    3.8514092934795316, -1.0802906658973956, -1.2409693256505896, 2.1564094343632463,
    -1.7874792015753407, 0.60183503863147458, 0.51504792473764949, -1.1419097862639433,
    1.1215656912789251, -0.76917465645008498, 0.3489055083382302, -0.10210365090646335,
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
    int64_t clipped = 0;
    const double top = scale - 1.0, bottom = -scale;
    if (type == Kind::off)
    {
        // Plain rounding to the nearest step, the same steps as below without the dither's
        // bookkeeping per sample.
        for (size_t ch = 0; ch < channels.size(); ++ch)
        {
            channels[ch].idle = true;
            float* x = block[ch];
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
                x[i] = (float) (q / scale);
            }
        }
        return clipped;
    }
    for (size_t ch = 0; ch < channels.size(); ++ch)
    {
        auto& c = channels[ch];
        float* x = block[ch];
        for (int i = 0; i < n; ++i)
        {
            double v = (double) x[i] * scale;
            if (std::isnan (v))
                v = 0.0;
            // A sample already on the output's grid (an untouched integer input, digital
            // silence) is written as it is: there is nothing to decorrelate, and silence stays
            // silent. The shaping loop only where it is idle: its errors must go on to the
            // next samples once it runs, or the noise it moved away comes back.
            if (type != Kind::off && v == std::nearbyint (v) && v <= top && v >= bottom && c.idle)
            {
                x[i] = (float) (v / scale);
                continue;
            }
            c.idle = type != Kind::shaped;
            if (type == Kind::shaped)
                for (int k = 0; k < taps; ++k)
                    v -= shaping[k] * c.error[k];

            double q = v;
            if (type != Kind::off)
                q += uniform (c) + uniform (c);
            q = std::nearbyint (q);
            const bool over = q > top || q < bottom;
            if (over)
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
            x[i] = (float) (q / scale);
        }
    }
    return clipped;
}
