/*
 * Fills one look-and-feel with fixed slider and text-button colours. The button's "on" colours are
 * its "off" colours swapped, read back from the table just written, so changing an "off" colour
 * also changes its "on" partner.
 */
#include "editor/CustomLookAndFeel.h"

void setupSquareLookAndFeelColours (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff2f2f2));
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentWhite);
    lookAndFeel.setColour (juce::Slider::trackColourId, juce::Colours::black);
    lookAndFeel.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    lookAndFeel.setColour (juce::TextButton::textColourOffId, juce::Colours::red);

    // The "on" pair mirrors the "off" pair: read back what was just stored.
    lookAndFeel.setColour (juce::TextButton::buttonOnColourId,
                           lookAndFeel.findColour (juce::TextButton::textColourOffId));
    lookAndFeel.setColour (juce::TextButton::textColourOnId,
                           lookAndFeel.findColour (juce::TextButton::buttonColourId));
}
