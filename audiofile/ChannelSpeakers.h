#pragma once

#include <sndfile.h>

#include <vector>

// Which speaker each channel of a file feeds, in libsndfile's names (SF_CHANNEL_MAP_*): what a
// WAV's channel mask (WAVE_FORMAT_EXTENSIBLE) says, else the order the format fixes (FLAC's;
// Vorbis' and Opus', one order), else, for a WAV without a mask, the layout other readers take
// for that many channels (L R C LFE Ls Rs for six). Empty for mono and stereo, and beyond eight
// channels without a mask, where nothing says which channel is which.
std::vector<int> fileSpeakers (SNDFILE*, const SF_INFO&);
