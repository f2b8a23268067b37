#include "JsonText.h"

#include <cstdio>

namespace
{
// Length of the valid UTF-8 sequence at text[i], or 0: no overlong forms, no surrogates,
// nothing above U+10FFFF.
size_t validSequenceLength (const std::string& text, size_t i)
{
    const auto byte = [&] (size_t k) { return (unsigned char) text[k]; };
    const unsigned char lead = byte (i);
    const size_t left = text.size() - i;
    const auto continuation = [&] (size_t k) { return (byte (i + k) & 0xC0) == 0x80; };

    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation (1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        if (left < 3 || ! continuation (1) || ! continuation (2))
            return 0;
        const unsigned char second = byte (i + 1);
        // After E0 the second byte must be A0 or more, since lower values are overlong forms;
        // after ED it must stay below A0, since higher values encode a surrogate.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        if (left < 4 || ! continuation (1) || ! continuation (2) || ! continuation (3))
            return 0;
        const unsigned char second = byte (i + 1);
        // F0 needs a second byte of 90 or more to avoid overlong forms, and F4 one below 90 to
        // stay under U+110000.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}
} // namespace

std::string jsonString (const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += (char) c;
            ++i;
        }
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", c);
            out += escaped;
            ++i;
        }
        else if (c < 0x80)
        {
            out += (char) c;
            ++i;
        }
        else if (const size_t n = validSequenceLength (text, i); n != 0)
        {
            out.append (text, i, n);
            i += n;
        }
        else
        {
            // Only the offending byte is replaced, and scanning resumes at the next byte, which
            // may start a valid sequence.
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}
