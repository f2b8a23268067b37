#pragma once

#include <cstdint>
#include <string>

// A FLAC file decoded whole before it is rendered: every frame must decode with its checksum,
// the frames must hold exactly the length the header declares (libsndfile stops at the
// declared length and skips a frame it cannot decode), nothing but a tag may follow the last
// frame, and the decoded audio must match the header's MD5 signature when it has one.
//
// FLAC in Ogg (one stream of pages whose first packet is FLAC's) is decoded whole the same way.
//
// What a sound FLAC file holds: its frames (-1 when the file is not FLAC) and their format.
struct FlacFacts
{
    int64_t frames = -1;
    int channels = 0, rate = 0, bits = 0;
    bool inOgg = false;
};

// `fd` is a regular file whose audio lies in [start, end) (tags around it left out).
// Returns an empty string when the file is not FLAC or is sound, else the fault (which starts
// with `subject`). `found` is filled in when it is sound.
std::string checkFlac (int fd, int64_t start, int64_t end, const std::string& subject, FlacFacts& found);

// Whether [start, end) begins with an Ogg page whose first packet is FLAC's.
bool isOggFlac (int fd, int64_t start, int64_t end);
