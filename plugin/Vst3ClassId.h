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

// 32 upper-case hex digits, the bytes in order: the form compatibility lists use.
inline std::string toHex (const Vst3ClassId& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve (2 * id.size());
    for (const auto byte : id)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}
} // namespace Vst3ClassIds
