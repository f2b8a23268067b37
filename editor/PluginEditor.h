#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <memory>

#include "editor/CustomLookAndFeel.h"
#include "editor/SwitchSlot.h"
#include "plugin/PluginProcessor.h"

// The plug-in window: a 350 x 600 composited face with a level slider, four switches,
// the level read-out and the update badge.
class VelmorAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Slider::Listener,
                                   public juce::Timer,
                                   public juce::Button::Listener,
                                   public juce::AsyncUpdater
{
public:
    explicit VelmorAudioProcessorEditor (VelmorAudioProcessor&);
    ~VelmorAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    void drawBG();
    void drawNum (juce::Graphics& g, int x, int y, char c);
    juce::AudioParameterFloat* getParameterForSlider (juce::Slider*);
    void showAboutDialog();

    juce::Image backgroundImage;
    VelmorAudioProcessor& audioProcessor;

    // Look-and-feels are declared before the components so that they are destroyed after them.
    CustomLookAndFeel sliderLookAndFeel;
    CustomLookAndFeel_EnableBtn enableLookAndFeel;
    CustomLookAndFeel_TurboBtn turboLookAndFeel;
    CustomLookAndFeel_SafeBtn safeLookAndFeel;
    CustomLookAndFeel_MonitorBtn monitorLookAndFeel;
    CustomLookAndFeel_NoticationBtn notificationLookAndFeel;

    std::unique_ptr<juce::ToggleButton> enableButton;
    std::unique_ptr<juce::ToggleButton> turboButton;
    std::unique_ptr<juce::ToggleButton> safeButton;
    std::unique_ptr<juce::ToggleButton> monitorButton;
    juce::ImageButton logoButton;
    juce::ImageButton unitButton;
    std::unique_ptr<juce::Slider> levelSlider;
    double displayValue = 0.0;
    juce::ImageButton notificationButton;

    // Written by the update-check thread, read on the message thread. Shared by ownership so
    // a result arriving after the editor is gone lands in memory the thread still owns.
    std::shared_ptr<std::atomic<bool>> updateAvailable = std::make_shared<std::atomic<bool>> (false);

    std::unique_ptr<juce::AlertWindow> updateWindow;
    std::unique_ptr<juce::AlertWindow> aboutWindow;

private:
    // Each switch's parameter, button, look-and-feel, sprite and place, in drawing order.
    std::array<SwitchSlot, 4> switchTable();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioProcessorEditor)
};
