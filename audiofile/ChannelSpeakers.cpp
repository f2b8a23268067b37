#include "audiofile/ChannelSpeakers.h"

namespace
{
enum : int
{
    L = SF_CHANNEL_MAP_LEFT,
    R = SF_CHANNEL_MAP_RIGHT,
    C = SF_CHANNEL_MAP_CENTER,
    LFE = SF_CHANNEL_MAP_LFE,
    BL = SF_CHANNEL_MAP_REAR_LEFT,
    BR = SF_CHANNEL_MAP_REAR_RIGHT,
    BC = SF_CHANNEL_MAP_REAR_CENTER,
    SL = SF_CHANNEL_MAP_SIDE_LEFT,
    SR = SF_CHANNEL_MAP_SIDE_RIGHT,
};

// Three to eight channels, by the number of channels.
// A WAV without a mask: the layouts ffmpeg guesses (its first of each size).
const std::vector<int> wavDefaults[] = {
    { L, R, LFE }, { L, R, C, BC }, { L, R, C, BL, BR }, { L, R, C, LFE, BL, BR },
    { L, R, C, LFE, BC, SL, SR }, { L, R, C, LFE, BL, BR, SL, SR },
};
// FLAC's channel assignment.
const std::vector<int> flacOrder[] = {
    { L, R, C }, { L, R, BL, BR }, { L, R, C, BL, BR }, { L, R, C, LFE, BL, BR },
    { L, R, C, LFE, BC, SL, SR }, { L, R, C, LFE, BL, BR, SL, SR },
};
// Vorbis' channel order, which Opus' mapping family 1 shares.
const std::vector<int> vorbisOrder[] = {
    { L, C, R }, { L, R, BL, BR }, { L, C, R, BL, BR }, { L, C, R, BL, BR, LFE },
    { L, C, R, SL, SR, BC, LFE }, { L, C, R, SL, SR, BL, BR, LFE },
};
} // namespace

std::vector<int> fileSpeakers (SNDFILE* file, const SF_INFO& info)
{
    const int n = info.channels;
    if (n <= 2)
        return {};
    std::vector<int> map ((size_t) n, SF_CHANNEL_MAP_INVALID);
    if (file != nullptr && sf_command (file, SFC_GET_CHANNEL_MAP_INFO, map.data(), (int) (sizeof (int) * map.size())) == SF_TRUE)
    {
        // A mask that names fewer speakers than there are channels says nothing sure.
        bool named = true;
        for (int s : map)
            named = named && s != SF_CHANNEL_MAP_INVALID;
        if (named)
            return map;
    }
    if (n > 8)
        return {};
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type == SF_FORMAT_FLAC)
        return flacOrder[n - 3];
    if (type == SF_FORMAT_OGG)
        return vorbisOrder[n - 3];
    return wavDefaults[n - 3];
}
