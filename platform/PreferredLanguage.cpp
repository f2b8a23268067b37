#include "platform/PreferredLanguage.h"

#include "platform/InstalledScriptTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

// glibc locale modifiers that name a script, as ISO 15924 codes.
juce::String scriptForModifier (const juce::String& modifier)
{
    static const char* const table[][2] = { { "latin", "Latn" },      { "cyrillic", "Cyrl" },
                                            { "devanagari", "Deva" }, { "arabic", "Arab" },
                                            { "iqtelif", "Latn" } };

    for (auto& row : table)
        if (modifier.equalsIgnoreCase (row[0]))
            return row[1];

    return {};
}

bool isAlphabetic (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// "ll[_CC][.encoding][@modifier]" -> "ll[-Script][-CC]"; empty for C, POSIX or nonsense.
juce::String tagFromLocaleName (const juce::String& name)
{
    auto rest = name.trim();
    const auto modifier = rest.fromFirstOccurrenceOf ("@", false, false);
    rest = rest.upToFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (".", false, false);

    if (rest == "C" || rest == "POSIX")
        return {};

    const auto language = rest.upToFirstOccurrenceOf ("_", false, false).toLowerCase();
    const auto region = rest.fromFirstOccurrenceOf ("_", false, false).toUpperCase();

    if (! isAlphabetic (language) || language.length() > 8)
        return {};

    auto script = scriptForModifier (modifier);

    if (language == "zh" && script.isEmpty())
    {
        if (region == "TW" || region == "HK" || region == "MO")
            script = "Hant";
        else if (region == "CN" || region == "SG")
            script = "Hans";
    }

    auto tag = language;

    if (script.isNotEmpty())
        tag << "-" << script;

    if (region.isNotEmpty())
        tag << "-" << region;

    // A modifier that is no script and no currency marker is a variant (ca_ES@valencia).
    if (script.isEmpty() && isAlphabetic (modifier) && modifier.length() >= 5 && ! modifier.equalsIgnoreCase ("euro"))
        tag << "-" << modifier.toLowerCase();

    return tag;
}

} // namespace

juce::String languageTagFromLocale (const juce::String& languageVar,
                                    const juce::String& lcAllVar,
                                    const juce::String& lcMessagesVar,
                                    const juce::String& langVar)
{
    juce::String firstOfLanguage;

    for (auto& entry : juce::StringArray::fromTokens (languageVar, ":", ""))
    {
        if (entry.trim().isNotEmpty())
        {
            firstOfLanguage = entry.trim();
            break;
        }
    }

    // The first variable that is set decides, as gettext reads them.
    const juce::String* const inOrder[] = { &firstOfLanguage, &lcAllVar, &lcMessagesVar, &langVar };

    for (auto* value : inOrder)
        if (value->trim().isNotEmpty())
            return tagFromLocaleName (*value);

    return {};
}

juce::String fontconfigLanguageFor (const juce::String& languageTag)
{
    if (languageTag.startsWith ("ja"))
        return "ja";

    if (! languageTag.startsWith ("zh"))
        return {};

    if (languageTag.contains ("-HK") || languageTag.contains ("-MO"))
        return "zh-hk";

    if (languageTag.contains ("-Hant") || languageTag.contains ("-TW"))
        return "zh-tw";

    return "zh-cn";
}

juce::String languageTagFromWindowsName (const juce::String& windowsName)
{
    const auto name = windowsName.trim();
    const auto parts = juce::StringArray::fromTokens (name, "-", "");

    // Chinese without a script: the region decides, as for a locale name.
    if (parts.size() == 2 && parts[0].equalsIgnoreCase ("zh") && parts[1].length() == 2)
        return tagFromLocaleName ("zh_" + parts[1]);

    return name;
}

juce::String sansSerifTypefaceNameFor (const juce::String& languageTag)
{
    if (languageTag.startsWith ("zh"))
        return "PingFang SC";

    if (languageTag.startsWith ("ja"))
        return "Arial Unicode MS";

    return {};
}

void applyLanguageTypeface()
{
    const auto language = getFirstPreferredLanguage();
    const auto name = sansSerifTypefaceNameFor (language);

    if (name.isEmpty())
        return;

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    // Setting the same name again keeps whatever typeface was drawn for it last time.
    lookAndFeel.setDefaultSansSerifTypefaceName (name);

    if (juce::Font::findAllTypefaceNames().contains (name))
        return;

    // The named family is a macOS one. Keep the name, but draw the default sans-serif text
    // with an installed face covering the language's script; without it JUCE would find no
    // face for the name and the text would not show at all.

    // A face found for this name at an earlier opening is still in place: reuse it.
    const auto current = lookAndFeel.getTypefaceForFont (juce::Font());

    if (current != nullptr && current->getName().isNotEmpty() && current->getName() != name)
        return;

    auto substitute = createInstalledTypefaceForLanguage (language);

    // No face for the script installed: keep at least the Latin texts visible.
    if (substitute == nullptr)
        substitute = juce::Font::getDefaultTypefaceForFont (juce::Font());

    lookAndFeel.setDefaultSansSerifTypeface (substitute);
}
