#include "mastering/Dither.h"

#include <cmath>

namespace
{
// The E-weighted error-feedback filter (Lipshitz, Vanderkooy and Wannamaker, 1991): the noise
// reaches the output through 1 - sum(h[k] z^-(k+1)).
constexpr double shaping[Dither::shapingTaps] = { 2.033, -2.165, 1.959, -1.590, 0.6149 };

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

Dither::Dither (Kind kind, int bits, int numChannels)
    : type (kind), scale (std::ldexp (1.0, bits - 1)), channels ((size_t) (numChannels > 0 ? numChannels : 0))
{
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
                for (int k = 0; k < shapingTaps; ++k)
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
                // A clipped step's error is the overload, not the quantiser's: fed back it
                // would ring through the filter's high gain, so it is left out.
                for (int k = shapingTaps - 1; k > 0; --k)
                    c.error[k] = c.error[k - 1];
                c.error[0] = over ? 0.0 : q - v;
            }
            x[i] = (float) (q / scale);
        }
    }
    return clipped;
}
