#include "mastering/LoudnessMaxima.h"

#include <algorithm>
#include <cmath>
#include <limits>

LoudnessMaxima::LoudnessMaxima (int channels, double sampleRate)
    : numChannels (channels),
      step (std::max<int64_t> (1, std::llround (sampleRate / 10.0))),
      momentary (-std::numeric_limits<double>::infinity()),
      shortTerm (-std::numeric_limits<double>::infinity())
{
    untilReading = step;
    state = ebur128_init ((unsigned int) std::max (channels, 0), (unsigned long) sampleRate, EBUR128_MODE_S);
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_CENTER);
    interleaved.assign ((size_t) (step * std::max (channels, 1)), 0.0f);
}

LoudnessMaxima::~LoudnessMaxima()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMaxima::read()
{
    double m = 0.0, s = 0.0;
    if (ebur128_loudness_momentary (state, &m) == EBUR128_SUCCESS && m > momentary)
        momentary = m;
    if (ebur128_loudness_shortterm (state, &s) == EBUR128_SUCCESS && s > shortTerm)
        shortTerm = s;
}

void LoudnessMaxima::add (const float* const* channels, int numSamples)
{
    if (state == nullptr)
        return;
    for (int done = 0; done < numSamples;)
    {
        const int n = (int) std::min<int64_t> (numSamples - done, untilReading);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * numChannels + ch)] = channels[ch][done + i];
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
        done += n;
        untilReading -= n;
        if (untilReading == 0)
        {
            read();
            untilReading = step;
        }
    }
}
