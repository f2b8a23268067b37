/*
 * Draws a shared, read-only render picture through paintRenderPlot at the component's current
 * size. Until a picture is set, it draws a faint frame and a message instead. show() is the only
 * way to change what is drawn: it swaps the picture and the placeholder text, then repaints.
 */
#pragma once

#include "RenderPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A finished render's before/after picture, painted by the library's paintRenderPlot at the
// view's size (the same picture velmor-render's --plot writes).
class RenderPictureView : public juce::Component
{
public:
    RenderPictureView() { setTitle ("Before and after"); }

    // Passing null returns the view to its placeholder, and an empty placeholder falls back to the
    // default sentence.
    void show (std::shared_ptr<const RenderPicture> picture, const juce::String& placeholder = {})
    {
        shown = std::move (picture);
        text = placeholder;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        if (shown == nullptr)
        {
            g.setColour (findColour (juce::Label::textColourId).withAlpha (0.5f));
            g.drawRect (getLocalBounds(), 1);
            g.setFont (15.0f);
            g.drawFittedText (text.isNotEmpty() ? text : juce::String ("The picture of a finished render shows here"),
                              getLocalBounds().reduced (10), juce::Justification::centred, 3);
            return;
        }
        paintRenderPlot (g, getWidth(), getHeight(), shown->data, shown->caption);
    }

private:
    std::shared_ptr<const RenderPicture> shown;
    juce::String text;
};
