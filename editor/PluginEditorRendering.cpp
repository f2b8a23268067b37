/*
 * drawBG renders the whole face into backgroundImage, away from paint. It draws the background
 * (the turbo-lit variant when turbo is on), then the decibel panel over the percent panel in
 * decibel mode, then the level read-out from glyph images. Last come each switch's sprite frame,
 * matching its button's toggle state, and then the logo. Its inputs, displayValue and the button
 * states, are set on the tick, so the face shows the state of the last tick.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorLayout.h"
#include "editor/FetchImage.h"

#include <cstdio>
#include <cstring>

namespace
{
// The frame under the switch's button: sprites stack the off frame above the on frame.
void drawSwitchFrame (juce::Graphics& g, const SwitchSlot& slot)
{
    if (slot.button == nullptr)
        return;

    const auto sprite = fetchImage (slot.sprite);
    const auto frame = slot.bounds();
    // The off frame sits at the sprite's top and the on frame one frame lower; a 40-pixel sprite
    // has 20-pixel frames, and the on frame is read from y = 20.
    const int sourceY = slot.button->getToggleState() ? frame.getHeight() : 0;
    g.drawImage (sprite, frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight(),
                 0, sourceY, frame.getWidth(), frame.getHeight());
}

// Row in the digit strip: '0' to '9' give rows 0 to 9, '-' gives row 10, and anything else falls
// back to row 0.
int digitCell (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    return c == '-' ? 10 : 0;
}
} // namespace

void VelmorAudioProcessorEditor::drawBG()
{
    juce::Graphics g (backgroundImage);

    // Read as a raw value: a host may leave a switch anywhere between 0 and 1.
    const juce::AudioProcessorParameter* turbo = audioProcessor.dbTurbo;
    const bool turboLit = turbo != nullptr && turbo->getValue() >= 0.5f;
    g.drawImageAt (fetchImage (turboLit ? images::backgroundTurboLit : images::background), 0, 0);

    if (audioProcessor.isDecibel)
        g.drawImageAt (fetchImage (images::decibelPanel), layout::decibelPanelTopLeft.x, layout::decibelPanelTopLeft.y);

    // Right-aligned in five cells, so the decimal point always lands in the same place.
    char text[layout::readoutMaxChars + 1] = {};

    // On an encoding error the read-out is left blank.
    if (std::snprintf (text, sizeof (text), "%.1f", displayValue) < 0)
        text[0] = '\0';

    const int length = (int) std::strlen (text);

    if (length > 0)
    {
        const int digitWidth = fetchImage (images::digitStrip).getWidth();
        // A decimal point moves the next glyph on by 4 pixels less than its own width.
        const int pointAdvance = fetchImage (images::decimalPoint).getWidth() - 4;

        // Example: "50.0" has length 4, so it starts one digit width right of readoutLeft; each
        // later glyph advances by a digit width, or by pointAdvance after the '.'.
        int x = layout::readoutLeft + (layout::readoutMaxChars - length) * digitWidth;
        drawNum (g, x, layout::readoutTop, text[0]);

        for (int i = 1; i < length; ++i)
        {
            x += text[i - 1] == '.' ? pointAdvance : digitWidth;
            drawNum (g, x, layout::readoutTop, text[i]);
        }
    }

    for (const auto& slot : switchTable())
        drawSwitchFrame (g, slot);

    g.drawImageAt (fetchImage (images::logo), layout::logoTopLeft.x, layout::logoTopLeft.y);
}

void VelmorAudioProcessorEditor::drawNum (juce::Graphics& g, int x, int y, char c)
{
    if (c == '.')
    {
        g.drawImageAt (fetchImage (images::decimalPoint), x, y);
        return;
    }

    const auto strip = fetchImage (images::digitStrip);
    // The strip holds 11 equal cells stacked vertically: ten digits, then the minus sign.
    const int cellHeight = strip.getHeight() / 11;
    g.drawImage (strip, x, y, strip.getWidth(), cellHeight, 0, digitCell (c) * cellHeight, strip.getWidth(), cellHeight);
}

void VelmorAudioProcessorEditor::paint (juce::Graphics& g)
{
    // One unscaled copy: all compositing happens in drawBG.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageAt (backgroundImage, 0, 0);
}
