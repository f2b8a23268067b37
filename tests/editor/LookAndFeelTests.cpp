// The slider, switch and badge drawing, and the colour scheme.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "PixelCompare.h"
#include "editor/CustomLookAndFeel.h"
#include "resources/EmbeddedImages.h"

#include <memory>
#include <set>
#include <typeinfo>

using namespace editortest;

namespace
{
// Renders the component and its children into a fresh, cleared ARGB image of the component's size,
// with no window involved, so the result depends only on the paint code.
juce::Image paintComponent (juce::Component& component)
{
    juce::Image out (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (out);
    component.paintEntireComponent (g, false);
    return out;
}

// Gives true for an image with no pixels as well.
bool isFullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
} // namespace

// The level slider in its window: 350 x 416, thumb radius 9, track from y 9 to 407.
TEST (SliderLook, ThumbAndRailHighlightSitAtTheirRows)
{
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);
    auto& slider = *editor.levelSlider;
    ASSERT_EQ (slider.getLocalBounds(), juce::Rectangle<int> (0, 0, 350, 416));

    struct Case
    {
        double value;
        int railTop;
        int thumbTop;
    };

    // The rail row is 294 - 252 × value and the thumb row is 305 - 307 × value, rounded down. For
    // example, 0.25 gives 294 - 63 = 231 and 305 - 76.75, which becomes 228. At 1.0 the thumb
    // starts at -2, partly above the window.
    const Case cases[] = { { 1.0, 42, -2 }, { 0.0, 294, 305 }, { 0.5, 168, 151 }, { 0.25, 231, 228 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // No notification, so only the slider's painting changes and no listener is called.
        slider.setValue (c.value, juce::dontSendNotification);

        juce::Image expected (juce::Image::ARGB, 350, 416, true);
        // The expected frame is built independently: the rail image first, then the thumb on top,
        // both at x 0. The order matters because source-over blending does not commute.
        blendWholeInto (expected, loadImage (temp7, temp7Size), 0, c.railTop);
        blendWholeInto (expected, loadImage (temp12, temp12Size), 0, c.thumbTop);

        // An empty string means the two images are identical pixel for pixel; otherwise the string
        // holds the count and the first difference.
        EXPECT_EQ (pixelDifference (paintComponent (slider), expected), "");
    }
}

TEST (SliderLook, OtherStylesGetTheBaseThumbOverATransparentFill)
{
    CustomLookAndFeel look;
    juce::Slider slider;
    slider.setLookAndFeel (&look);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setBounds (0, 0, 200, 40);

    juce::Image drawn (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (drawn);
        // Slider position 80 within a range of 0 to 200 pixels, drawn across the full 200 × 40
        // area.
        look.drawLinearSlider (g, 0, 0, 200, 40, 80.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    }

    juce::Image baseThumb (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (baseThumb);
        // The qualified call skips any override in CustomLookAndFeel and draws LookAndFeel_V2's
        // own thumb as the reference.
        look.juce::LookAndFeel_V2::drawLinearSliderThumb (g, 0, 0, 200, 40, 80.0f, 0.0f, 200.0f,
                                                          juce::Slider::LinearHorizontal, slider);
    }

    // Keeps the comparison below from passing just because both images are empty.
    EXPECT_FALSE (isFullyTransparent (baseThumb));
    EXPECT_EQ (pixelDifference (drawn, baseThumb), "");
    // Clears the slider's pointer to the local look-and-feel before the test's objects are
    // destroyed.
    slider.setLookAndFeel (nullptr);
}

TEST (SwitchLook, SwitchesDrawNothingInAnyState)
{
    CustomLookAndFeel_EnableBtn enable;
    CustomLookAndFeel_TurboBtn turbo;
    CustomLookAndFeel_SafeBtn safe;
    CustomLookAndFeel_MonitorBtn monitor;
    juce::LookAndFeel* looks[] = { &enable, &turbo, &safe, &monitor };

    for (auto* look : looks)
    {
        juce::ToggleButton button;
        button.setLookAndFeel (look);
        button.setBounds (0, 0, 94, 85);

        // Two tick states, two enabled states and three button states: 12 renders for each look,
        // 48 in all.
        for (bool ticked : { false, true })
            for (bool enabled : { false, true })
                for (auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
                {
                    SCOPED_TRACE (testing::Message() << "ticked " << ticked << " enabled " << enabled << " state " << state);
                    button.setToggleState (ticked, juce::dontSendNotification);
                    button.setEnabled (enabled);
                    // The button state is forced directly, so no mouse is needed to reach over or
                    // down.
                    button.setState (state);
                    EXPECT_TRUE (isFullyTransparent (paintComponent (button)));
                }

        button.setLookAndFeel (nullptr);
    }
}

TEST (BadgeLook, RedDiscWithWhiteMarkWhateverTheStateOrImage)
{
    CustomLookAndFeel_NoticationBtn look;
    juce::ImageButton button;
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 24, 24);

    const auto logo = loadImage (temp8, temp8Size);
    // The same image, at full opacity and with no overlay, is used for normal, over and down. No
    // resizing and no proportion keeping are asked for.
    button.setImages (false, false, false, logo, 1.0f, juce::Colours::transparentBlack,
                      logo, 1.0f, juce::Colours::transparentBlack, logo, 1.0f, juce::Colours::transparentBlack, 0.0f);

    const auto idle = paintComponent (button);

    const juce::Colour red (0xffff0000), white (0xffffffff);
    struct Probe
    {
        int x, y;
        juce::Colour colour;
    };
    // Points on the 24 × 24 button that separate the red disc from the white stroke and dot.
    // Corners outside the disc are checked for transparency below.
    const Probe probes[] = {
        { 12, 2, red },     // disc above the stroke
        { 3, 12, red },     // disc left of the mark
        { 11, 5, white },   // stroke
        { 12, 13, white },  // stroke's lower end
        { 11, 15, red },    // gap between stroke and dot
        { 12, 19, white },  // dot
        { 20, 12, red },    // disc right of the mark
    };

    for (const auto& p : probes)
        EXPECT_EQ (idle.getPixelAt (p.x, p.y).getARGB(), p.colour.getARGB()) << "at " << p.x << ", " << p.y;

    EXPECT_EQ (idle.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (idle.getPixelAt (23, 23).getAlpha(), 0);

    // Hover and press must draw exactly the idle picture.
    for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        button.setState (state);
        EXPECT_EQ (pixelDifference (paintComponent (button), idle), "") << "state " << state;
    }

    // A green RGB image at 0.3 opacity with a blue overlay: if the drawing stays the same, the
    // look ignores the button's images and overlays.
    juce::Image other (juce::Image::RGB, 5, 5, true);
    other.clear (other.getBounds(), juce::Colours::green);
    button.setState (juce::Button::buttonNormal);
    button.setImages (false, false, false, other, 0.3f, juce::Colours::blue,
                      other, 0.3f, juce::Colours::blue, other, 0.3f, juce::Colours::blue, 0.0f);
    EXPECT_EQ (pixelDifference (paintComponent (button), idle), "");

    button.setLookAndFeel (nullptr);
}

// Each control of the window has its own look-and-feel object, of its own class, owned by the editor.
TEST (EditorLooks, EachControlHasItsOwnLookAndFeel)
{
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);

    struct Case
    {
        const char* control;
        juce::Component* component;
        bool (*isItsClass) (juce::LookAndFeel&);
    };

    // The button cases use dynamic_cast, which also accepts subclasses. The slider case compares
    // typeid, so it accepts CustomLookAndFeel only and rejects any class derived from it.
    const Case cases[] = {
        { "enable", editor.enableButton.get(), [] (juce::LookAndFeel& l) { return dynamic_cast<CustomLookAndFeel_EnableBtn*> (&l) != nullptr; } },
        { "turbo", editor.turboButton.get(), [] (juce::LookAndFeel& l) { return dynamic_cast<CustomLookAndFeel_TurboBtn*> (&l) != nullptr; } },
        { "safe", editor.safeButton.get(), [] (juce::LookAndFeel& l) { return dynamic_cast<CustomLookAndFeel_SafeBtn*> (&l) != nullptr; } },
        { "monitor", editor.monitorButton.get(), [] (juce::LookAndFeel& l) { return dynamic_cast<CustomLookAndFeel_MonitorBtn*> (&l) != nullptr; } },
        { "badge", &editor.notificationButton, [] (juce::LookAndFeel& l) { return dynamic_cast<CustomLookAndFeel_NoticationBtn*> (&l) != nullptr; } },
        { "level", editor.levelSlider.get(), [] (juce::LookAndFeel& l) { return typeid (l) == typeid (CustomLookAndFeel); } },
    };

    std::set<juce::LookAndFeel*> seen;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        ASSERT_NE (c.component, nullptr);
        auto& look = c.component->getLookAndFeel();
        // A control left on the default look-and-feel would fail here, before its class is
        // checked.
        EXPECT_NE (&look, &juce::LookAndFeel::getDefaultLookAndFeel());
        EXPECT_TRUE (c.isItsClass (look));
        // insert's second is false when the pointer was already seen, so two controls sharing one
        // object fail.
        EXPECT_TRUE (seen.insert (&look).second) << "shared with another control";
    }
}

// Checked through the colour IDs' numbers, so the test does not lean on the names the code uses.
// Only the slider's look-and-feel carries the scheme; the switches keep the base colours.
TEST (SquareColours, TheSliderLookHoldsTheScheme)
{
    VelmorAudioProcessor processor;
    VelmorAudioProcessorEditor editor (processor);
    auto& sliderLook = editor.levelSlider->getLookAndFeel();
    // A plain V3 instance gives the colours a look holds when nothing has set them.
    const juce::LookAndFeel_V3 base;

    struct Case
    {
        const char* what;
        int id;
        juce::uint32 argb;
    };

    const Case cases[] = {
        { "slider thumb, light grey", 0x1001300, 0xfff2f2f2 },
        { "text box outline, transparent white", 0x1001700, 0x00ffffff },
        { "text button on, red", 0x1000101, 0xffff0000 },
        { "text button text on, white", 0x1000103, 0xffffffff },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (sliderLook.findColour (c.id).getARGB(), c.argb);
        // For the same IDs, the turbo switch's look must still report the base value.
        EXPECT_EQ (editor.turboButton->getLookAndFeel().findColour (c.id), base.findColour (c.id));
    }
}

// The "on" pair of a text button is the "off" pair crossed over, read back after it is stored,
// and the scheme replaces whatever the look-and-feel held before.
TEST (SquareColours, OnPairIsTheOffPairCrossedOver)
{
    juce::LookAndFeel_V3 look;

    // All four are made green first, so the checks below can tell that the scheme overwrote them.
    for (int id : { (int) juce::TextButton::buttonOnColourId, (int) juce::TextButton::textColourOnId,
                    (int) juce::Slider::thumbColourId, (int) juce::Slider::trackColourId })
        look.setColour (id, juce::Colours::green);

    setupSquareLookAndFeelColours (look);

    // The on background must equal the off text, and the on text must equal the off background.
    EXPECT_EQ (look.findColour (juce::TextButton::buttonOnColourId), look.findColour (juce::TextButton::textColourOffId));
    EXPECT_EQ (look.findColour (juce::TextButton::textColourOnId), look.findColour (juce::TextButton::buttonColourId));
    // Rules out every colour being equal, which would make the crossing hold trivially.
    EXPECT_NE (look.findColour (juce::TextButton::buttonOnColourId), look.findColour (juce::TextButton::buttonColourId));

    EXPECT_NE (look.findColour (juce::Slider::thumbColourId), juce::Colours::green);
    EXPECT_NE (look.findColour (juce::Slider::trackColourId), juce::Colours::green);
}
