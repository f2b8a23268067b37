/*
 * Builds a ChainSettings from a processor's live parameters by matching each one on its ID and
 * type. The float "dbMain" gives the level, and the booleans "dbEnable", "dbTurbo", "dbSafe" and
 * "dbMonitor" give the switches.
 */
#include "PluginChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

ChainSettings chainOf (juce::AudioProcessor& processor)
{
    ChainSettings chain;
    for (auto* p : processor.getParameters())
    {
        // Parameters without an ID can't be matched by name, so they are skipped. A field whose
        // parameter never turns up keeps the value ChainSettings starts with.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr)
            continue;
        const auto id = withId->paramID;
        if (auto* level = dynamic_cast<juce::AudioParameterFloat*> (p); level != nullptr && id == "dbMain")
            chain.level = (double) level->get();
        else if (auto* on = dynamic_cast<juce::AudioParameterBool*> (p))
        {
            if (id == "dbEnable")       chain.enable = on->get();
            else if (id == "dbTurbo")   chain.turbo = on->get();
            else if (id == "dbSafe")    chain.safe = on->get();
            else if (id == "dbMonitor") chain.monitor = on->get();
        }
    }
    return chain;
}
