#pragma once

#include <juce_graphics/juce_graphics.h>

// An installed typeface for a language's script ("ja-JP" -> a Japanese sans-serif face); null
// when no installed face covers the script.
// Linux: the face fontconfig picks, loaded straight from its font file and collection index.
// JUCE's own font list only scans .ttf/.otf/.pfb/.pcf files, so collections such as Debian's
// Noto CJK (.ttc) are invisible to it by name.
// Windows: a family the system lists for the script's character set (the usual UI faces
// first) that has the script's letters, opened by name.
juce::Typeface::Ptr createInstalledTypefaceForLanguage (const juce::String& languageTag);

// fontconfig's language code for a tag: "ja", "zh-cn", "zh-tw", "zh-hk"; empty for scripts
// this layer does not substitute. (Windows picks the character set by the same code.)
juce::String fontconfigLanguageFor (const juce::String& languageTag);
