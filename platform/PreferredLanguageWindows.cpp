#include "platform/PreferredLanguage.h"

#include <windows.h>

#include <vector>

juce::String getFirstPreferredLanguage()
{
    ULONG count = 0, length = 0;

    if (! GetUserPreferredUILanguages (MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0)
        return {};

    // A list of names, each ended by a null, the list by a second one; the first is the
    // user's first choice.
    std::vector<wchar_t> names (length, 0);

    if (! GetUserPreferredUILanguages (MUI_LANGUAGE_NAME, &count, names.data(), &length) || count == 0)
        return {};

    return languageTagFromWindowsName (juce::String (names.data()));
}
