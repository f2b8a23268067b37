/*
 * Scans each block a render reads for samples that are not finite and for magnitudes at or above
 * velmor::inputCeiling, and keeps the first problem found as text.
 */
#include "InputGuard.h"

#include "engine/DspMath.h"

#include <cmath>
#include <cstdio>

bool InputGuard::accept (const float* const* channels, int numChannels, int numFrames)
{
    return check (channels, numChannels, numFrames);
}

bool InputGuard::accept (const double* const* channels, int numChannels, int numFrames)
{
    return check (channels, numChannels, numFrames);
}

template <typename Sample>
bool InputGuard::check (const Sample* const* channels, int numChannels, int numFrames)
{
    // After one refusal every later block is refused without a scan, so the first message stands.
    if (! found.empty())
        return false;
    Sample largest = 0;
    bool finite = true;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
        {
            const Sample x = channels[ch][i];
            finite = finite && std::isfinite (x);
            // fmax skips a NaN operand, which is why finiteness is tracked apart from the largest
            // magnitude.
            largest = std::fmax (largest, std::fabs (x));
        }
    if (! finite)
    {
        found = "the input holds samples that are not numbers (NaN or infinity); refused as damaged";
        return false;
    }
    if ((double) largest >= velmor::inputCeiling)
    {
        char text[200];
        // The level is given in dB: a largest sample of 2.0 would print as +6.0 dBFS.
        std::snprintf (text, sizeof (text),
                       "the input holds samples at %+.1f dBFS, beyond the %+.0f dBFS the maximiser takes; refused as implausible"
                       " (scale the file down first)",
                       20.0 * std::log10 ((double) largest), 20.0 * std::log10 (velmor::inputCeiling));
        found = text;
        return false;
    }
    return true;
}
