#include "plugin/SwitchParameter.h"

SwitchParameter::SwitchParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultOn,
                                  const juce::AudioParameterBoolAttributes& attributes)
    : juce::AudioParameterBool (id, displayName, defaultOn, attributes)
{
    // Inside a plug-in wrapper or an application; a bare processor (tests, tools) has no
    // host to tell.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (10);
}

SwitchParameter::~SwitchParameter()
{
    stopTimer();
}

void SwitchParameter::valueChanged (bool isOn)
{
    auto& parameter = static_cast<juce::AudioProcessorParameter&> (*this);
    const float exact = isOn ? 1.0f : 0.0f;

    if (parameter.getValue() == exact)
        return;

    // A plain atomic store in the base class, safe on the audio thread; it calls back here
    // with the value now exact.
    parameter.setValue (exact);

    // The wrappers ignore notifications sent while they deliver a host's value, and this
    // may be the audio thread: the correction goes out from the timer.
    hostHasRawValue = true;
}

void SwitchParameter::timerCallback()
{
    if (hostHasRawValue.exchange (false))
        sendValueChangedMessageToListeners (static_cast<juce::AudioProcessorParameter&> (*this).getValue());
}
