/*
 * Maps each input channel to its loudness weight from the speaker it feeds. Mono and stereo count
 * every channel as front. Wider layouts need one speaker entry per channel, or they fail with a
 * reason.
 */
#include "ChannelWeights.h"

#include <sndfile.h>

#include <algorithm>

std::vector<LoudnessMeter::ChannelWeight> channelWeights (int numChannels, const std::vector<int>& speakers,
                                                          std::string& error)
{
    using W = LoudnessMeter::ChannelWeight;
    // Zero or fewer channels give an empty list; one or two need no speaker map.
    if (numChannels <= 2)
        return std::vector<W> ((size_t) std::max (numChannels, 0), W::front);
    // A speaker list of another length cannot be matched to the channels, so the caller gets an
    // empty list and the reason.
    if (speakers.size() != (size_t) numChannels)
    {
        error = "the input has " + std::to_string (numChannels) + " channels and no channel mask; which speaker each"
                " feeds (the LFE, the surrounds) is not known";
        return {};
    }
    std::vector<W> weights;
    for (int s : speakers)
        switch (s)
        {
            case SF_CHANNEL_MAP_LFE:
                weights.push_back (W::leftOut);
                break;
            case SF_CHANNEL_MAP_REAR_LEFT:
            case SF_CHANNEL_MAP_REAR_RIGHT:
            case SF_CHANNEL_MAP_REAR_CENTER:
            case SF_CHANNEL_MAP_SIDE_LEFT:
            case SF_CHANNEL_MAP_SIDE_RIGHT:
            case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            case SF_CHANNEL_MAP_TOP_REAR_CENTER:
                weights.push_back (W::surround);
                break;
            // Front, centre and top-front speakers, and any the switch does not name, count at
            // full weight.
            default:
                weights.push_back (W::front);
        }
    return weights;
}
