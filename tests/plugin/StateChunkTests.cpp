/*
 * Checks the state chunk the processor saves and loads: the four bytes "VC2!", a 32-bit
 * little-endian length, the XML text that the length counts, and a final zero byte.
 * getStateInformation writes the chunk, and setStateInformation reads it and must leave the
 * processor untouched when it refuses one. Snapshot captures the five stored parameter values and
 * isDecibel, and makeDistinctive sets a state that no chunk here produces. write returns a saved
 * chunk as a string, so most tests load a chunk and compare snapshots.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The exact XML text that a fresh instance writes, 135 bytes long.
const std::string freshXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" dbMain=\"0.0\" dbTurbo=\"0\" "
    "dbSafe=\"0\" dbMonitor=\"0\" isDecibel=\"0\"/>";

std::vector<char> chunkWithLength (const std::string& text, juce::int32 length)
{
    // Byte i of the length field holds bits 8i to 8i+7, so 135 becomes 87 00 00 00 and -5 becomes
    // fb ff ff ff.
    std::vector<char> bytes { 'V', 'C', '2', '!' };
    for (int i = 0; i < 4; ++i)
        bytes.push_back ((char) (((juce::uint32) length >> (8 * i)) & 0xff));
    bytes.insert (bytes.end(), text.begin(), text.end());
    // The length field does not count this trailing zero byte.
    bytes.push_back (0);
    return bytes;
}

std::vector<char> chunk (const std::string& text)
{
    return chunkWithLength (text, (juce::int32) text.size());
}

// Wraps the attributes in an XML declaration and an element with the given tag, which defaults to
// the saved root name.
std::string element (const std::string& attributes, const std::string& tag = "MYPLUGINSETTINGS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + " " + attributes + "/>";
}

struct Snapshot
{
    float enable, level, turbo, safe, monitor;
    bool isDecibel;

    bool operator== (const Snapshot& o) const
    {
        // Only the level is compared with a tolerance, since it is a float read back from text;
        // the switches are compared exactly.
        return enable == o.enable && std::abs (level - o.level) < 1.0e-6f && turbo == o.turbo && safe == o.safe
               && monitor == o.monitor && isDecibel == o.isDecibel;
    }
};

float stored (juce::AudioProcessorParameter& p)
{
    // Reads the normalized value through the base class, as a host would.
    return p.getValue();
}

Snapshot snapshot (VelmorAudioProcessor& p)
{
    // The level uses the parameter's real value and the others use normalized values; for the
    // level these coincide because its range is 0 to 1.
    return { stored (*p.dbEnable), p.dbMain->get(), stored (*p.dbTurbo), stored (*p.dbSafe), stored (*p.dbMonitor), p.isDecibel };
}

// Puts a processor into a state that no tested chunk produces, so any change shows.
void makeDistinctive (VelmorAudioProcessor& p)
{
    p.dbEnable->setValueNotifyingHost (0.0f);
    p.dbMain->setValueNotifyingHost (0.3f);
    p.dbTurbo->setValueNotifyingHost (1.0f);
    p.dbSafe->setValueNotifyingHost (0.0f);
    p.dbMonitor->setValueNotifyingHost (1.0f);
    p.isDecibel = true;
}

struct CountingListener : juce::AudioProcessorParameter::Listener
{
    int changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
};

std::string write (VelmorAudioProcessor& p)
{
    juce::MemoryBlock block;
    // Junk goes into the block first, so the exact-byte checks prove that getStateInformation
    // replaces the block's contents rather than appending to them.
    block.append ("garbage that must be replaced", 29);
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

TEST (StateChunk, FreshInstanceWritesExactBytes)
{
    VelmorAudioProcessor p;
    const auto bytes = write (p);
    // 4 magic bytes, 4 length bytes, 135 text bytes and the trailing zero make 144.
    ASSERT_EQ (bytes.size(), 144u);
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    // The length 135 fits in the first byte, so the three higher bytes are zero.
    EXPECT_EQ ((unsigned char) bytes[4], 135);
    EXPECT_EQ (bytes.substr (5, 3), std::string (3, '\0'));
    EXPECT_EQ (bytes.substr (8, 135), freshXml);
    EXPECT_EQ (bytes[143], '\0');
}

// The level's attribute text: fixed-point with 16, 17 or 18 digits after the point for
// values from 0.1, 0.01 and 0.001 up, trailing zeros dropped but one digit always kept.
std::string expectedLevelText (double v)
{
    if (v == 0.0)
        return "0.0";
    if (v == 1.0)
        return "1.0";

    // 0.7f as a double is 0.699999988079071044921875; 16 digits give "0.6999999880790710", which
    // is trimmed to "0.699999988079071".
    const int digits = v >= 0.1 ? 16 : (v >= 0.01 ? 17 : 18);
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", digits, v);
    std::string s (text);
    // Trailing zeros are dropped but the digit after the point stays, so 0.5 prints as "0.5", not
    // "0.".
    while (s.back() == '0' && s[s.size() - 2] != '.')
        s.pop_back();
    return s;
}

TEST (StateChunk, LevelDecimalTextRule)
{
    EXPECT_EQ (expectedLevelText ((double) 0.7f), "0.699999988079071");
    EXPECT_EQ (expectedLevelText ((double) 0.05f), "0.05000000074505806");
    EXPECT_EQ (expectedLevelText ((double) 0.001f), "0.001000000047497451");
    EXPECT_EQ (expectedLevelText ((double) 0.5f), "0.5");

    // Every value the level can hold, as the host sets it.
    for (int step = 0; step <= 1000; ++step)
    {
        VelmorAudioProcessor p;
        // Each step passes through the parameter's snapping, so the expected text comes from the
        // value read back and not from step/1000.
        p.dbMain->setValueNotifyingHost ((float) step / 1000.0f);
        const auto bytes = write (p);
        const auto expected = "dbMain=\"" + expectedLevelText ((double) p.dbMain->get()) + "\"";
        ASSERT_NE (bytes.find (expected), std::string::npos) << step << " wrote " << bytes.substr (8);
        // Bytes 4 and 5 hold the text length, which is the chunk size less the 8-byte header and
        // the trailing zero; the higher bytes are not read here because these texts are shorter
        // than 65536 bytes.
        ASSERT_EQ ((size_t) (unsigned char) bytes[4] + ((size_t) (unsigned char) bytes[5] << 8), bytes.size() - 9);
    }
}

TEST (StateChunk, WritesCurrentSettings)
{
    VelmorAudioProcessor p;
    p.dbMain->setValueNotifyingHost (0.5f);
    p.dbTurbo->setValueNotifyingHost (1.0f);
    p.isDecibel = true;
    EXPECT_NE (write (p).find ("<MYPLUGINSETTINGS dbEnable=\"1\" dbMain=\"0.5\" dbTurbo=\"1\" dbSafe=\"0\" dbMonitor=\"0\" isDecibel=\"1\"/>"),
               std::string::npos);
}

TEST (StateChunk, RoundTrip)
{
    VelmorAudioProcessor source;
    makeDistinctive (source);
    const auto bytes = write (source);

    VelmorAudioProcessor target;
    target.setStateInformation (bytes.data(), (int) bytes.size());
    EXPECT_EQ (snapshot (target), snapshot (source));
    // Loading the chunk and saving again reproduces the source's bytes exactly.
    EXPECT_EQ (write (target), bytes);

    VelmorAudioProcessor fresh;
    const auto freshBytes = write (fresh);
    // A fresh chunk overwrites every distinctive value, isDecibel included.
    target.setStateInformation (freshBytes.data(), (int) freshBytes.size());
    EXPECT_EQ (snapshot (target), snapshot (fresh));
}

TEST (StateChunk, RefusedChunksChangeNothing)
{
    const auto good = chunk (freshXml);

    auto wrongMagic = good;
    wrongMagic[2] = '3';
    auto zeroLength = chunkWithLength (freshXml, 0);
    auto negativeLength = chunkWithLength (freshXml, -5);
    // The header alone: magic and length, with no text at all.
    const std::vector<char> exactlyEight (good.begin(), good.begin() + 8);

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
    };

    // Each chunk is refused as a whole, so a text that also holds a valid dbMain sets nothing when
    // another part of it is malformed.
    const Case cases[] = {
        { "empty", {} },
        { "exactly 8 bytes", exactlyEight },
        { "wrong magic", wrongMagic },
        { "zero length", zeroLength },
        { "negative length", negativeLength },
        { "not xml", chunk ("this is not xml at all") },
        { "wrong root", chunk (element ("dbMain=\"1\"", "OTHERSETTINGS")) },
        { "text cut by a zero byte", chunk (std::string ("<MYPLUGIN\0SETTINGS dbMain=\"1\"/>", 31)) },
        { "length shorter than the element", chunkWithLength (element ("dbMain=\"1\""), 20) },
        { "malformed UTF-8", chunk (element ("dbMain=\"1\" isDecibel=\"y\xdd\xc1\xc3\"")) },
        { "truncated UTF-8 sequence at the end", chunk (element ("dbMain=\"1\"") + "\xf0") },
        // Overlong forms of '1' and '<', an encoded surrogate and a code point past U+10FFFF.
        { "overlong two-byte '1'", chunk (element ("dbMain=\"\xc0\xb1\"")) },
        { "overlong three-byte '1'", chunk (element ("dbMain=\"1\" isDecibel=\"\xe0\x80\xb1\"")) },
        { "overlong four-byte '<'", chunk (element ("dbMain=\"1\" x=\"\xf0\x80\x80\xbc\"")) },
        { "encoded surrogate", chunk (element ("dbMain=\"1\" x=\"\xed\xa0\x80\"")) },
        { "UTF-8 past U+10FFFF", chunk (element ("dbMain=\"1\" x=\"\xf4\x90\x80\x80\"")) },
        { "character reference past U+10FFFF", chunk (element ("dbMain=\"1\" x=\"&#x110000;\"")) },
        { "decimal reference past U+10FFFF", chunk (element ("dbMain=\"1\" x=\"&#1114112;\"")) },
        { "reference to a high surrogate", chunk (element ("dbMain=\"1\" x=\"&#xD800;\"")) },
        { "reference to a low surrogate", chunk (element ("dbMain=\"1\" x=\"&#57343;\"")) },
        { "reference overflowing 32 bits", chunk (element ("dbMain=\"1\" x=\"&#x100000041;\"")) },
    };

    for (const auto& c : cases)
    {
        VelmorAudioProcessor p;
        makeDistinctive (p);
        const auto before = snapshot (p);
        p.setStateInformation (c.bytes.data(), (int) c.bytes.size());
        EXPECT_TRUE (snapshot (p) == before) << c.name;
    }

    VelmorAudioProcessor p;
    makeDistinctive (p);
    const auto before = snapshot (p);
    // A null pointer is refused even with a nonzero size.
    p.setStateInformation (nullptr, 100);
    EXPECT_TRUE (snapshot (p) == before);
}

TEST (StateChunk, AcceptedChunks)
{
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        Snapshot expected; // from the distinctive state: enable 0, level 0.3, turbo 1, safe 0, monitor 1, dB on
    };

    const auto nan = element ("dbEnable=\"nan\" dbMain=\"nan\" dbTurbo=\"inf\" dbSafe=\"-inf\" dbMonitor=\"1\" isDecibel=\"1\"");
    const auto full = element ("dbEnable=\"1\" dbMain=\"0.5\" dbTurbo=\"0\" dbSafe=\"1\" dbMonitor=\"0\" isDecibel=\"1\"");

    // Attributes left out keep their value, except isDecibel, which becomes false when absent
    // ("only level"). Parameters are read as numbers, so "yes" and "on" give 0 and switches turn
    // on from 0.5, while isDecibel is true for text such as "yes" or "  true". The root name is
    // matched regardless of case and attribute names with case. Child elements are ignored, and a
    // length past the end of the data reads what there is.
    const Case cases[] = {
        { "fresh", chunk (freshXml), { 1, 0, 0, 0, 0, false } },
        { "lower-case root", chunk (element ("dbMain=\"0.5\"", "myPluginSettings")), { 0, 0.5f, 1, 0, 1, false } },
        { "only level", chunk (element ("dbMain=\"0.25\"")), { 0, 0.25f, 1, 0, 1, false } },
        { "level above range", chunk (element ("dbMain=\"2\"")), { 0, 1, 1, 0, 1, false } },
        { "negative level", chunk (element ("dbMain=\"-1\"")), { 0, 0, 1, 0, 1, false } },
        { "level snaps", chunk (element ("dbMain=\"0.4567\"")), { 0, 0.457f, 1, 0, 1, false } },
        { "non-numeric attributes", chunk (element ("dbEnable=\"yes\" dbMain=\"loud\" dbTurbo=\"on\"")), { 0, 0, 0, 0, 1, false } },
        { "switch 0.7 is on", chunk (element ("dbSafe=\"0.7\"")), { 0, 0.3f, 1, 1, 1, false } },
        { "switch 0.49 is off", chunk (element ("dbTurbo=\"0.49\"")), { 0, 0.3f, 0, 0, 1, false } },
        { "isDecibel yes", chunk (element ("isDecibel=\"yes\"")), { 0, 0.3f, 1, 0, 1, true } },
        { "isDecibel spaces then t", chunk (element ("isDecibel=\"  true\"")), { 0, 0.3f, 1, 0, 1, true } },
        { "isDecibel 0", chunk (element ("isDecibel=\"0\"")), { 0, 0.3f, 1, 0, 1, false } },
        { "non-finite numbers", chunk (nan), { 0, 0, 1, 0, 1, true } },
        { "length larger than data", chunkWithLength (full, 100000), { 1, 0.5f, 0, 1, 0, true } },
        { "extra attributes and children",
          chunk ("<MYPLUGINSETTINGS dbMain=\"0.5\" extra=\"9\"><child dbMain=\"1\"/>text</MYPLUGINSETTINGS>"),
          { 0, 0.5f, 1, 0, 1, false } },
        { "case-sensitive attribute names", chunk (element ("DBMAIN=\"1\"")), { 0, 0.3f, 1, 0, 1, false } },
    };

    for (const auto& c : cases)
    {
        VelmorAudioProcessor p;
        makeDistinctive (p);
        p.setStateInformation (c.bytes.data(), (int) c.bytes.size());
        const auto s = snapshot (p);
        EXPECT_TRUE (std::isfinite (s.level) && std::isfinite (s.enable) && std::isfinite (s.turbo)
                     && std::isfinite (s.safe) && std::isfinite (s.monitor)) << c.name;
        EXPECT_TRUE (s == c.expected) << c.name << ": enable " << s.enable << " level " << s.level << " turbo " << s.turbo
                                      << " safe " << s.safe << " monitor " << s.monitor << " dB " << s.isDecibel;
    }
}

// A well-formed chunk padded with an ignored attribute to exactly `size` bytes.
std::vector<char> paddedChunk (size_t size)
{
    // The chunk with an empty pad is the smallest; each 'x' added to pad adds one byte, so padding
    // is exactly the number of bytes still needed, and size must be at least bare.size().
    const auto bare = chunk (element ("dbMain=\"1\" pad=\"\""));
    const auto padding = size - bare.size();
    return chunk (element ("dbMain=\"1\" pad=\"" + std::string (padding, 'x') + "\""));
}

TEST (StateChunk, SizeBound)
{
    // The bound is inclusive and covers the whole block handed in, header and trailing byte
    // included.
    const auto limit = (size_t) VelmorAudioProcessor::maximumStateBytes;

    // At the bound a valid chunk is read; one byte more and it is refused unread.
    {
        VelmorAudioProcessor p;
        const auto c = paddedChunk (limit);
        ASSERT_EQ (c.size(), limit);
        p.setStateInformation (c.data(), (int) c.size());
        EXPECT_FLOAT_EQ (p.dbMain->get(), 1.0f);
    }
    {
        VelmorAudioProcessor p;
        makeDistinctive (p);
        const auto before = snapshot (p);
        const auto c = paddedChunk (limit + 1);
        p.setStateInformation (c.data(), (int) c.size());
        EXPECT_TRUE (snapshot (p) == before);
    }

    // Many megabytes of attributes: refused at once, the processor unchanged.
    std::string attributes = "dbMain=\"1\"";
    // About 8 MiB of empty attributes must be refused by size alone.
    while (attributes.size() < 8 * 1024 * 1024)
        attributes += " a=\"\"";
    const auto huge = chunk (element (attributes));
    VelmorAudioProcessor p;
    makeDistinctive (p);
    const auto before = snapshot (p);
    p.setStateInformation (huge.data(), (int) huge.size());
    EXPECT_TRUE (snapshot (p) == before);

    // A short length field does not make an oversized block acceptable.
    auto trailing = chunk (element ("dbMain=\"1\""));
    // The length field still covers only the element, but the block as a whole is one byte over
    // the limit.
    trailing.resize (limit + 1, 'x');
    p.setStateInformation (trailing.data(), (int) trailing.size());
    EXPECT_TRUE (snapshot (p) == before);
}

// Whatever value a host gives a switch, what it reads back is what a saved state restores.
TEST (StateChunk, SwitchesHoldWhatTheStateRestores)
{
    for (int i = 0; i <= 100; ++i)
    {
        const float sent = (float) i / 100.0f;
        // Each hundredth from 0 to 1, plus the float just below 0.5, which must still store 0.
        for (const float value : { sent, std::nextafter (0.5f, 0.0f) })
        {
            VelmorAudioProcessor p;
            p.dbEnable->setValueNotifyingHost (value);
            p.dbSafe->setValueNotifyingHost (value);
            const float readBack = stored (*p.dbEnable);
            // Switches store only 0 or 1, on from 0.5 up.
            ASSERT_EQ (readBack, value >= 0.5f ? 1.0f : 0.0f) << value;
            ASSERT_EQ (stored (*p.dbSafe), readBack) << value;
            const auto saved = write (p);

            // dbEnable is flipped to the opposite value, so the load has to change it back.
            p.dbEnable->setValueNotifyingHost (1.0f - readBack);
            p.dbSafe->setValueNotifyingHost (0.345f);
            p.setStateInformation (saved.data(), (int) saved.size());
            EXPECT_EQ (stored (*p.dbEnable), readBack) << value;
            EXPECT_EQ (stored (*p.dbSafe), readBack) << value;
        }
    }
}

TEST (StateChunk, ListenersInformedEvenWhenUnchanged)
{
    VelmorAudioProcessor p;
    CountingListener listener;
    for (auto* param : p.getParameters())
        param->addListener (&listener);

    const auto c = chunk (freshXml); // the same values the fresh instance already holds
    p.setStateInformation (c.data(), (int) c.size());
    // Loading informs the listener once per parameter, five times in all, even when no value
    // differs.
    EXPECT_EQ (listener.changes, 5);

    listener.changes = 0;
    const auto onlyLevel = chunk (element ("dbMain=\"0\""));
    p.setStateInformation (onlyLevel.data(), (int) onlyLevel.size());
    // Parameters absent from the chunk are announced too.
    EXPECT_EQ (listener.changes, 5);

    for (auto* param : p.getParameters())
        param->removeListener (&listener);
}
