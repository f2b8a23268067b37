#include "platform/InstalledScriptTypeface.h"

#include <windows.h>

namespace
{

// A character every face of the script must have; a face lacking it would draw boxes.
wchar_t probeCharacterFor (const juce::String& fcLanguage)
{
    return fcLanguage == "ja" ? (wchar_t) 0x3042   // HIRAGANA LETTER A
                              : (wchar_t) 0x4E2D;  // CJK ideograph "middle"
}

BYTE characterSetFor (const juce::String& fcLanguage)
{
    if (fcLanguage == "ja")
        return SHIFTJIS_CHARSET;

    return fcLanguage == "zh-cn" ? GB2312_CHARSET : CHINESEBIG5_CHARSET;
}

// The faces Windows itself draws its interface with for the script, best first; used when
// installed, ahead of whatever else the system lists.
juce::StringArray preferredFamiliesFor (const juce::String& fcLanguage)
{
    if (fcLanguage == "ja")
        return { "Yu Gothic UI", "Meiryo UI", "Meiryo", "MS UI Gothic", "MS Gothic" };

    if (fcLanguage == "zh-cn")
        return { "Microsoft YaHei UI", "Microsoft YaHei", "SimSun" };

    return { "Microsoft JhengHei UI", "Microsoft JhengHei", "MingLiU" };
}

int CALLBACK collectFamily (const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM families)
{
    // Outline faces only (TrueType or PostScript-flavoured OpenType such as Noto CJK), and not
    // the vertical-writing twins ("@MS Gothic").
    if ((type & RASTER_FONTTYPE) == 0 && font->lfFaceName[0] != L'@')
        reinterpret_cast<juce::StringArray*> (families)->addIfNotAlreadyThere (juce::String (font->lfFaceName));

    return 1;
}

// Pan-CJK families come in one variant per region ("Noto Sans CJK JP", "... SC"); the
// region's own draws its Han characters the way its readers expect.
juce::String regionSuffixFor (const juce::String& fcLanguage)
{
    if (fcLanguage == "ja")
        return " JP";

    if (fcLanguage == "zh-cn")
        return " SC";

    return fcLanguage == "zh-hk" ? " HK" : " TC";
}

// The families the system lists for the character set.
juce::StringArray familiesFor (HDC dc, BYTE characterSet)
{
    LOGFONTW query {};
    query.lfCharSet = characterSet;
    juce::StringArray families;
    EnumFontFamiliesExW (dc, &query, collectFamily, reinterpret_cast<LPARAM> (&families), 0);
    return families;
}

// The character set alone does not promise the letters: ask the face itself.
bool familyHasCharacter (HDC dc, const juce::String& family, wchar_t character)
{
    LOGFONTW wanted {};
    wanted.lfHeight = -32;
    wanted.lfCharSet = DEFAULT_CHARSET;
    family.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (wanted.lfFaceName), sizeof (wanted.lfFaceName));

    auto* font = CreateFontIndirectW (&wanted);
    if (font == nullptr)
        return false;

    auto* previous = SelectObject (dc, font);
    WORD glyph = 0xffff;
    const bool found = GetGlyphIndicesW (dc, &character, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR
                       && glyph != 0xffff;
    SelectObject (dc, previous);
    DeleteObject (font);
    return found;
}

} // namespace

juce::Typeface::Ptr createInstalledTypefaceForLanguage (const juce::String& languageTag)
{
    const auto fcLanguage = fontconfigLanguageFor (languageTag);

    if (fcLanguage.isEmpty())
        return nullptr;

    auto* dc = CreateCompatibleDC (nullptr);
    if (dc == nullptr)
        return nullptr;

    const auto installed = familiesFor (dc, characterSetFor (fcLanguage));
    juce::StringArray candidates;

    for (const auto& family : preferredFamiliesFor (fcLanguage))
        if (installed.contains (family, true))
            candidates.add (family);

    for (const auto& family : installed)
        if (family.endsWith (regionSuffixFor (fcLanguage)))
            candidates.add (family);

    candidates.addArray (installed);
    candidates.removeDuplicates (true);

    juce::String chosen;
    for (const auto& family : candidates)
    {
        if (familyHasCharacter (dc, family, probeCharacterFor (fcLanguage)))
        {
            chosen = family;
            break;
        }
    }

    DeleteDC (dc);

    if (chosen.isEmpty())
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (juce::Font (chosen, 12.0f, juce::Font::plain));
}
