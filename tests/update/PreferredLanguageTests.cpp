/*
 * Table-driven checks of the language-tag helpers. They cover locale variables to a tag, a tag to
 * a typeface name, a tag to a fontconfig language, and Windows language names to a tag. The last
 * test also feeds each Windows-derived tag through fontconfigLanguageFor, so that both sources end
 * up with the same script.
 */
#include <gtest/gtest.h>

#include "platform/InstalledScriptTypeface.h"
#include "platform/PreferredLanguage.h"

namespace
{
// The four strings are passed as LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in that order; an empty
// field passes an empty string for that variable.
struct LocaleCase
{
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* tag;
};

// The underscore becomes a hyphen, and encodings and unknown modifiers are dropped: "fr_FR@euro"
// gives "fr-FR".
const LocaleCase localeCases[] = {
    // one variable, common shapes
    { "", "", "", "ja_JP.UTF-8", "ja-JP" },
    { "", "", "", "en", "en" },
    { "", "", "", "en_GB.UTF-8", "en-GB" },
    { "", "", "", "fr_FR@euro", "fr-FR" },
    { "", "", "", "de_DE.ISO-8859-1", "de-DE" },
    // Chinese gets its script from the region
    { "", "", "", "zh_TW.UTF-8", "zh-Hant-TW" },
    { "", "", "", "zh_HK.UTF-8", "zh-Hant-HK" },
    { "", "", "", "zh_MO", "zh-Hant-MO" },
    { "", "", "", "zh_CN.UTF-8", "zh-Hans-CN" },
    { "", "", "", "zh_SG.GB2312", "zh-Hans-SG" },
    { "", "", "", "zh", "zh" },
    // modifiers naming a script or a variant
    { "", "", "", "sr_RS@latin", "sr-Latn-RS" },
    { "", "", "", "sr_RS.UTF-8@latin", "sr-Latn-RS" },
    { "", "", "", "uz_UZ@cyrillic", "uz-Cyrl-UZ" },
    { "", "", "", "ca_ES.UTF-8@valencia", "ca-ES-valencia" },
    // gettext's order: LANGUAGE (first entry), LC_ALL, LC_MESSAGES, LANG
    { "ja_JP:en_US", "de_DE.UTF-8", "fr_FR", "en_US.UTF-8", "ja-JP" },
    { ":ja", "", "", "en_US.UTF-8", "ja" },
    { "", "de_DE.UTF-8", "fr_FR", "en_US.UTF-8", "de-DE" },
    { "", "", "fr_FR.UTF-8", "en_US.UTF-8", "fr-FR" },
    // C and POSIX mean no language, even when a later variable names one
    { "", "C", "", "ja_JP.UTF-8", "" },
    { "", "", "POSIX", "ja_JP.UTF-8", "" },
    { "", "", "", "C.UTF-8", "" },
    { "", "", "", "", "" },
    { "", "", "", "  ", "" },
};
} // namespace

TEST (PreferredLanguage, LocaleVariablesBecomeATag)
{
    // Each failure prints all four variables, so the failing row can be found.
    for (const auto& c : localeCases)
        EXPECT_EQ (languageTagFromLocale (c.language, c.lcAll, c.lcMessages, c.lang), juce::String (c.tag))
            << "LANGUAGE=" << c.language << " LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages
            << " LANG=" << c.lang;
}

TEST (PreferredLanguage, TypefaceNamePerLanguage)
{
    // Traditional and simplified Chinese get the same family name here; an empty name means the
    // language has no typeface of its own.
    const struct { const char* tag; const char* name; } cases[] = {
        { "zh-Hant-TW", "PingFang SC" }, { "zh-Hans-CN", "PingFang SC" }, { "zh", "PingFang SC" },
        { "ja-JP", "Arial Unicode MS" }, { "ja", "Arial Unicode MS" },
        { "en-US", "" }, { "ko-KR", "" }, { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sansSerifTypefaceNameFor (c.tag), juce::String (c.name)) << c.tag;
}

TEST (PreferredLanguage, FontconfigLanguagePerTag)
{
    // Hong Kong and Macau share "zh-hk", and a bare "zh" is treated as simplified.
    const struct { const char* tag; const char* fc; } cases[] = {
        { "ja-JP", "ja" }, { "zh-Hant-TW", "zh-tw" }, { "zh-Hant-HK", "zh-hk" }, { "zh-Hant-MO", "zh-hk" },
        { "zh-Hans-CN", "zh-cn" }, { "zh", "zh-cn" }, { "en-US", "" }, { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fontconfigLanguageFor (c.tag), juce::String (c.fc)) << c.tag;
}

TEST (PreferredLanguage, WindowsLanguageNamesBecomeTheSameTags)
{
    // What GetUserPreferredUILanguages gives, and the tag the locale rule gives for the same choice.
    const struct { const char* name; const char* tag; } cases[] = {
        { "ja-JP", "ja-JP" },           { "en-US", "en-US" },           { "zh-TW", "zh-Hant-TW" },
        { "zh-HK", "zh-Hant-HK" },      { "zh-MO", "zh-Hant-MO" },      { "zh-CN", "zh-Hans-CN" },
        { "zh-SG", "zh-Hans-SG" },      { "zh-Hant-TW", "zh-Hant-TW" }, { "zh-Hans-HK", "zh-Hans-HK" },
        { "sr-Latn-RS", "sr-Latn-RS" }, { "zh", "zh" },                 { "", "" },
    };

    for (const auto& c : cases)
    {
        // Explicit scripts are kept as given: "zh-Hans-HK" stays simplified even though "zh-HK"
        // alone becomes traditional.
        EXPECT_EQ (languageTagFromWindowsName (c.name), juce::String (c.tag)) << c.name;
        // The typeface layer then picks the same script as on Linux.
        EXPECT_EQ (fontconfigLanguageFor (languageTagFromWindowsName (c.name)), fontconfigLanguageFor (c.tag)) << c.name;
    }
}
