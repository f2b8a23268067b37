#pragma once

#include <juce_graphics/juce_graphics.h>

// The installed typeface that fontconfig picks for a language's script ("ja-JP" -> a Japanese
// sans-serif face), loaded straight from its font file and collection index. JUCE's own font
// list only scans .ttf/.otf/.pfb/.pcf files, so collections such as Debian's Noto CJK (.ttc)
// are invisible to it by name. Null when no installed face covers the script.
juce::Typeface::Ptr createInstalledTypefaceForLanguage (const juce::String& languageTag);

// fontconfig's language code for a tag: "ja", "zh-cn", "zh-tw", "zh-hk"; empty for scripts
// this layer does not substitute.
juce::String fontconfigLanguageFor (const juce::String& languageTag);
