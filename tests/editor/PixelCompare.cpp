/*
 * An independent compositor and comparer that builds expected images and checks rendered ones.
 * blendInto converts the source to ARGB and source-over blends a rectangle of it onto the
 * destination one pixel at a time. It skips any pixel whose destination or source coordinates fall
 * outside its image; blendWholeInto is the whole-source case. pixelDifference converts both images
 * to ARGB, compares the packed value of every pixel with no tolerance, and reports how many differ
 * and the first difference in row-major order.
 */
#include "PixelCompare.h"

namespace editortest
{
namespace
{
juce::PixelARGB pixelAt (const juce::Image::BitmapData& data, int x, int y)
{
    juce::PixelARGB p;
    // Reinterprets the bitmap bytes as PixelARGB, which only matches the data for ARGB images;
    // every caller here passes converted ones.
    p.set (*reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y)));
    return p;
}
} // namespace

void blendInto (juce::Image& destination, const juce::Image& source, int destX, int destY,
                int sourceX, int sourceY, int width, int height)
{
    // An invalid source leaves the destination untouched.
    if (! source.isValid())
        return;

    const auto src = source.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData from (src, juce::Image::BitmapData::readOnly);
    // The destination is written through PixelARGB pointers, so callers pass an ARGB destination.
    juce::Image::BitmapData to (destination, juce::Image::BitmapData::readWrite);

    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            const int dx = destX + column;
            const int dy = destY + row;
            const int sx = sourceX + column;
            const int sy = sourceY + row;

            // Clipped per pixel: a thumb placed at y -2 loses its first two source rows, and the
            // rest lands from row 0.
            if (dx < 0 || dy < 0 || dx >= destination.getWidth() || dy >= destination.getHeight())
                continue;

            // Asking for a larger rectangle than the source has simply skips the missing pixels.
            if (sx < 0 || sy < 0 || sx >= src.getWidth() || sy >= src.getHeight())
                continue;

            auto* target = reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (dx, dy));
            target->blend (pixelAt (from, sx, sy));
        }
    }
}

void blendWholeInto (juce::Image& destination, const juce::Image& source, int destX, int destY)
{
    blendInto (destination, source, destX, destY, 0, 0, source.getWidth(), source.getHeight());
}

std::string pixelDifference (const juce::Image& actual, const juce::Image& expected)
{
    // When the sizes differ, no pixels are compared.
    if (actual.getBounds() != expected.getBounds())
        return "sizes differ: " + actual.getBounds().toString().toStdString() + " vs "
               + expected.getBounds().toString().toStdString();

    const auto a = actual.convertedToFormat (juce::Image::ARGB);
    const auto e = expected.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData de (e, juce::Image::BitmapData::readOnly);

    int differing = 0;
    std::string first;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = pixelAt (da, x, y);
            const auto pe = pixelAt (de, x, y);

            // An exact compare: a difference of one in any channel counts as a differing pixel.
            if (pa.getNativeARGB() != pe.getNativeARGB())
            {
                // The message is written only for the first mismatch, which is the one the
                // post-increment finds at zero.
                if (differing++ == 0)
                    first = "first at (" + std::to_string (x) + ", " + std::to_string (y) + "): "
                            + juce::String::toHexString ((int) pa.getNativeARGB()).toStdString() + " vs expected "
                            + juce::String::toHexString ((int) pe.getNativeARGB()).toStdString();
            }
        }
    }

    if (differing == 0)
        return {};

    // For example: "3 pixels differ, first at (5, 0): … vs expected …".
    return std::to_string (differing) + " pixels differ, " + first;
}
} // namespace editortest
