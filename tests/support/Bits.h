#pragma once

// Bit-level views of a double, for tests that hold results to the bit: comparing bitsOf
// values tells +0 from -0 and one NaN from another, and a failure prints the patterns.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace enginetest
{

inline std::uint64_t bitsOf (double v)
{
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// The exact value, in hexadecimal floating point.
inline std::string hexDouble (double v)
{
    char text[64];
    std::snprintf (text, sizeof text, "%a", v);
    return text;
}

} // namespace enginetest
