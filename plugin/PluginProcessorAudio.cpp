// Placeholder block driver: passes audio through until the engine lands.
#include "plugin/PluginProcessor.h"

#include "engine/CCompress.h"

void VelmorAudioProcessor::prepareToPlay (double, int) {}
void VelmorAudioProcessor::releaseResources() {}
void VelmorAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void VelmorAudioProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}
