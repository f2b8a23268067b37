/*
 * The editor builds its controls from the processor's parameter list and keeps them in step with
 * the processor on a 50 ms timer. User changes go back to the host as change gestures. The
 * constructor matches each bool parameter to a switch slot by ID and the float parameter "dbMain"
 * to the level slider. Any other ID raises a warning box and gets no control. Each tick copies
 * parameter values into the controls and the read-out value, then, while the editor is showing,
 * queues one render of the composited face, which paint only copies. Listener callbacks find a
 * control's parameter again by the control's name, so each control is named after its parameter's
 * display name.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorLayout.h"
#include "editor/FetchImage.h"
#include "editor/UpdateCheck.h"
#include "platform/PreferredLanguage.h"
#include "platform/WineRepaints.h"

#include <algorithm>

namespace
{
// Time between ticks; each tick pulls parameter values into the controls and may queue a render.
constexpr int tickPeriodMs = 50;
// The same cap is used when naming controls and when looking them up, so both sides produce equal
// strings.
constexpr int nameLengthLimit = 100;

// The controls are bound to parameters by their display name, first match in list order.
juce::AudioProcessorParameter* findParameterByName (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (nameLengthLimit) == name)
            return parameter;

    return nullptr;
}

// A raw value of 0.5 or more counts as on, so 0.49 is off and 0.5 is on; a missing parameter reads
// as off.
bool isOn (const juce::AudioProcessorParameter* parameter)
{
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}

void syncSwitch (juce::ToggleButton* button, const juce::AudioProcessorParameter* parameter)
{
    if (button != nullptr)
        button->setToggleState (isOn (parameter), juce::dontSendNotification);
}

// A slot's button stays null when its parameter never appeared, so the look-and-feel is only
// detached from a button that exists.
void releaseComponent (std::unique_ptr<juce::ToggleButton>& button)
{
    if (button != nullptr)
        button->setLookAndFeel (nullptr);

    button.reset();
}

void showParameterError (const juce::String& parameterID)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "ParamError",
                                            "paramID : " + parameterID);
}
} // namespace

VelmorAudioProcessorEditor::VelmorAudioProcessorEditor (VelmorAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    // Process-wide; the alert windows pick it up too.
    applyLanguageTypeface();

    // Transparent canvas the size of the window: drawBG composites the face into it, and paint
    // only copies it out.
    backgroundImage = juce::Image (juce::Image::ARGB, layout::windowWidth, layout::windowHeight, true);

    setupSquareLookAndFeelColours (sliderLookAndFeel);

    // The slots hold references to the editor's button pointers, so assigning slot->button below
    // fills enableButton, turboButton and the others.
    const auto switches = switchTable();

    for (auto* parameter : audioProcessor.getParameters())
    {
        // Parameters without an ID cannot be matched to a control and are skipped silently.
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withID == nullptr)
            continue;

        const auto& id = withID->paramID;

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            const auto slot = std::find_if (switches.begin(), switches.end(),
                                            [&id] (const SwitchSlot& s) { return id == s.parameterID; });

            if (slot == switches.end())
            {
                showParameterError (id);
                continue;
            }

            slot->button = std::make_unique<juce::ToggleButton>();
            auto& toggle = *slot->button;
            // buttonClicked finds the parameter again through this name.
            toggle.setName (parameter->getName (nameLengthLimit));
            addAndMakeVisible (toggle);
            // Every switch starts lit; the first tick sets the real states.
            toggle.setToggleState (true, juce::dontSendNotification);
            toggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
            toggle.addListener (this);
            toggle.setLookAndFeel (&slot->lookAndFeel);
        }
        else if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
        {
            // Only dbMain drives the slider; any other float parameter gets the warning and no
            // control.
            if (id != "dbMain")
            {
                showParameterError (id);
                continue;
            }

            levelSlider = std::make_unique<juce::Slider> (parameter->getName (nameLengthLimit));
            addAndMakeVisible (*levelSlider);
            levelSlider->setSliderStyle (juce::Slider::LinearVertical);
            levelSlider->addListener (this);
            // The slider's 0 to 1 value is written straight into the parameter and read straight
            // back from get() on each tick.
            levelSlider->setRange (0.0, 1.0, 0.001);
            // Relative drags: pressing on the slider must not make the level jump.
            levelSlider->setSliderSnapsToMousePosition (false);
            levelSlider->setVelocityBasedMode (false);
            levelSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            levelSlider->setMouseDragSensitivity (500);
            levelSlider->setLookAndFeel (&sliderLookAndFeel);
        }
    }

    addAndMakeVisible (logoButton);
    logoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoButton.setToggleState (true, juce::dontSendNotification);
    logoButton.addListener (this);

    addAndMakeVisible (unitButton);
    unitButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    unitButton.addListener (this);

    // Added hidden; the tick shows it only while an update is flagged.
    addChildComponent (notificationButton);
    notificationButton.setLookAndFeel (&notificationLookAndFeel);
    notificationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    notificationButton.setToggleState (true, juce::dontSendNotification);
    notificationButton.addListener (this);
    // The badge is drawn by its look-and-feel; the button only calls it when it holds an image.
    const auto logo = fetchImage (images::logo);
    // All three states get the logo only so the button has an image to draw with; the badge's
    // look-and-feel paints over it regardless.
    notificationButton.setImages (false, false, false,
                                  logo, 1.0f, juce::Colours::transparentBlack,
                                  logo, 1.0f, juce::Colours::transparentBlack,
                                  logo, 1.0f, juce::Colours::transparentBlack,
                                  0.0f);
    notificationButton.setVisible (false);

    setSize (layout::windowWidth, layout::windowHeight);

    // Initial read-out is dbMain times 18 in decibel mode or times 100 otherwise, so 0.5 gives 9.0
    // or 50.0.
    if (audioProcessor.dbMain != nullptr)
        displayValue = audioProcessor.dbMain->get() * (audioProcessor.isDecibel ? 18.0 : 100.0);

    // First render, so paint has a face before the first tick; every switch is still lit at this
    // point.
    drawBG();

    startTimer (tickPeriodMs);

    // The background check gets its own share of the flag; the tick reads it to show the badge.
    startUpdateCheck (updateAvailable);
}

VelmorAudioProcessorEditor::~VelmorAudioProcessorEditor()
{
    // The timer and any queued render are stopped first, so neither runs on a half-destroyed
    // editor.
    stopTimer();
    cancelPendingUpdate();

    updateWindow.reset();
    aboutWindow.reset();

    // Each component lets go of its look-and-feel before the look-and-feel goes.
    for (auto& slot : switchTable())
        releaseComponent (slot.button);

    if (levelSlider != nullptr)
        levelSlider->setLookAndFeel (nullptr);

    levelSlider.reset();

    notificationButton.setLookAndFeel (nullptr);
}

void VelmorAudioProcessorEditor::resized()
{
    for (const auto& slot : switchTable())
        if (slot.button != nullptr)
            slot.button->setBounds (slot.bounds());

    // Left edge at 0; width comes from the thumb image.
    if (levelSlider != nullptr)
        levelSlider->setBounds (0, layout::sliderTop, fetchImage (images::sliderThumb).getWidth(), layout::sliderHeight);

    notificationButton.setBounds (layout::badgeBounds);

    const auto logo = fetchImage (images::logo);
    // The click area covers exactly the logo that drawBG paints at the same point.
    logoButton.setBounds (layout::logoTopLeft.x, layout::logoTopLeft.y, logo.getWidth(), logo.getHeight());

    unitButton.setBounds (layout::unitArea);
}

void VelmorAudioProcessorEditor::timerCallback()
{
    // Under Wine the last tick's repaint reaches the screen only this way (WineRepaints.h).
    flushRepaintsUnderWine();

    // Values are copied without notification, so host automation never sees an echo.
    syncSwitch (enableButton.get(), audioProcessor.dbEnable);

    if (levelSlider != nullptr && audioProcessor.dbMain != nullptr)
        levelSlider->setValue (audioProcessor.dbMain->get(), juce::dontSendNotification);

    // Recomputed on every tick, so a unit switch or a host change reaches the read-out at the next
    // render.
    if (audioProcessor.dbMain != nullptr)
        displayValue = audioProcessor.dbMain->get() * (audioProcessor.isDecibel ? 18.0 : 100.0);

    syncSwitch (turboButton.get(), audioProcessor.dbTurbo);
    syncSwitch (safeButton.get(), audioProcessor.dbSafe);
    syncSwitch (monitorButton.get(), audioProcessor.dbMonitor);

    // A hidden editor still syncs its values but skips the badge and rendering.
    if (! isShowing())
        return;

    notificationButton.setVisible (updateAvailable->load());

    // Rendering costs far more than the tick: keep at most one render outstanding.
    if (isUpdatePending())
        return;

    // handleAsyncUpdate renders without repainting, so a new render reaches the screen through a
    // later repaint, at the latest the next tick's.
    triggerAsyncUpdate();
    repaint();
}

void VelmorAudioProcessorEditor::handleAsyncUpdate()
{
    drawBG();
}

juce::AudioParameterFloat* VelmorAudioProcessorEditor::getParameterForSlider (juce::Slider* slider)
{
    if (slider == nullptr)
        return nullptr;

    // Null when the name matches no float parameter, including a null slider.
    return dynamic_cast<juce::AudioParameterFloat*> (findParameterByName (audioProcessor, slider->getName()));
}

void VelmorAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    // Begin and end bracket a drag so the host records it as one gesture.
    if (auto* parameter = getParameterForSlider (slider))
        parameter->beginChangeGesture();
}

void VelmorAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider (slider))
        parameter->endChangeGesture();
}

void VelmorAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* parameter = getParameterForSlider (slider);

    // Only the level slider writes its parameter.
    if (parameter == nullptr || slider != levelSlider.get())
        return;

    const auto value = (float) slider->getValue();

    // An unchanged value is not sent to the host again.
    if (! juce::approximatelyEqual (value, parameter->get()))
        *parameter = value;
}

void VelmorAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // Both open the about dialog, which shows the update notice first while an update is flagged.
    if (button == &logoButton || button == &notificationButton)
    {
        showAboutDialog();
        return;
    }

    if (button == &unitButton)
    {
        // A display preference, not a host parameter: the read-out follows at the next tick.
        audioProcessor.isDecibel = ! audioProcessor.isDecibel;
        return;
    }

    // Looked up by the button's name; the logo, badge and unit buttons were handled above.
    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (findParameterByName (audioProcessor, button->getName()));

    if (parameter == nullptr)
        return;

    const auto switches = switchTable();
    // Only the four switch buttons may write a parameter.
    const bool isSwitch = std::any_of (switches.begin(), switches.end(),
                                       [button] (const SwitchSlot& s) { return s.button.get() == button; });

    if (! isSwitch)
        return;

    // The button has already toggled itself, so the parameter takes the state just switched to.
    parameter->beginChangeGesture();
    *parameter = button->getToggleState();
    parameter->endChangeGesture();
}

