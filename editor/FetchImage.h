#pragma once

#include <juce_graphics/juce_graphics.h>

#include "resources/EmbeddedImages.h"

// Fetched at every use: the cache decodes each array once and is keyed by its address.
// An array that does not decode gives a null image, 0 x 0 wherever a size is read from it.
inline juce::Image fetchImage (const EmbeddedImage& image)
{
    return juce::ImageCache::getFromMemory (image.data, image.size);
}
