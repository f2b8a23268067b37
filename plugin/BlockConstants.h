#pragma once

#include "engine/DspMath.h"
#include "engine/HighPass50.h"

#include <cstdint>
#include <cstring>

// The block driver's values that depend only on the sample rate or only on the level. Hosts
// keep both for long stretches, so the last results are reused while the argument is the same
// to the bit: the same numbers as a fresh evaluation, without a sine, a cosine and two
// exponentials in every block. Audio thread only.
class BlockConstants
{
public:
    struct Gains
    {
        double drive; // 0 to +18 dB
        double safe;  // 0 to +6 dB
    };

    const velmor::SectionCoefs& highPassFor (double sampleRate) noexcept
    {
        if (! (hasHighPass && velmor::sameBits (sampleRate, highPassRate)))
        {
            highPass = velmor::highPass50 (sampleRate);
            highPassRate = sampleRate;
            hasHighPass = true;
        }
        return highPass;
    }

    const Gains& gainsFor (double level) noexcept
    {
        if (! (hasGains && velmor::sameBits (level, gainsLevel)))
        {
            gains = { velmor::levelGain (level, 18.0), velmor::levelGain (level, 6.0) };
            gainsLevel = level;
            hasGains = true;
        }
        return gains;
    }

private:
    bool hasHighPass = false, hasGains = false;
    double highPassRate = 0.0, gainsLevel = 0.0;
    velmor::SectionCoefs highPass {};
    Gains gains {};
};
