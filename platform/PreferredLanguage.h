#pragma once

#include <juce_core/juce_core.h>

// The user's first preferred language as a tag such as "ja-JP" or "zh-Hant-TW", built from
// the locale variables in gettext's order. Empty when none is set or the locale is C/POSIX.
juce::String languageTagFromLocale (const juce::String& languageVar,
                                    const juce::String& lcAllVar,
                                    const juce::String& lcMessagesVar,
                                    const juce::String& langVar);

// The user's first preferred language. Linux: as above, reading LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG from the environment. Windows: the first of the user's preferred UI languages
// ("ja-JP", "zh-TW"), with the script added for Chinese as the locale rule does.
juce::String getFirstPreferredLanguage();

// A Windows language name ("ja-JP", "zh-TW", "zh-Hant-HK") as the tag the locale rule would
// give: Chinese gets its script from the region when the name has none.
juce::String languageTagFromWindowsName (const juce::String& windowsName);

// The default sans-serif typeface name a language asks for: "PingFang SC" for Chinese,
// "Arial Unicode MS" for Japanese, empty (leave the default alone) otherwise.
juce::String sansSerifTypefaceNameFor (const juce::String& languageTag);

// Gives the desktop's default look-and-feel the typeface name of the user's language.
// Where that family is not installed, an installed family covering the language's script
// is drawn in its place, so the dialogs' texts come out as glyphs.
void applyLanguageTypeface();
