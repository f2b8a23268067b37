#pragma once

#include <cstdint>
#include <string>

// What the headers of a chunked container claim about the sample data, next to what the file
// really holds: RIFF/RF64/BW64 (WAV), IFF (AIFF, AIFF-C), CAF, Wave64 and Sun AU. The decoder
// quietly trims a claim the file cannot back up; the renderer must instead say the file was cut
// short.
struct ContainerFacts
{
    std::string kind;              // "WAV", "AIFF", "CAF", "W64" or "AU"; empty for other formats
    bool lengthUnknown = false;    // a streaming writer's placeholder size: read what is there
    int64_t declaredBytes = -1;    // size of the sample data as the header states it
    int64_t presentBytes = -1;     // how much of that the file holds
    int64_t declaredFrames = -1;   // AIFF: the frame count in COMM

    // What the decoder is shown where it would misread a sound layout (a 'fmt ' chunk after the
    // audio, a recorder's 0 data size, BW64's name): `viewHead`, made here, then the file's
    // bytes [viewFrom, viewTo). An empty head: the file as it is.
    std::string viewHead;
    int64_t viewFrom = 0, viewTo = 0;
};

// Walks the chunk headers of the open regular file `fd` (read with pread, so its offset is
// left alone) with bounded work and no allocation that depends on a claimed size. After the
// audio only chunks may follow: a second file glued on, a second 'data' chunk or bytes that are
// no chunk at all are faults, since other readers would render them or stop before them. A
// writer to a pipe cannot go back to fill in the sizes, so it leaves a placeholder; only the
// exact ones writers use count (0xFFFFFFFF; 0 before the audio; sox's whole frames within
// 0x7FFFF000 bytes in WAV, 0x7F000000 in AIFF), and mean "to the end", the same whether the bytes arrive through a pipe
// or were saved to a file first. Any other size is what the file must hold.
// Returns an empty string when the layout is sound or not such a container at all, else the
// fault, e.g. "it has no 'data' chunk".
std::string checkContainer (int fd, int64_t fileSize, ContainerFacts& facts);

// The other containers, each walked the same way (OtherContainers.cpp); `kind` is set when the
// file starts like one.
std::string checkCaf (int fd, int64_t fileSize, ContainerFacts& facts);
std::string checkWave64 (int fd, int64_t fileSize, ContainerFacts& facts);
std::string checkSunAu (int fd, int64_t fileSize, ContainerFacts& facts);
