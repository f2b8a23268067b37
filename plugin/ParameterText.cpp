#include "plugin/ParameterText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ParameterText
{
juce::String levelToText (float value, int maximumLength)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f", (double) value);
    juce::String result (text);
    return maximumLength > 0 ? result.substring (0, maximumLength) : result;
}

double readNumber (const juce::String& text)
{
    return text.getDoubleValue();
}

float levelFromText (const juce::String& text)
{
    auto number = readNumber (text);

    if (std::isnan (number))
        number = 0.0;

    const auto clamped = juce::jlimit (0.0f, 1.0f, (float) number);
    return juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f).snapToLegalValue (clamped);
}

juce::String switchToText (bool isOn)
{
    return isOn ? "On" : "Off";
}

bool switchFromText (const juce::String& text)
{
    const auto lower = text.toLowerCase();

    if (lower == "on" || lower == "yes" || lower == "true")
        return true;

    if (lower == "off" || lower == "no" || lower == "false")
        return false;

    return std::strtol (lower.toRawUTF8(), nullptr, 10) != 0;
}
} // namespace ParameterText
