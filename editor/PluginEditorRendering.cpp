#include "editor/PluginEditor.h"

#include "resources/EmbeddedImages.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr int readoutLeft = 78;
constexpr int readoutTop = 18;
constexpr int readoutMaxChars = 5;

juce::Image image (const unsigned char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Sprites stack the off frame above the on frame.
void drawSwitchFrame (juce::Graphics& g, const juce::ToggleButton* button, int x, int y, const juce::Image& sprite)
{
    if (button == nullptr)
        return;

    const int frameHeight = sprite.getHeight() / 2;
    const int sourceY = button->getToggleState() ? frameHeight : 0;
    g.drawImage (sprite, x, y, sprite.getWidth(), frameHeight, 0, sourceY, sprite.getWidth(), frameHeight);
}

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
    g.drawImageAt (turboLit ? image (temp3, temp3Size) : image (temp1, temp1Size), 0, 0);

    if (audioProcessor.isDecibel)
        g.drawImageAt (image (temp2, temp2Size), 82, 13);

    // Right-aligned in five cells, so the decimal point always lands in the same place.
    char text[readoutMaxChars + 1] = {};

    if (std::snprintf (text, sizeof (text), "%.1f", displayValue) < 0)
        text[0] = '\0';

    const int length = (int) std::strlen (text);

    if (length > 0)
    {
        const int digitWidth = image (temp10, temp10Size).getWidth();
        const int pointAdvance = image (temp5, temp5Size).getWidth() - 4;

        int x = readoutLeft + (readoutMaxChars - length) * digitWidth;
        drawNum (g, x, readoutTop, text[0]);

        for (int i = 1; i < length; ++i)
        {
            x += text[i - 1] == '.' ? pointAdvance : digitWidth;
            drawNum (g, x, readoutTop, text[i]);
        }
    }

    drawSwitchFrame (g, enableButton.get(), 12, 10, image (temp6, temp6Size));
    drawSwitchFrame (g, turboButton.get(), 72, 492, image (temp13, temp13Size));
    drawSwitchFrame (g, safeButton.get(), 256, 515, image (temp11, temp11Size));
    drawSwitchFrame (g, monitorButton.get(), 0, 515, image (temp9, temp9Size));

    g.drawImageAt (image (temp8, temp8Size), 185, 11);
}

void VelmorAudioProcessorEditor::drawNum (juce::Graphics& g, int x, int y, char c)
{
    if (c == '.')
    {
        g.drawImageAt (image (temp5, temp5Size), x, y);
        return;
    }

    const auto strip = image (temp10, temp10Size);
    const int cellHeight = strip.getHeight() / 11;
    g.drawImage (strip, x, y, strip.getWidth(), cellHeight, 0, digitCell (c) * cellHeight, strip.getWidth(), cellHeight);
}

void VelmorAudioProcessorEditor::paint (juce::Graphics& g)
{
    // One unscaled copy: all compositing happens in drawBG.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageAt (backgroundImage, 0, 0);
}
