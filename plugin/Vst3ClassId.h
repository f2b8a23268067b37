#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// A VST3 class ID as the 16 bytes a host compares and stores in its projects.
using Vst3ClassId = std::array<std::uint8_t, 16>;

namespace Vst3ClassIds
{
// The framework builds its class IDs from four 32-bit words: two fixed per class kind, then the
// manufacturer and plug-in codes. The bytes are laid out as the SDK lays out every ID on the
// platform: each word big-endian, except on Windows, where the first two words take the GUID
// layout (first word little-endian, then the second word's high and low halves, each little-endian).
constexpr Vst3ClassId fromWords (std::uint32_t word0, std::uint32_t word1, std::uint32_t word2, std::uint32_t word3)
{
    const auto byteOf = [] (std::uint32_t word, int shift) { return static_cast<std::uint8_t> ((word >> shift) & 0xffu); };

#if defined(_WIN32)
    return { byteOf (word0, 0),  byteOf (word0, 8),  byteOf (word0, 16), byteOf (word0, 24),
             byteOf (word1, 16), byteOf (word1, 24), byteOf (word1, 0),  byteOf (word1, 8),
#else
    return { byteOf (word0, 24), byteOf (word0, 16), byteOf (word0, 8),  byteOf (word0, 0),
             byteOf (word1, 24), byteOf (word1, 16), byteOf (word1, 8),  byteOf (word1, 0),
#endif
             byteOf (word2, 24), byteOf (word2, 16), byteOf (word2, 8),  byteOf (word2, 0),
             byteOf (word3, 24), byteOf (word3, 16), byteOf (word3, 8),  byteOf (word3, 0) };
}

// The ID the framework's later releases give their compatibility class (7.0.12 writes the four
// words out; 8 computes the same bytes). Hosts may remember it, so it is the framework's: an
// upgrade of the framework keeps it.
constexpr Vst3ClassId compatibilityClass (std::uint32_t manufacturerCode, std::uint32_t pluginCode)
{
    return fromWords (0xABCDEF01u, 0xC0DEF00Du, manufacturerCode, pluginCode);
}

// 32 upper-case hex digits in the SDK's text form for the platform, the form its parser reads
// compatibility lists in: the bytes in order, except on Windows, where the first eight are read
// as a GUID's fields (a 32-bit and two 16-bit little-endian numbers). An ID made by fromWords
// reads the same on every platform.
inline std::string toHex (const Vst3ClassId& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
#if defined(_WIN32)
    constexpr std::size_t order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
#else
    constexpr std::size_t order[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
#endif
    std::string text;
    text.reserve (2 * id.size());
    for (const auto index : order)
    {
        text += digits[id[index] >> 4];
        text += digits[id[index] & 0x0f];
    }
    return text;
}
} // namespace Vst3ClassIds
