#include "plugin/SwitchParameter.h"

SwitchParameter::SwitchParameter (const juce::ParameterID& id, const juce::String& name, bool defaultOn,
                                  const juce::AudioParameterBoolAttributes& attributes)
    : juce::AudioParameterBool (id, name, defaultOn, attributes)
{
}

SwitchParameter::~SwitchParameter()
{
    cancelPendingUpdate();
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
    hostHasRawValue = true;

    // The wrappers ignore notifications sent while they deliver a host's value, so the
    // correction goes out later. Only the message thread may post; a correction made on the
    // audio thread (sample-accurate automation) is left for the host's next value.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void SwitchParameter::handleAsyncUpdate()
{
    if (hostHasRawValue.exchange (false))
        sendValueChangedMessageToListeners (static_cast<juce::AudioProcessorParameter&> (*this).getValue());
}
