// The report's JSON strings: file names are bytes, and the JSON must stay valid whatever
// they hold.
#include "JsonText.h"

#include <gtest/gtest.h>

TEST (JsonText, EscapesAndKeepsValidUtf8)
{
    const struct
    {
        std::string text, json;
    } cases[] = {
        { "mix.wav", "\"mix.wav\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "tab\tnl\n", "\"tab\\u0009nl\\u000a\"" },
        { "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5\"" }, // 2, 3, 4 bytes
        { "bad\xFFname", "\"bad\\ufffdname\"" },
        { "\xC0\xAF", "\"\\ufffd\\ufffd\"" },                 // overlong '/'
        { "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"" },      // a surrogate
        { "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"" }, // above U+10FFFF
        { "cut\xE6\x97", "\"cut\\ufffd\\ufffd\"" },          // sequence cut short at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ (jsonString (c.text), c.json) << c.text;
}
