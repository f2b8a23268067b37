#pragma once

#include "mastering/LoudnessMeter.h"

#include <string>
#include <vector>

// BS.1770's weight of each channel, by the speaker it feeds (libsndfile's SF_CHANNEL_MAP_*
// names, as AudioSource::speakers() gives them): the LFE left out, the surrounds (side, back
// and rear-top speakers) +1.5 dB, every other one 1. Empty with `error` set for more than two
// channels when nothing says which speaker each feeds.
std::vector<LoudnessMeter::ChannelWeight> channelWeights (int numChannels, const std::vector<int>& speakers,
                                                          std::string& error);
