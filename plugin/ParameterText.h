#pragma once

#include <string>

#include <juce_core/juce_core.h>

// Value <-> text rules the host uses for Velmor's parameters.
namespace ParameterText
{
    // The level: two decimal places, cut to maximumLength when that is positive.
    juce::String levelToText (float value, int maximumLength);

    // The level: a decimal number (non-numbers read as 0, "inf" as infinity), clamped to
    // 0..1 and snapped to steps of 0.001. "nan" reads as 0 so it never reaches the parameter.
    float levelFromText (const juce::String& text);

    // The switches: "On" at 0.5 and above, "Off" below.
    juce::String switchToText (bool isOn);

    // The switches: on/yes/true and off/no/false in any case, otherwise the leading integer.
    bool switchFromText (const juce::String& text);

    // A decimal number as the state reader and the level text read it: leading white space
    // skipped, non-numbers 0, "inf" infinity. UTF-8 text.
    double readNumber (const std::string& text);
}
