#pragma once

#include <juce_graphics/juce_graphics.h>

// Where things sit on the editor's fixed face, in editor coordinates. The switches' places are
// kept with their sprites in the switch table (SwitchTable.cpp).
namespace layout
{
constexpr int windowWidth = 350;
constexpr int windowHeight = 600;

// The level slider is as wide as its thumb image; only its height is fixed.
constexpr int sliderTop = 65;
constexpr int sliderHeight = 416;

// Drawn into the face, and covered by the click area that opens the about box.
constexpr juce::Point<int> logoTopLeft { 185, 11 };

// The update badge lies on the logo's right end.
inline const juce::Rectangle<int> badgeBounds { 320, 6, 24, 24 };

// The level read-out: its click area (digits and unit sign), the decibel panel laid over the
// background's percent panel, and five right-aligned glyph cells along one row.
inline const juce::Rectangle<int> unitArea { 79, 12, 97, 41 };
constexpr juce::Point<int> decibelPanelTopLeft { 82, 13 };
constexpr int readoutLeft = 78;
constexpr int readoutTop = 18;
constexpr int readoutMaxChars = 5;
} // namespace layout
