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
// left alone) up to `end` (the file's size less any tags at its end) with bounded work and
// no allocation that depends on a claimed size. After the audio only chunks may follow:
// a second file glued on, a second 'data' chunk or bytes that are no chunk at all are
// faults, since other readers would render them or stop before them. A writer to a pipe
// cannot go back to fill in the sizes, so it leaves a placeholder (0xFFFFFFFF, or a size
// near 2^31 as sox writes it); past the end of the file such a size means "to the end",
// the same whether the bytes arrive through a pipe or were saved to a file first.
// Returns an empty string when the layout is sound or not a RIFF/IFF file at all, else the
// fault, e.g. "it has no 'data' chunk".
std::string checkContainer (int fd, int64_t fileSize, ContainerFacts& facts);
