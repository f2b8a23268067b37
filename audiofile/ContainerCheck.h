#pragma once

#include <cstdint>
#include <string>

// What the chunk headers of a RIFF/RF64 (WAV) or IFF (AIFF, AIFF-C) file claim about the
// sample data, next to what the file really holds. The decoder quietly trims a claim the
// file cannot back up; the renderer must instead say the file was cut short.
struct ContainerFacts
{
    std::string kind;              // "WAV" or "AIFF"; empty for other formats
    bool lengthUnknown = false;    // a streaming writer's 0xFFFFFFFF data size: read what is there
    int64_t declaredBytes = -1;    // size of the sample data as the header states it
    int64_t presentBytes = -1;     // how much of that the file holds
    int64_t declaredFrames = -1;   // AIFF: the frame count in COMM
};

// Walks the chunk headers of the open regular file `fd` (read with pread, so its offset is
// left alone) with bounded work and no allocation that depends on a claimed size. Returns
// an empty string when the layout is sound or not a RIFF/IFF file at all, else the fault,
// e.g. "it has no 'data' chunk".
std::string checkContainer (int fd, int64_t fileSize, ContainerFacts& facts);
