// Prints what the Windows platform layer finds: the user's first preferred language, and the
// installed typeface chosen for each script the editor substitutes, with whether it really
// draws that script's letters (not the empty-box glyph).
#include "platform/InstalledScriptTypeface.h"
#include "platform/PreferredLanguage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
bool drawsCharacter (juce::Typeface& typeface, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    juce::Path outline;
    return glyphs.size() == 1 && glyphs[0] > 0 && typeface.getOutlineForGlyph (glyphs[0], outline) && ! outline.isEmpty();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::printf ("language: %s\n", getFirstPreferredLanguage().toRawUTF8());

    const struct { const char* tag; juce::juce_wchar letter; } scripts[] = {
        { "ja-JP", 0x3042 }, { "zh-Hans-CN", 0x4E2D }, { "zh-Hant-TW", 0x4E2D },
    };

    for (const auto& s : scripts)
    {
        auto typeface = createInstalledTypefaceForLanguage (s.tag);
        std::printf ("%s: %s, %s\n", s.tag, typeface != nullptr ? typeface->getName().toRawUTF8() : "no typeface",
                     typeface != nullptr && drawsCharacter (*typeface, s.letter) ? "draws its letters" : "no letters");
    }

    return 0;
}
