/*
 * Draws vertical linear sliders from two images, a rail highlight and a thumb, placed by the
 * slider position; every other slider style uses LookAndFeel_V2's thumb. The switch-button look
 * draws no tick box at all, and the notification-button look ignores the button's image and paints
 * a fixed red disc with a white exclamation mark.
 */
#include "editor/CustomLookAndFeel.h"

#include "editor/FetchImage.h"

void CustomLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float minSliderPos, float maxSliderPos,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // Transparent by default: the rendered background shows through, and no track is drawn.
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // No track is drawn here; the thumb routine below does all the visible drawing.
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void CustomLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float minSliderPos, float maxSliderPos,
                                               juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    const auto r = (float) getSliderThumbRadius (slider);

    if (style != juce::Slider::LinearVertical)
    {
        juce::LookAndFeel_V2::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos,
                                                     maxSliderPos, style, slider);
        return;
    }

    // The rail reflections travel less than the thumb, so they appear to slide against it.
    // Both positions are worked out in single precision and truncated, which fixes the exact pixel rows.
    const auto rail = fetchImage (images::railHighlight);
    // The integer halving happens before the float conversion, so an 11-pixel-high image gives 5.
    const auto halfRail = (float) (rail.getHeight() / 2);
    // Worked example with r 10, maxSliderPos 200, halfRail 5 and sliderPos 100: 185/210 * 100 =
    // 88.1, plus 60 gives 148.1, times 0.76 gives 112.56, minus 10 gives row 102. The 0.76 factor
    // makes the rail move about three quarters as far as the thumb per unit of sliderPos.
    const float yRail = ((maxSliderPos - halfRail - r) / (r + maxSliderPos) * sliderPos + 60.0f) * 0.76f - r;
    // Both images are drawn at x 0, whatever `x` and `width` are passed in.
    g.drawImageAt (rail, 0, (int) yRail);

    const auto thumb = fetchImage (images::sliderThumb);
    const auto halfThumb = (float) (thumb.getHeight() / 2);
    // Same example with halfThumb 15: 175/210 * 100 = 83.3, minus 10 gives row 73.
    const float yThumb = (maxSliderPos - halfThumb - r) / (r + maxSliderPos) * sliderPos - r;
    g.drawImageAt (thumb, 0, (int) yThumb);
}

void CustomLookAndFeel_SwitchBtn::drawTickBox (juce::Graphics& g, juce::Component&, float, float, float, float,
                                               bool, bool, bool, bool)
{
    // Only the resampling quality is set, so no tick box appears.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
}

void CustomLookAndFeel_NoticationBtn::drawImageButton (juce::Graphics& g, juce::Image*, int, int, int, int,
                                                       const juce::Colour&, float, juce::ImageButton&)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    juce::Path disc;
    // Fixed 24-pixel disc at the component's top-left, independent of the bounds passed in.
    disc.addEllipse (0.0f, 0.0f, 24.0f, 24.0f);
    g.setColour (juce::Colours::red);
    g.fillPath (disc);

    juce::Path mark;
    // A 4-pixel-wide bar from y 4 to 14 and a 4-pixel dot from y 17 to 21, both centred on x 12.
    mark.addRectangle (10.0f, 4.0f, 4.0f, 10.0f);
    mark.addRectangle (10.0f, 17.0f, 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.fillPath (mark);
}
