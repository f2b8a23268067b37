#pragma once

#include "audiofile/CarriedTags.h"

#include <cstdint>
#include <string>

// Every tag container has a size its length fields can count, and a tag past it makes a file
// that readers refuse or misread (a FLAC metadata block's length is 24 bits: a 20 MB cover
// overflows it into the audio). These are the limits of the containers the outputs write:
//   FLAC  each metadata block (the Vorbis comment block as a whole, each picture) < 16 MiB
//   MP3   the ID3v2 tag as a whole (28-bit synchsafe size) < 256 MiB
//   WAV   its ID3v2 chunk the same; its INFO chunk, like the file, within RIFF's 4 GiB
//   Ogg   Vorbis and Opus comment fields and the comment packet have 32-bit lengths < 4 GiB
namespace TagLimit
{
constexpr int64_t flacBlock = (1 << 24) - 1;
constexpr int64_t id3v2Tag = (1 << 28) - 1;
constexpr int64_t oggCommentPacket = 0xffffffffll;
} // namespace TagLimit

// Leaves out of `tags` what the containers of the output format `formatName` ("wav", "flac",
// "mp3", "ogg", "opus") cannot hold, the largest first, and names each in tags.leftOut.
// The sizes counted are upper bounds of what TagLib writes, so a tag kept always fits.
void fitCarriedTags (CarriedTags& tags, const std::string& formatName);
