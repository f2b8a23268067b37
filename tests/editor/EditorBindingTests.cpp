// The window's children and how they talk to the host: gestures, values, polling.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

using namespace editortest;
using Kind = HostRecorder::Event::Kind;

namespace
{
// Host gesture events carry the parameter's position in this list, so Level's begin, change and
// end events are expected at index 1.
constexpr int levelIndex = 1; // parameters are listed Enable, Level, Turbo, Safe, Monitor
} // namespace

// getChildComponent(i) is compared with row i of the table, so the table's order is the order in
// which the editor must add its children.
TEST (EditorLayout, ChildrenInCreationOrderWithTheirBounds)
{
    EditorFixture f;
    auto& e = *f.editor;

    EXPECT_EQ (e.getWidth(), 350);
    EXPECT_EQ (e.getHeight(), 600);
    EXPECT_FALSE (e.isResizable());

    struct Child
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
        bool visible;
    };

    // The notification button is the only child expected to be hidden at first; the level slider
    // spans the full width from y 65 down to 481.
    const Child expected[] = {
        { e.enableButton.get(), { 12, 10, 44, 44 }, true },
        { e.levelSlider.get(), { 0, 65, 350, 416 }, true },
        { e.turboButton.get(), { 72, 492, 207, 69 }, true },
        { e.safeButton.get(), { 256, 515, 94, 85 }, true },
        { e.monitorButton.get(), { 0, 515, 94, 85 }, true },
        { &e.logoButton, { 185, 11, 159, 48 }, true },
        { &e.unitButton, { 79, 12, 97, 41 }, true },
        { &e.notificationButton, { 320, 6, 24, 24 }, false },
    };

    // Checked first and fatally, so the loop below never reads past the end of the table.
    ASSERT_EQ (e.getNumChildComponents(), (int) std::size (expected));

    for (int i = 0; i < e.getNumChildComponents(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_NE (expected[i].component, nullptr);
        EXPECT_EQ (e.getChildComponent (i), expected[i].component);
        EXPECT_EQ (expected[i].component->getBounds(), expected[i].bounds);
        EXPECT_EQ (expected[i].component->isVisible(), expected[i].visible);
    }

    EXPECT_EQ (e.enableButton->getName(), "Enable");
    EXPECT_EQ (e.turboButton->getName(), "Turbo");
    EXPECT_EQ (e.safeButton->getName(), "Safe");
    EXPECT_EQ (e.monitorButton->getName(), "Monitor");
    EXPECT_EQ (e.levelSlider->getName(), "Level");
    // The slider must be tied to dbMain, the parameter the other tests drive as the level.
    EXPECT_EQ (e.getParameterForSlider (e.levelSlider.get()), f.processor.dbMain);
}

// Until the first tick the editor has not read the parameters, so all four buttons are expected
// on.
TEST (EditorLayout, SwitchesStartOnUntilTheFirstTick)
{
    EditorFixture f;
    for (auto* b : { f.editor->enableButton.get(), f.editor->turboButton.get(), f.editor->safeButton.get(),
                     f.editor->monitorButton.get() })
        EXPECT_TRUE (b->getToggleState()) << b->getName();

    f.editor->timerCallback();

    // Defaults: Enable on, the others off.
    EXPECT_TRUE (f.editor->enableButton->getToggleState());
    EXPECT_FALSE (f.editor->turboButton->getToggleState());
    EXPECT_FALSE (f.editor->safeButton->getToggleState());
    EXPECT_FALSE (f.editor->monitorButton->getToggleState());
    // Syncing the buttons from the parameters must send nothing back to the host.
    EXPECT_TRUE (f.host.events.empty()) << describe (f.host.events);
}

TEST (LevelSlider, IsConfiguredForRelativeFineDrags)
{
    EditorFixture f;
    auto& s = *f.editor->levelSlider;

    EXPECT_EQ (s.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (s.getMinimum(), 0.0);
    EXPECT_EQ (s.getMaximum(), 1.0);
    // A 0.001 interval is the grid that every drag result below is rounded to.
    EXPECT_EQ (s.getInterval(), 0.001);
    EXPECT_FALSE (s.getSliderSnapsToMousePosition());
    EXPECT_FALSE (s.getVelocityBasedMode());
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    // 500 pixels of drag span the whole 0 to 1 range, so each pixel moves the level by 0.002.
    EXPECT_EQ (s.getMouseDragSensitivity(), 500);
}

// One drag: press, move, release. Every value is on the 0.001 grid and the host hears one gesture.
TEST (LevelSlider, DragsMoveTheLevelRelativelyInsideOneGesture)
{
    struct Case
    {
        const char* name;
        float start;
        float pressY;
        float dragBy; // pixels, positive is up
        float expected;
    };

    // Each expected value is start plus dragBy / 500, clamped to 0..1 and put on the 0.001 grid:
    // 0.2 + 61/500 = 0.322, 0.5 - 100/500 = 0.3, 0.9 + 300/500 clamps to 1.0, and 0.7/500 = 0.0014
    // lands on 0.001.
    const Case cases[] = {
        { "500 px up covers the whole range", 0.0f, 400.0f, 500.0f, 1.0f },
        { "250 px up is half the range", 0.0f, 300.0f, 250.0f, 0.5f },
        { "dragging down lowers the level", 0.5f, 100.0f, -100.0f, 0.3f },
        { "the press point does not make the value jump", 0.2f, 10.0f, 61.0f, 0.322f },
        { "beyond the ends the value stays in range", 0.9f, 200.0f, 300.0f, 1.0f },
        { "fractions of a pixel fall on the 0.001 grid", 0.0f, 200.0f, 0.7f, 0.001f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        f.processor.dbMain->setValueNotifyingHost (c.start);
        // The tick pulls the start value into the slider; clearing the events after it leaves only
        // what the drag itself sends.
        f.editor->timerCallback();
        f.host.events.clear();

        auto& slider = *f.editor->levelSlider;
        const juce::Point<float> press { 175.0f, c.pressY };
        // Screen y grows downwards, so a drag upwards ends at a smaller y.
        const juce::Point<float> release { 175.0f, c.pressY - c.dragBy };

        mouseDown (slider, press);
        // With snapping to the mouse position off, the press point itself sets nothing; only the
        // distance dragged counts.
        EXPECT_FLOAT_EQ (f.processor.dbMain->get(), c.start) << "a press alone changes nothing";
        mouseDrag (slider, press, release);
        mouseUp (slider, press, release);

        EXPECT_NEAR (f.processor.dbMain->get(), c.expected, 1.0e-6f);
        EXPECT_NEAR (slider.getValue(), c.expected, 1.0e-6);

        const auto& events = f.host.events;
        ASSERT_GE (events.size(), 2u) << describe (events);
        EXPECT_EQ (events.front(), (HostRecorder::Event { Kind::begin, levelIndex, 0.0f })) << describe (events);
        EXPECT_EQ (events.back(), (HostRecorder::Event { Kind::end, levelIndex, 0.0f })) << describe (events);
        EXPECT_EQ (f.host.count (Kind::begin), 1);
        EXPECT_EQ (f.host.count (Kind::end), 1);
        // The whole drag is a single mouseDrag call, so exactly one value change is expected,
        // sitting between the begin and the end.
        EXPECT_EQ (f.host.count (Kind::change), 1) << describe (events);
        EXPECT_NEAR (events[1].value, c.expected, 1.0e-6f);
    }
}

TEST (LevelSlider, ManySmallMovesSendOnlyRealChanges)
{
    EditorFixture f;
    auto& slider = *f.editor->levelSlider;
    const juce::Point<float> press { 175.0f, 300.0f };

    mouseDown (slider, press);
    float y = press.y;

    for (int i = 0; i < 10; ++i)
    {
        y -= 0.3f; // less than a step per move: some moves reach no new step
        mouseDrag (slider, press, { 175.0f, y });
    }

    mouseDrag (slider, press, { 175.0f, y }); // no movement, no change
    mouseUp (slider, press, { 175.0f, y });

    // 3 px in ten moves: the steps 0.001 to 0.006, each sent once.
    EXPECT_NEAR (f.processor.dbMain->get(), 0.006f, 1.0e-6f);
    EXPECT_EQ (f.host.count (Kind::begin), 1);
    EXPECT_EQ (f.host.count (Kind::end), 1);
    // Each move adds 0.3 / 500 = 0.0006; rounded to the nearest step, the ten positions give
    // 0.001, 0.001, 0.002, 0.002, 0.003, 0.004, 0.004, 0.005, 0.005 and 0.006, and repeated values
    // are not sent.
    EXPECT_EQ (f.host.count (Kind::change), 6) << describe (f.host.events);
}

TEST (Switches, OneClickIsOneGestureAroundOneChange)
{
    struct Case
    {
        const char* name;
        // A pointer to member lets one table reach the matching button on each fresh editor.
        std::unique_ptr<juce::ToggleButton> VelmorAudioProcessorEditor::*button;
        int index;
        bool initiallyOn;
    };

    // index is the switch's position in the processor's parameter list; initiallyOn is the default
    // that the first tick shows.
    const Case cases[] = {
        { "Enable", &VelmorAudioProcessorEditor::enableButton, 0, true },
        { "Turbo", &VelmorAudioProcessorEditor::turboButton, 2, false },
        { "Safe", &VelmorAudioProcessorEditor::safeButton, 3, false },
        { "Monitor", &VelmorAudioProcessorEditor::monitorButton, 4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        f.editor->timerCallback();
        auto& button = *((*f.editor).*c.button);
        auto* parameter = f.processor.getParameters()[c.index];

        // Two clicks per switch: the first moves it away from its default and the second moves it
        // back, so both directions are checked.
        for (bool expectedOn : { ! c.initiallyOn, c.initiallyOn })
        {
            f.host.events.clear();
            click (button);

            const std::vector<HostRecorder::Event> expected {
                { Kind::begin, c.index, 0.0f },
                { Kind::change, c.index, expectedOn ? 1.0f : 0.0f },
                { Kind::end, c.index, 0.0f },
            };
            // The begin, change and end events must arrive in that order, and only the change
            // carries a value, 1 for on and 0 for off.
            EXPECT_EQ (f.host.events, expected) << describe (f.host.events);
            EXPECT_EQ (parameter->getValue(), expectedOn ? 1.0f : 0.0f);
            EXPECT_EQ (button.getToggleState(), expectedOn);

            // The poll agrees with the click and says nothing to the host.
            f.host.events.clear();
            f.editor->timerCallback();
            EXPECT_EQ (button.getToggleState(), expectedOn);
            EXPECT_TRUE (f.host.events.empty()) << describe (f.host.events);
        }
    }
}

TEST (Switches, ClickOnASwitchAlreadyMatchingItsParameterSendsNoValue)
{
    // Before the first tick every switch shows on, so a click turns Turbo's button off while its
    // parameter is off already: the gesture is sent, the value is not.
    EditorFixture f;
    click (*f.editor->turboButton);

    // Index 2 is Turbo's position in the parameter list.
    const std::vector<HostRecorder::Event> expected { { Kind::begin, 2, 0.0f }, { Kind::end, 2, 0.0f } };
    EXPECT_EQ (f.host.events, expected) << describe (f.host.events);
    EXPECT_EQ (f.processor.dbTurbo->get(), false);
}

TEST (UnitToggle, FlipsTheReadOutUnitWithoutTellingTheHost)
{
    EditorFixture f;
    f.processor.dbMain->setValueNotifyingHost (0.5f);
    f.editor->timerCallback();
    f.host.events.clear();
    // Level 0.5 reads 50 in percent and 9 in decibels; the read-out follows the unit only on the
    // next tick.
    EXPECT_DOUBLE_EQ (f.editor->displayValue, 50.0);

    click (f.editor->unitButton);
    EXPECT_TRUE (f.processor.isDecibel);
    f.editor->timerCallback();
    EXPECT_DOUBLE_EQ (f.editor->displayValue, 9.0);

    click (f.editor->unitButton);
    EXPECT_FALSE (f.processor.isDecibel);
    f.editor->timerCallback();
    EXPECT_DOUBLE_EQ (f.editor->displayValue, 50.0);

    // The unit is a processor field, not a parameter, so flipping it twice sends the host nothing.
    EXPECT_TRUE (f.host.events.empty()) << describe (f.host.events);
}

TEST (Polling, HostAutomationReachesSliderAndReadOutWithinATickWithNoEcho)
{
    EditorFixture f;
    ASSERT_TRUE (showOnDesktop (*f.editor));
    // Once shown, the editor's own timer runs; the pump gives it time to settle before any events
    // are counted.
    pumpMessages (120);

    for (float level : { 0.25f, 0.731f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (level);
        // The change comes from the host side, so the editor has to find the new value by polling.
        f.processor.dbMain->setValueNotifyingHost (level);
        f.host.events.clear();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto* editor = f.editor.get();
        // The slider keeps its value on its own 0.001 grid.
        ASSERT_TRUE (pumpUntil ([=] { return std::abs (editor->levelSlider->getValue() - level) < 1.0e-6
                                             && editor->displayValue == level * 100.0; },
                                1000));
        // One 50 ms period plus generous scheduling slack on a busy machine.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 150.0);

        // A further 120 ms of ticks: copying the value into the slider must not be reported back
        // to the host as a user change.
        pumpMessages (120);
        EXPECT_TRUE (f.host.events.empty()) << describe (f.host.events);
    }
}

TEST (Polling, RendersOnlyWhileShowingAndOneAtATime)
{
    EditorFixture f;
    // Marks an update as available, which gives a tick while showing a reason to reveal the
    // notification badge.
    f.editor->updateAvailable->store (true);

    // Hidden: controls are synced, but no render is requested and the badge is left alone.
    f.processor.dbSafe->setValueNotifyingHost (1.0f);
    f.editor->timerCallback();
    EXPECT_TRUE (f.editor->safeButton->getToggleState());
    EXPECT_FALSE (f.editor->isUpdatePending());
    EXPECT_FALSE (f.editor->notificationButton.isVisible());

    ASSERT_TRUE (showOnDesktop (*f.editor));
    // With the timer stopped, each tick below is a direct call, so pending renders can be followed
    // without ticks from the timer.
    f.editor->stopTimer(); // tick by hand from here on
    // Lets any render requested after showing be delivered, so the checks below start with none
    // pending.
    pumpUntil ([&] { return ! f.editor->isUpdatePending(); }, 1000);

    // The first manual tick while showing reveals the badge and leaves a render pending.
    f.editor->timerCallback();
    EXPECT_TRUE (f.editor->notificationButton.isVisible());
    EXPECT_TRUE (f.editor->isUpdatePending());

    // A tick while the render is undelivered changes nothing about the pending render.
    f.editor->timerCallback();
    EXPECT_TRUE (f.editor->isUpdatePending());

    // The pending render is still delivered by the message loop.
    EXPECT_TRUE (pumpUntil ([&] { return ! f.editor->isUpdatePending(); }, 1000));
}

TEST (ParamError, UnknownParameterIDsRaiseAWarningAndGetNoControl)
{
    VelmorAudioProcessor processor;
    // Three parameters with IDs the editor does not know: one bool, one float and one int.
    processor.addParameter (new juce::AudioParameterBool (juce::ParameterID { "dbExtra", 1 }, "Extra", false));
    processor.addParameter (new juce::AudioParameterFloat (juce::ParameterID { "dbDrive", 1 }, "Drive", 0.0f, 1.0f, 0.0f));
    processor.addParameter (new juce::AudioParameterInt (juce::ParameterID { "dbSteps", 1 }, "Steps", 0, 4, 0));

    {
        VelmorAudioProcessorEditor editor (processor);
        pumpMessages (50);

        std::vector<juce::AlertWindow*> boxes;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                boxes.push_back (box);

        // Only two boxes are expected, one each for the bool and float parameters; the int
        // parameter dbSteps raises none.
        ASSERT_EQ (boxes.size(), 2u);
        std::vector<juce::String> descriptions;

        for (auto* box : boxes)
        {
            EXPECT_EQ (box->getName(), "ParamError");
            EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
            descriptions.push_back (box->getDescription());
        }

        // Sorted so the checks do not depend on the order in which the boxes appear on the
        // desktop.
        std::sort (descriptions.begin(), descriptions.end());
        EXPECT_EQ (descriptions[0], "ParamError. paramID : dbDrive");
        EXPECT_EQ (descriptions[1], "ParamError. paramID : dbExtra");

        // Everything else is made as usual.
        EXPECT_EQ (editor.getNumChildComponents(), 8);
        EXPECT_NE (editor.levelSlider, nullptr);
        EXPECT_NE (editor.monitorButton, nullptr);

        // Closing the boxes and pumping lets them leave the desktop before the editor is
        // destroyed.
        for (auto* box : boxes)
            box->exitModalState (0);

        pumpMessages (50);
    }

    // With the editor gone and the boxes closed, nothing may be left on the desktop.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}
