/*
 * Checks the processor's five parameters as a host sees them: their order, ids, names and ranges,
 * and the conversion of values to text and of text to values. Host-facing calls go through a
 * base-class reference from host(), so they reach the overrides by virtual dispatch. findParameter
 * looks up a ranged parameter by id for the table-driven cases. ParameterText::readNumber, whose
 * number rules the text-to-value cases rest on, is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
struct TextToValueCase
{
    const char* parameterId;
    const char* text;
    float expected;
};

// Host-facing calls go through the base class, as the wrapper makes them.
juce::AudioProcessorParameter& host (juce::AudioProcessorParameter& p)
{
    return p;
}

juce::RangedAudioParameter* findParameter (VelmorAudioProcessor& p, const juce::String& id)
{
    // A linear scan that skips any parameter that is not a RangedAudioParameter; nullptr means no
    // id matched.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;

    return nullptr;
}
} // namespace

TEST (Parameters, FreshInstanceDefaults)
{
    VelmorAudioProcessor p;
    // Enable starts on and every other setting starts off, with the level at zero.
    EXPECT_TRUE (p.dbEnable->get());
    EXPECT_EQ (p.dbMain->get(), 0.0f);
    EXPECT_FALSE (p.dbTurbo->get());
    EXPECT_FALSE (p.dbSafe->get());
    EXPECT_FALSE (p.dbMonitor->get());
    EXPECT_FALSE (p.isDecibel);
}

TEST (Parameters, ListOrderNamesAndRanges)
{
    VelmorAudioProcessor p;
    const auto& params = p.getParameters();
    // Order is part of the contract, since ids[i] and names[i] are matched against position i.
    ASSERT_EQ (params.size(), 5);

    const char* ids[] = { "dbEnable", "dbMain", "dbTurbo", "dbSafe", "dbMonitor" };
    const char* names[] = { "Enable", "Level", "Turbo", "Safe", "Monitor" };

    for (int i = 0; i < 5; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), ids[i]);
        // A limit of 100 is longer than any of these names, so nothing is cut.
        EXPECT_EQ (ranged->getName (100), names[i]);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (ranged->getVersionHint(), 0);
    }

    EXPECT_EQ (p.dbMain->range.start, 0.0f);
    EXPECT_EQ (p.dbMain->range.end, 1.0f);
    // A step of 0.001 over 0 to 1 gives 1001 values, the grid that the snapping cases below land
    // on.
    EXPECT_EQ (p.dbMain->range.interval, 0.001f);
    EXPECT_EQ (p.dbMain->range.skew, 1.0f);
    EXPECT_FALSE (p.dbMain->range.symmetricSkew);
    EXPECT_FALSE (p.dbMain->isDiscrete());
    EXPECT_TRUE (host (*p.dbTurbo).isBoolean());
}

TEST (Parameters, ValueToText)
{
    VelmorAudioProcessor p;
    // Level text has two decimals: 0.123 gives "0.12", a limit of 3 cuts that to "0.1", and a
    // limit of 0 applies no cut.
    EXPECT_EQ (host (*p.dbMain).getText (0.5f, 128), "0.50");
    EXPECT_EQ (host (*p.dbMain).getText (1.0f, 128), "1.00");
    EXPECT_EQ (host (*p.dbMain).getText (0.123f, 128), "0.12");
    EXPECT_EQ (host (*p.dbMain).getText (0.123f, 3), "0.1");
    EXPECT_EQ (host (*p.dbMain).getText (0.0f, 0), "0.00");

    EXPECT_EQ (host (*p.dbTurbo).getText (1.0f, 128), "On");
    EXPECT_EQ (host (*p.dbTurbo).getText (0.5f, 1), "On"); // the length limit does not cut switch texts
    // Switch text turns on at 0.5, so 0.5 gives "On" and 0.49 gives "Off".
    EXPECT_EQ (host (*p.dbTurbo).getText (0.49f, 128), "Off");
}

TEST (Parameters, TextToValue)
{
    // Level text is read as a number, clamped to 0..1 and snapped to steps of 0.001, so "0.4567"
    // gives 0.457, "2" gives 1, and unreadable text or NaN gives 0. Switch text accepts words in
    // any case; 0.9 reads as off while 7 and -2 read as on, unlike the 0.5 threshold of getText.
    const TextToValueCase cases[] = {
        { "dbMain", "0.4567", 0.457f },
        { "dbMain", "2", 1.0f },
        { "dbMain", "-3", 0.0f },
        { "dbMain", "level", 0.0f },
        { "dbMain", "  0.25", 0.25f },
        { "dbMain", "inf", 1.0f },
        { "dbMain", "-inf", 0.0f },
        { "dbMain", "nan", 0.0f },
        { "dbMain", "0.0005", 0.001f }, // half-way snaps up
        { "dbTurbo", "Yes", 1.0f },
        { "dbTurbo", "FALSE", 0.0f },
        { "dbTurbo", "on", 1.0f },
        { "dbTurbo", "Off", 0.0f },
        { "dbTurbo", "7", 1.0f },
        { "dbTurbo", "0.9", 0.0f },
        { "dbTurbo", "-2", 1.0f },
        { "dbTurbo", "maybe", 0.0f },
        { "dbEnable", "true", 1.0f },
    };

    VelmorAudioProcessor p;

    for (const auto& c : cases)
    {
        auto* param = findParameter (p, c.parameterId);
        ASSERT_NE (param, nullptr);
        const auto value = host (*param).getValueForText (c.text);
        // No text, not even "inf" or "nan", may give the host a non-finite value.
        EXPECT_TRUE (std::isfinite (value)) << c.parameterId << " '" << c.text << "'";
        EXPECT_FLOAT_EQ (value, c.expected) << c.parameterId << " '" << c.text << "'";
    }
}

TEST (Parameters, LevelSnapsWhenSet)
{
    VelmorAudioProcessor p;
    // Setting the value snaps it too, so 0.4567 is stored as 0.457.
    p.dbMain->setValueNotifyingHost (0.4567f);
    EXPECT_FLOAT_EQ (p.dbMain->get(), 0.457f);

    // NaN from text reaches the parameter as 0.
    p.dbMain->setValueNotifyingHost (host (*p.dbMain).getValueForText ("nan"));
    EXPECT_EQ (p.dbMain->get(), 0.0f);
}

TEST (Parameters, NumberReading)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        double expected;
    };

    // Leading spaces and a sign are skipped, an incomplete exponent or trailing junk ends the
    // number ("1e" gives 1 and "12abc" gives 12), and text with no leading digits gives 0.
    // Overflow gives infinity and underflow gives 0, even when the exponent itself exceeds 32
    // bits. The last case is the text the state chunk writes for 0.7f, and EXPECT_EQ requires it
    // to read back as exactly the same double.
    const Case cases[] = {
        { "0.4567", 0.4567 }, { "  0.25", 0.25 }, { "+0.5", 0.5 }, { ".5", 0.5 }, { "5.", 5.0 },
        { "1e2", 100.0 },     { "2.5E-1", 0.25 }, { "1e", 1.0 },   { "1e+", 1.0 }, { "12abc", 12.0 },
        { "e5", 0.0 },        { "abc", 0.0 },     { "", 0.0 },     { "0x10", 0.0 }, { "-", 0.0 },
        { "inf", inf },       { "-INF", -inf },   { "Infinity", inf }, { "1e400", inf }, { "1e-400", 0.0 },
        { "1e7361170280", inf }, // an exponent that overflows a 32-bit integer
        { "0.699999988079071", 0.699999988079071 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParameterText::readNumber (c.text), c.expected) << "'" << c.text << "'";

    // NaN never equals itself, so these cases are checked with isnan; leading spaces and a sign
    // are accepted before "NaN".
    EXPECT_TRUE (std::isnan (ParameterText::readNumber ("nan")));
    EXPECT_TRUE (std::isnan (ParameterText::readNumber (" -NaN")));
}
