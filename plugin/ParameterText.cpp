/*
 * Converts the Level and switch parameters to and from the text a host shows or types. readNumber
 * skips white space, takes a sign, recognises "nan" and "inf", scans the longest well-formed
 * decimal prefix with an optional exponent and converts only that prefix with from_chars. When
 * from_chars reports out of range, overflows decides between a signed infinity and a signed zero.
 * levelFromText builds on readNumber by clamping and snapping its result, and switchFromText tries
 * words before falling back to a leading integer.
 */
#include "plugin/ParameterText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace
{
// For a number from_chars found out of range: whether it is too large (rather than too
// small), from the decimal exponent of its first significant digit.
bool overflows (const char* mantissa, const char* end)
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    // position counts digits across both the integer and the fraction part, so the first
    // significant digit's place is comparable in either part.
    long long position = 0, firstSignificant = 0;
    bool found = false;
    const char* p = mantissa;

    for (; isDigit (*p); ++p, ++position)
        if (! found && *p != '0')
            found = true, firstSignificant = position;

    const long long integerDigits = position;
    if (*p == '.')
        for (++p; isDigit (*p); ++p, ++position)
            if (! found && *p != '0')
                found = true, firstSignificant = position;

    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p < end && isDigit (*p); ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), 1000000000LL);
        if (negativeExponent)
            exponent = -exponent;
    }

    // The decimal exponent of the first significant digit: for "12.5e3", 2 - 1 - 0 + 3 = 4 > 0,
    // too large; for "0.00012e-400" the '1' sits at position 4, so 1 - 1 - 4 - 400 = -404, too
    // small.
    return integerDigits - 1 - firstSignificant + exponent > 0;
}
} // namespace

namespace ParameterText
{
juce::String levelToText (float value, int maximumLength)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f", (double) value);
    juce::String result (text);
    // For 0.5 the text is "0.50"; a maximumLength of 3 cuts it to "0.5".
    return maximumLength > 0 ? result.substring (0, maximumLength) : result;
}

double readNumber (const std::string& text)
{
    // Read by hand rather than with the framework's parser, which overflows a signed int on
    // long exponents (undefined behaviour on text from a host or a saved project).
    const char* p = text.c_str();

    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;

    const char* const numberStart = p;
    // numberStart keeps the sign so from_chars sees a leading '-'; the sign also picks which
    // infinity or zero to return below.
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // Compares case-insensitively and stops at the first mismatch, so a shorter text fails at its
    // terminating null without reading past it; any text starting with these letters, such as
    // "Infinity", matches.
    const auto letters = [p] (const char* word)
    {
        for (int i = 0; i < 3; ++i)
            if (std::tolower ((unsigned char) p[i]) != word[i])
                return false;
        return true;
    };

    if (letters ("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (letters ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const char* end = p;
    bool anyDigit = false;
    for (; isDigit (*end); ++end)
        anyDigit = true;
    if (*end == '.')
        for (++end; isDigit (*end); ++end)
            anyDigit = true;
    // A lone sign or point, or text like "abc", has no digits and reads as 0.
    if (! anyDigit)
        return 0.0;

    if (*end == 'e' || *end == 'E')
    {
        const char* exponent = end + 1;
        if (*exponent == '-' || *exponent == '+')
            ++exponent;
        // The exponent joins the prefix only when a digit follows, so "1e" reads as 1 and "2e+" as
        // 2.
        if (isDigit (*exponent))
        {
            while (isDigit (*exponent))
                ++exponent;
            end = exponent;
        }
    }

    // Only the checked prefix is converted, and without any locale: from_chars reads the C
    // format whatever the host has set, on every platform.
    double value = 0.0;
    // from_chars does not accept a leading '+', so it is skipped here.
    const char* const digits = (*numberStart == '+') ? numberStart + 1 : numberStart;
    const auto [stop, error] = std::from_chars (digits, end, value, std::chars_format::general);

    // On out of range from_chars leaves value untouched, so the result is chosen from the text
    // itself.
    if (error == std::errc::result_out_of_range)
        return overflows (p, end) ? (negative ? -std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::infinity())
                                  : (negative ? -0.0 : 0.0);

    // Text after the checked prefix is ignored, so "0.5 dB" reads as 0.5.
    return error == std::errc() && stop == end ? value : 0.0;
}

float levelFromText (const juce::String& text)
{
    auto number = readNumber (text.toStdString());

    if (std::isnan (number))
        number = 0.0;

    // Infinities clamp to the ends: "2" and "inf" give 1, "-inf" gives 0.
    const auto clamped = juce::jlimit (0.0f, 1.0f, (float) number);
    // Rounds to the nearest step: "0.12345" gives 0.123.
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

    // strtol skips leading white space and reads a leading integer: "2" is on, while "0.9" and
    // "abc" read as 0 and are off.
    return std::strtol (lower.toRawUTF8(), nullptr, 10) != 0;
}
} // namespace ParameterText
