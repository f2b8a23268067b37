#pragma once

#include "audiofile/OutputFormat.h"

#include <string>
#include <vector>

// A stretch of audio through a lossy format's encoder (at the output's settings) and back
// through the decoder that reads such files, in memory: what a listener's player gets for it.
// `decoded` receives one vector per channel, the encoder's delay and padding taken off as
// the decoder takes them. Returns an empty string, or what failed.
std::string lossyRoundTrip (const OutputFormat&, double sampleRate, int numChannels, const float* const* channels,
                            int numFrames, std::vector<std::vector<float>>& decoded);
