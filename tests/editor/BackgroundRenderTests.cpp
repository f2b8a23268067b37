// The composited window picture, checked pixel for pixel against an independent composition.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "PixelCompare.h"
#include "resources/EmbeddedImages.h"

#include <optional>
#include <utility>
#include <vector>

using namespace editortest;

namespace
{
// One character of the read-out and the x position of its picture; expectedPicture always draws it
// at y 18.
struct Glyph
{
    char c;
    int x;
};

// Describes an expected window state; turboBackground picks which background image is used, and
// each On flag picks the lower half of that switch's sprite.
struct Picture
{
    bool turboBackground = false;
    bool decibel = false;
    bool enableOn = false, turboOn = false, safeOn = false, monitorOn = false;
    std::vector<Glyph> glyphs;
};

// Sprite frame: upper half off, lower half on.
void blendFrame (juce::Image& out, const juce::Image& sprite, int x, int y, bool on)
{
    // The sprite holds two frames of equal height stacked one above the other; for a sprite 100
    // pixels high, the off frame is rows 0 to 49 and the on frame rows 50 to 99.
    const int h = sprite.getHeight() / 2;
    blendInto (out, sprite, x, y, 0, on ? h : 0, sprite.getWidth(), h);
}

juce::Image expectedPicture (const Picture& p)
{
    // A transparent 350 by 600 canvas, the editor's size, so any difference in size or offset
    // shows up in the comparison.
    juce::Image out (juce::Image::ARGB, 350, 600, true);
    // The order of layers matters because each blend covers what lies under it: the background
    // first, then the unit sign, the glyphs, the four switch frames, and the image at 185,11 last.
    blendWholeInto (out, loadImage (p.turboBackground ? temp3 : temp1, p.turboBackground ? temp3Size : temp1Size), 0, 0);

    if (p.decibel)
        blendWholeInto (out, loadImage (temp2, temp2Size), 82, 13);

    const auto strip = loadImage (temp10, temp10Size);

    for (const auto& g : p.glyphs)
    {
        // The point comes from an image of its own, not from a cell of the strip.
        if (g.c == '.')
        {
            blendWholeInto (out, loadImage (temp5, temp5Size), g.x, 18);
            continue;
        }

        // The strip holds cells 0 to 9 for the digits and cell 10 for the minus sign, each 31
        // pixels high, so '7' is read from source rows 217 to 247.
        const int cell = g.c == '-' ? 10 : g.c - '0';
        // Each glyph is an 18 by 31 cell taken from the strip's left edge.
        blendInto (out, strip, g.x, 18, 0, cell * 31, 18, 31);
    }

    blendFrame (out, loadImage (temp6, temp6Size), 12, 10, p.enableOn);
    blendFrame (out, loadImage (temp13, temp13Size), 72, 492, p.turboOn);
    blendFrame (out, loadImage (temp11, temp11Size), 256, 515, p.safeOn);
    blendFrame (out, loadImage (temp9, temp9Size), 0, 515, p.monitorOn);
    blendWholeInto (out, loadImage (temp8, temp8Size), 185, 11);
    return out;
}

struct RenderCase
{
    const char* name;
    float enable, level, turbo, safe, monitor;
    bool decibel;
    // It is written into displayValue after timerCallback, so the tick cannot overwrite it before
    // drawBG renders.
    std::optional<double> displayOverride; // values the timer never produces
    Picture expected;
};

// The read-out for zero, 0.0: one digit before the point at x 114, the point at 132 and the
// decimal digit at 136.
const std::vector<Glyph> zero { { '0', 114 }, { '.', 132 }, { '0', 136 } };

// Digits before the point move left from 114 in steps of 18 pixels; the overlong cases instead
// expect five characters at 78 to 150, with the point last. Rows with Turbo on, including 0.5,
// expect both the other background and the lit Turbo frame.
const RenderCase renderCases[] = {
    { "all off, level 0", 0, 0, 0, 0, 0, false, {},
      { false, false, false, false, false, false, zero } },
    { "Turbo on lights the grilles and the plate", 0, 0, 1, 0, 0, false, {},
      { true, false, false, true, false, false, zero } },
    { "Turbo exactly 0.5 counts as on", 0, 0, 0.5f, 0, 0, false, {},
      { true, false, false, true, false, false, zero } },
    { "Enable on", 1, 0, 0, 0, 0, false, {},
      { false, false, true, false, false, false, zero } },
    { "Safe on", 0, 0, 0, 1, 0, false, {},
      { false, false, false, false, true, false, zero } },
    { "Monitor on", 0, 0, 0, 0, 1, false, {},
      { false, false, false, false, false, true, zero } },
    { "full level in percent reads 100.0", 1, 1, 0, 0, 0, false, {},
      { false, false, true, false, false, false, { { '1', 78 }, { '0', 96 }, { '0', 114 }, { '.', 132 }, { '0', 136 } } } },
    { "full level in decibels reads 18.0 with the dB sign", 1, 1, 0, 0, 0, true, {},
      { false, true, true, false, false, false, { { '1', 96 }, { '8', 114 }, { '.', 132 }, { '0', 136 } } } },
    { "half level in decibels reads 9.0", 0, 0.5f, 0, 0, 0, true, {},
      { false, true, false, false, false, false, { { '9', 114 }, { '.', 132 }, { '0', 136 } } } },
    { "level 0.347 in percent reads 34.7", 0, 0.347f, 0, 0, 0, false, {},
      { false, false, false, false, false, false, { { '3', 96 }, { '4', 114 }, { '.', 132 }, { '7', 136 } } } },
    { "negative value puts the minus sign in front", 0, 0, 0, 0, 0, false, -5.0,
      { false, false, false, false, false, false, { { '-', 96 }, { '5', 114 }, { '.', 132 }, { '0', 136 } } } },
    { "overlong value is cut to five characters", 0, 0, 0, 0, 0, false, 1000.0,
      { false, false, false, false, false, false, { { '1', 78 }, { '0', 96 }, { '0', 114 }, { '0', 132 }, { '.', 150 } } } },
    { "overlong negative value is cut to five characters", 0, 0, 0, 0, 0, false, -100.0,
      { false, false, false, false, false, false, { { '-', 78 }, { '1', 96 }, { '0', 114 }, { '0', 132 }, { '.', 150 } } } },
    { "everything on", 1, 1, 1, 1, 1, true, {},
      { true, true, true, true, true, true, { { '1', 96 }, { '8', 114 }, { '.', 132 }, { '0', 136 } } } },
};

void setParameter (juce::AudioProcessorParameter* parameter, float value)
{
    parameter->setValueNotifyingHost (value);
}
} // namespace

// All the cases share one editor and run in order, so every case sets all five parameters and the
// unit, leaving nothing from the case before.
TEST (BackgroundRender, MatchesTheCompositionForEachState)
{
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);

    for (const auto& c : renderCases)
    {
        SCOPED_TRACE (c.name);
        setParameter (processor.dbEnable, c.enable);
        setParameter (processor.dbMain, c.level);
        setParameter (processor.dbTurbo, c.turbo);
        setParameter (processor.dbSafe, c.safe);
        setParameter (processor.dbMonitor, c.monitor);
        // The unit is a plain field on the processor, so it is set directly rather than through a
        // parameter.
        processor.isDecibel = c.decibel;

        // The tick copies the parameters into the switches and computes displayValue; drawBG then
        // renders from that state.
        editor.timerCallback();

        if (c.displayOverride)
            editor.displayValue = *c.displayOverride;

        editor.drawBG();
        // An empty string means the images match; otherwise the returned text is printed in the
        // failure.
        EXPECT_EQ (pixelDifference (editor.backgroundImage, expectedPicture (c.expected)), "");
    }
}

TEST (BackgroundRender, FirstPictureShowsEverySwitchOnAndTheCurrentLevel)
{
    VelmorAudioProcessor processor;
    processor.dbEnable->setValueNotifyingHost (0.0f);
    processor.dbMain->setValueNotifyingHost (0.5f);
    processor.isDecibel = true;

    VelmorAudioProcessorEditor editor (processor);

    // Before any tick, all four switches are drawn on, whatever their parameters say, while the
    // background and read-out already follow Turbo off, decibels and level 0.5, which reads 9.0.
    const Picture firstPicture { false, true, true, true, true, true, { { '9', 114 }, { '.', 132 }, { '0', 136 } } };
    EXPECT_EQ (pixelDifference (editor.backgroundImage, expectedPicture (firstPicture)), "");

    // The first tick brings the switches to their parameters' states.
    editor.timerCallback();
    editor.drawBG();
    // After the tick only the parameters count: Enable was set to 0 and the rest are off by
    // default, so every switch is drawn off.
    const Picture afterTick { false, true, false, false, false, false, { { '9', 114 }, { '.', 132 }, { '0', 136 } } };
    EXPECT_EQ (pixelDifference (editor.backgroundImage, expectedPicture (afterTick)), "");
}

TEST (BackgroundRender, DrawNumPicksTheGlyphCell)
{
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);
    const auto strip = loadImage (temp10, temp10Size);

    // Characters other than digits, minus and point are expected to draw cell 0, the same as '0'.
    const std::pair<char, int> cases[] = { { '0', 0 }, { '7', 7 }, { '9', 9 }, { '-', 10 }, { 'x', 0 }, { ' ', 0 } };

    for (const auto& [c, cell] : cases)
    {
        SCOPED_TRACE (std::string (1, c));
        juce::Image actual (juce::Image::ARGB, 40, 50, true);
        {
            juce::Graphics g (actual);
            editor.drawNum (g, 5, 7, c);
        }

        juce::Image expected (juce::Image::ARGB, 40, 50, true);
        // drawNum at (5,7) must match the strip cell placed at the same spot on an equally blank
        // canvas.
        blendInto (expected, strip, 5, 7, 0, cell * 31, 18, 31);
        EXPECT_EQ (pixelDifference (actual, expected), "");
    }

    // The point is checked on its own because drawNum takes it from its own image, not from the
    // strip.
    juce::Image actualPoint (juce::Image::ARGB, 40, 50, true);
    {
        juce::Graphics g (actualPoint);
        editor.drawNum (g, 5, 7, '.');
    }
    juce::Image expectedPoint (juce::Image::ARGB, 40, 50, true);
    blendWholeInto (expectedPoint, loadImage (temp5, temp5Size), 5, 7);
    EXPECT_EQ (pixelDifference (actualPoint, expectedPoint), "");
}

TEST (BackgroundRender, PaintCopiesThePictureUnchanged)
{
    VelmorAudioProcessor processor;
    processor.dbTurbo->setValueNotifyingHost (1.0f);
    VelmorAudioProcessorEditor editor (processor);

    // A blank canvas the size of the window, so paint must reproduce the whole picture at offset
    // zero.
    juce::Image screen (juce::Image::ARGB, 350, 600, true);
    {
        juce::Graphics g (screen);
        editor.paint (g);
    }

    EXPECT_EQ (pixelDifference (screen, editor.backgroundImage), "");
}
