#include "editor/PluginEditor.h"

VelmorAudioProcessorEditor::VelmorAudioProcessorEditor (VelmorAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setSize (350, 600);
}

VelmorAudioProcessorEditor::~VelmorAudioProcessorEditor() = default;

void VelmorAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
void VelmorAudioProcessorEditor::resized() {}
void VelmorAudioProcessorEditor::timerCallback() {}
void VelmorAudioProcessorEditor::handleAsyncUpdate() {}
void VelmorAudioProcessorEditor::sliderDragStarted (juce::Slider*) {}
void VelmorAudioProcessorEditor::sliderDragEnded (juce::Slider*) {}
void VelmorAudioProcessorEditor::sliderValueChanged (juce::Slider*) {}
void VelmorAudioProcessorEditor::buttonClicked (juce::Button*) {}
void VelmorAudioProcessorEditor::drawBG() {}
void VelmorAudioProcessorEditor::drawNum (juce::Graphics&, int, int, char) {}
juce::AudioParameterFloat* VelmorAudioProcessorEditor::getParameterForSlider (juce::Slider*) { return nullptr; }
void VelmorAudioProcessorEditor::showAboutDialog() {}
