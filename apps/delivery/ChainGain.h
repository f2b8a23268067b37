#pragma once

#include "engine/ChainSettings.h"

#include <cmath>

// The gain, in dB, the processor's chain gives a signal too quiet for any of its stages to
// act on: the Level's drive (0 to +18 dB), Safe's further gain into its compressor (0 to
// +6 dB) without Turbo, Turbo and Safe's trim, less the drive again with Monitor on. What
// the chain's output rose by falls short of it by the chain's own gain reduction. Turbo's
// saturation adds gain on louder signals, which the stages after it take back: its
// reduction is counted against this gain, as the drive the user set.
inline double chainQuietGainDb (double level, bool enable, bool turbo, bool safe, bool monitor)
{
    if (! enable)
        return 0.0;
    const double drive = level * 18.0;
    double db = drive;
    if (safe && ! turbo)
        db += level * 6.0;
    if (safe && turbo)
        db += 20.0 * std::log10 (velmor::chain::turboSafeTrim);
    if (monitor)
        db -= drive;
    return db;
}
