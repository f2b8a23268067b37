#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the level slider from its two images: the rail highlight and, over it, the thumb.
class CustomLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CustomLookAndFeel() = default;
    ~CustomLookAndFeel() override = default;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;
};

// The switches show their state through the rendered background, so their tick box draws nothing.
class CustomLookAndFeel_SwitchBtn : public CustomLookAndFeel
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;
};

// One class per switch, all alike today, so that one switch's look can change without the others.
class CustomLookAndFeel_EnableBtn : public CustomLookAndFeel_SwitchBtn {};
class CustomLookAndFeel_TurboBtn : public CustomLookAndFeel_SwitchBtn {};
class CustomLookAndFeel_SafeBtn : public CustomLookAndFeel_SwitchBtn {};
class CustomLookAndFeel_MonitorBtn : public CustomLookAndFeel_SwitchBtn {};

// The update badge: a red disc with a white exclamation mark, whatever image or state the button has.
class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
public:
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
};

// Fills the colour table of a look-and-feel with the editor's fixed scheme.
void setupSquareLookAndFeelColours (juce::LookAndFeel&);
