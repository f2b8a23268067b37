/*
 * Byte-order helpers for walking chunked containers. They read 16-, 32- and 64-bit integers from
 * raw bytes in either order, append a 32-bit integer to a string, test and print four-byte chunk
 * IDs, and build a read-failure message from errno.
 */
#pragma once

#include "audiofile/TagBlocks.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

// Small helpers the container walks share: integers in either byte order and chunk names.
namespace chunkbytes
{
inline uint32_t get16 (const uint8_t* p, bool bigEndian) { return bigEndian ? (uint32_t) p[0] << 8 | p[1] : (uint32_t) p[1] << 8 | p[0]; }

inline uint32_t get32 (const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]
                     : (uint32_t) p[3] << 24 | (uint32_t) p[2] << 16 | (uint32_t) p[1] << 8 | p[0];
}

inline uint64_t get64 (const uint8_t* p, bool bigEndian)
{
    // A 64-bit value is read as two 32-bit halves, high half first in big-endian and second in
    // little-endian. For example, bytes 01 00 00 00 00 00 00 00 read little-endian give 1.
    return bigEndian ? (uint64_t) get32 (p, true) << 32 | get32 (p + 4, true) : (uint64_t) get32 (p + 4, false) << 32 | get32 (p, false);
}

inline void put32 (std::string& s, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        s += (char) (bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

inline bool is (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// Bytes outside printable ASCII become '?', so an odd ID can be shown in a message.
inline std::string printable (const uint8_t* id)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (id[i] >= 0x20 && id[i] < 0x7f) ? (char) id[i] : '?';
    return s;
}

// Chunk names are letters, digits and spaces in practice (a few writers use '_' or '-').
inline bool looksLikeChunkName (const uint8_t* id)
{
    for (int i = 0; i < 4; ++i)
        if (! std::isalnum (id[i]) && id[i] != ' ' && id[i] != '_' && id[i] != '-')
            return false;
    return true;
}

// errno must still hold the failed call's code, so this has to be called straight after that call.
inline std::string readFailure() { return std::string ("reading it failed: ") + std::strerror (errno); }
} // namespace chunkbytes
