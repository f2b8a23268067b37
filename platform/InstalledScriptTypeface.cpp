/*
 * Finds an installed sans-serif face that covers a language's script and opens it as a JUCE
 * typeface, on Linux. createInstalledTypefaceForLanguage maps the tag to a fontconfig code,
 * findFaceFor asks fontconfig for the best match and keeps it only if it holds the script's probe
 * character, and FontFileTypeface::open loads that file and collection index through its own
 * FreeType library. Glyphs are not read up front: when JUCE asks for a character the typeface
 * lacks, its outline is decomposed into a juce::Path scaled so that ascent plus descent is 1.
 */
#include "platform/InstalledScriptTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>

namespace
{

// A character every face of the script must have; a face lacking it would draw boxes.
juce::juce_wchar probeCharacterFor (const juce::String& fcLanguage)
{
    return fcLanguage == "ja" ? (juce::juce_wchar) 0x3042   // HIRAGANA LETTER A
                              : (juce::juce_wchar) 0x4E2D;  // CJK ideograph "middle"
}

struct FontFileFace
{
    juce::String file, family;
    int index = 0;
};

// Asks fontconfig for the best sans-serif face for the language, and keeps it only if it
// really covers the script (fontconfig always answers with something).
bool findFaceFor (const juce::String& fcLanguage, FontFileFace& found)
{
    // The process's current configuration, loaded once by fontconfig itself.
    if (! FcInit())
        return false;

    // A null configuration makes FcConfigSubstitute and FcFontMatch use fontconfig's current one.
    FcConfig* config = nullptr;

    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) "sans-serif");
    FcPatternAddString (pattern, FC_LANG, (const FcChar8*) fcLanguage.toRawUTF8());
    FcConfigSubstitute (config, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    FcResult result = FcResultNoMatch;
    auto* match = FcFontMatch (config, pattern, &result);
    bool ok = false;

    if (match != nullptr)
    {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        FcCharSet* charset = nullptr;
        int index = 0;

        if (FcPatternGetString (match, FC_FILE, 0, &file) == FcResultMatch
            && FcPatternGetCharSet (match, FC_CHARSET, 0, &charset) == FcResultMatch
            && FcCharSetHasChar (charset, (FcChar32) probeCharacterFor (fcLanguage)))
        {
            // The result is not checked: a pattern without an index leaves it at 0, the first face
            // of the file.
            FcPatternGetInteger (match, FC_INDEX, 0, &index);

            if (FcPatternGetString (match, FC_FAMILY, 0, &family) != FcResultMatch)
                family = nullptr;

            // The strings point into match, so they are copied before match is destroyed below.
            found.file = juce::String::fromUTF8 ((const char*) file);
            found.family = family != nullptr ? juce::String::fromUTF8 ((const char*) family) : juce::String();
            found.index = index;
            ok = true;
        }

        FcPatternDestroy (match);
    }

    FcPatternDestroy (pattern);
    return ok;
}

// Glyph outlines read from one face of a font file through FreeType, on demand.
class FontFileTypeface final : public juce::CustomTypeface
{
public:
    static juce::Typeface::Ptr open (const FontFileFace& source)
    {
        juce::Typeface::Ptr typeface (new FontFileTypeface (source));
        // The constructor leaves face null on any failure; the typeface is then released with the
        // returned pointer, and the caller gets null.
        return static_cast<FontFileTypeface*> (typeface.get())->face != nullptr ? typeface : nullptr;
    }

    ~FontFileTypeface() override
    {
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);

        // Glyph index 0 is FreeType's missing glyph. FT_LOAD_NO_SCALE keeps coordinates in font
        // units, so the sink's scale turns them into JUCE units.
        if (glyphIndex == 0
            || FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        OutlineSink sink { {}, scale };
        FT_Outline_Funcs funcs {};
        funcs.move_to = OutlineSink::moveTo;
        funcs.line_to = OutlineSink::lineTo;
        funcs.conic_to = OutlineSink::conicTo;
        funcs.cubic_to = OutlineSink::cubicTo;

        if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &sink) != 0)
            return false;

        // moveTo closes only the contours before a new one, so the last contour is closed here.
        sink.path.closeSubPath();
        // horiAdvance is in font units as well, since the glyph was loaded unscaled.
        addGlyph (character, sink.path, (float) face->glyph->metrics.horiAdvance * scale);
        return true;
    }

private:
    explicit FontFileTypeface (const FontFileFace& source)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }

        if (FT_New_Face (library, source.file.toRawUTF8(), (FT_Long) source.index, &face) != 0
            || (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0
            || face->ascender - face->descender <= 0)
        {
            if (face != nullptr)
                FT_Done_Face (face);

            face = nullptr;
            return;
        }

        // Makes FT_Get_Char_Index take Unicode code points; the result is not checked.
        FT_Select_Charmap (face, FT_ENCODING_UNICODE);

        // JUCE's typeface units: ascent + descent = 1, y pointing down from the baseline.
        const auto height = (float) (face->ascender - face->descender);
        // With an ascender of 880 and a descender of -120, height is 1000, scale 0.001, and the
        // ascent passed on is 0.88.
        scale = 1.0f / height;
        setCharacteristics (source.family, "Regular", (float) face->ascender / height, L' ');
    }

    struct OutlineSink
    {
        juce::Path path;
        float scale;

        juce::Point<float> toPoint (const FT_Vector* v) const
        {
            // FreeType's y points up, JUCE's down, so y is negated.
            return { (float) v->x * scale, -(float) v->y * scale };
        }

        static int moveTo (const FT_Vector* to, void* user)
        {
            auto& s = *static_cast<OutlineSink*> (user);
            // FreeType signals no contour end, so a new move closes the contour before it.
            if (! s.path.isEmpty())
                s.path.closeSubPath();
            s.path.startNewSubPath (s.toPoint (to));
            return 0;
        }

        static int lineTo (const FT_Vector* to, void* user)
        {
            auto& s = *static_cast<OutlineSink*> (user);
            s.path.lineTo (s.toPoint (to));
            return 0;
        }

        static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
        {
            auto& s = *static_cast<OutlineSink*> (user);
            s.path.quadraticTo (s.toPoint (control), s.toPoint (to));
            return 0;
        }

        static int cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
        {
            auto& s = *static_cast<OutlineSink*> (user);
            s.path.cubicTo (s.toPoint (c1), s.toPoint (c2), s.toPoint (to));
            return 0;
        }
    };

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float scale = 1.0f;
};

} // namespace

// Tags outside the substituted scripts give an empty code and no typeface, without touching
// fontconfig.
juce::Typeface::Ptr createInstalledTypefaceForLanguage (const juce::String& languageTag)
{
    const auto fcLanguage = fontconfigLanguageFor (languageTag);
    FontFileFace source;

    if (fcLanguage.isEmpty() || ! findFaceFor (fcLanguage, source))
        return nullptr;

    return FontFileTypeface::open (source);
}
