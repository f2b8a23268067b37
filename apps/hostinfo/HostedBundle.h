#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a VST3 bundle through JUCE's VST3 host, the way a DAW does.
namespace HostedBundle
{
    // The bundle this build produced. Inline, so only the tests that ask for it carry the
    // build folder's path; the installed program never does.
    inline juce::String builtBundlePath() { return VELMOR_VST3_BUNDLE; }

    // The first effect class of the bundle, created at the given rate and block size; null and
    // a message when it can not be loaded.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundlePath, double sampleRate,
                                                     int blockSize, juce::String& error);

    // The component's own state stream (IComponent::getState), as a host stores it in a project.
    juce::MemoryBlock componentState (juce::AudioPluginInstance&);
    bool setComponentState (juce::AudioPluginInstance&, const juce::MemoryBlock&);

    // The VST3 parameter ID a host stores automation under.
    juce::String vst3ParameterId (juce::AudioProcessorParameter&);
}
