/*
 * Reads the four locale variables from the environment and hands them to languageTagFromLocale in
 * gettext's order; an unset variable is passed on as an empty string.
 */
#include "platform/PreferredLanguage.h"

#include <cstdlib>

namespace
{
juce::String environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}
} // namespace

juce::String getFirstPreferredLanguage()
{
    return languageTagFromLocale (environmentValue ("LANGUAGE"),
                                  environmentValue ("LC_ALL"),
                                  environmentValue ("LC_MESSAGES"),
                                  environmentValue ("LANG"));
}
