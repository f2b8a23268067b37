#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "resources/EmbeddedImages.h"

// One switch of the editor: the parameter it is bound to, the editor's button and the
// look-and-feel that button gets, its sprite and where it sits. The button lies exactly over
// the sprite frame that the rendered face shows for the button's state.
struct SwitchSlot
{
    const char* parameterID;
    std::unique_ptr<juce::ToggleButton>& button;
    juce::LookAndFeel& lookAndFeel;
    EmbeddedImage sprite;
    juce::Point<int> topLeft;

    // One frame of the sprite placed at topLeft: the off and on frames are stacked, so a switch
    // is half its sprite's height.
    juce::Rectangle<int> bounds() const;
};
