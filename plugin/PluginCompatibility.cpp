/*
 * Implements the reference-counted object a VST3 host gets for the compatibility list.
 * queryInterface hands it out only as IPluginCompatibility or FUnknown, adding a reference;
 * release deletes it when the count reaches zero. getCompatibilityJSON builds a processor inside a
 * temporary framework initialiser, reads its replaced classes and writes the resulting JSON into
 * the host's stream.
 */
#include "plugin/PluginCompatibility.h"

#include "plugin/CompatibilityJson.h"
#include "plugin/PluginProcessor.h"

#include <utility>

using namespace Steinberg;

PluginCompatibility::PluginCompatibility (const Vst3ClassId& effectClassIn, ProcessorMaker makeProcessorIn)
    : effectClass (effectClassIn), makeProcessor (std::move (makeProcessorIn))
{
}

tresult PLUGIN_API PluginCompatibility::queryInterface (const TUID requested, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    if (FUnknownPrivate::iidEqual (requested, IPluginCompatibility::iid) || FUnknownPrivate::iidEqual (requested, FUnknown_iid))
    {
        // The reference added here belongs to the caller, who must release it.
        addRef();
        *obj = static_cast<IPluginCompatibility*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginCompatibility::addRef()
{
    return ++references;
}

uint32 PLUGIN_API PluginCompatibility::release()
{
    // The decremented value is kept so that, after delete this, no member is read again.
    const auto left = --references;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API PluginCompatibility::getCompatibilityJSON (IBStream* stream)
{
    if (stream == nullptr)
        return kInvalidArgument;

    std::vector<Vst3ClassId> replaced;
    {
        // A host may ask before it has created any instance; the processor needs the framework.
        const juce::ScopedJuceInitialiser_GUI framework;
        // Declared after the initialiser, the processor is destroyed first, while the framework is
        // still up.
        const auto processor = makeProcessor();

        // A maker that yields another processor type leaves the list empty, so "[]" is written.
        if (const auto* velmor = dynamic_cast<const VelmorAudioProcessor*> (processor.get()))
            replaced = velmor->getReplacedVst3Classes();
    }

    auto json = CompatibilityJson::write (effectClass, replaced);
    const auto size = static_cast<int32> (json.size());
    int32 written = 0;

    // A short write counts as failure, as does any error from the stream.
    if (stream->write (json.data(), size, &written) != kResultOk || written != size)
        return kResultFalse;

    return kResultTrue;
}
