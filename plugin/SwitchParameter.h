#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// A two-state parameter that holds exactly 0 or 1. Hosts may send any normalised value to a
// switch; keeping the in-between value would let a host read back a number that no saved
// state can reproduce, since the state stores only on or off.
class SwitchParameter : public juce::AudioParameterBool, private juce::Timer
{
public:
    SwitchParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultOn,
                     const juce::AudioParameterBoolAttributes& attributes);
    ~SwitchParameter() override;

private:
    // Called by the base class after each store: replaces an in-between value by 0 or 1.
    void valueChanged (bool isOn) override;

    // Tells the host the value the switch really holds, from the message thread.
    void timerCallback() override;

    std::atomic<bool> hostHasRawValue { false };
};
