#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the level slider from its two images.
class CustomLookAndFeel : public juce::LookAndFeel_V3
{
public:
    CustomLookAndFeel() = default;
    ~CustomLookAndFeel() override = default;
};

class CustomLookAndFeel_EnableBtn : public CustomLookAndFeel {};
class CustomLookAndFeel_TurboBtn : public CustomLookAndFeel {};
class CustomLookAndFeel_SafeBtn : public CustomLookAndFeel {};
class CustomLookAndFeel_MonitorBtn : public CustomLookAndFeel {};
class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel {};

void setupSquareLookAndFeelColours (juce::LookAndFeel&);
