#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace editortest
{
// An independent compositor: copies or source-over blends a rectangle of one image onto another,
// pixel by pixel, clipped to the destination.
void blendInto (juce::Image& destination, const juce::Image& source, int destX, int destY,
                int sourceX, int sourceY, int width, int height);

void blendWholeInto (juce::Image& destination, const juce::Image& source, int destX, int destY);

// Empty when the two images hold the same pixels; otherwise how many differ and where the first is.
std::string pixelDifference (const juce::Image& actual, const juce::Image& expected);
} // namespace editortest
