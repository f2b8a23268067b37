/*
 * Wraps JUCE's VST3 host: load scans a bundle and creates the first class found, and the state
 * helpers reach through the instance's extensions to the plug-in's IComponent to read or write the
 * state stream a host saves. componentOf serves both state calls, which give an empty block or
 * false when the instance shows no VST3 component.
 */
#include "HostedBundle.h"
#include "Vst3ModuleLibrary.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

namespace HostedBundle
{
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundlePath, double sampleRate,
                                                 int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
#if JUCE_WINDOWS
    // On Windows JUCE's host names a plug-in by the module inside the bundle, not the folder.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath);
    // A relative path is resolved against the working directory; a folder is swapped for the
    // module inside it, while any other path is passed as it stands.
    format.findAllTypesForFile (found, bundle.isDirectory() ? juce::String (vst3ModulePath (bundle.getFullPathName().toStdString()))
                                                            : bundle.getFullPathName());
#else
    format.findAllTypesForFile (found, bundlePath);
#endif

    if (found.isEmpty())
    {
        error = "no VST3 class found in " + bundlePath;
        return {};
    }

    // Only the first description found is created; a failure comes back as null with JUCE's
    // message in error.
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

namespace
{
struct ComponentVisitor : juce::ExtensionsVisitor
{
    Steinberg::Vst::IComponent* component = nullptr;
    // Called only for a VST3 instance; for any other kind the pointer stays null.
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
};

Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    ComponentVisitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}
} // namespace

juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock result;
    auto* component = componentOf (instance);

    if (component == nullptr)
        return result;

    Steinberg::MemoryStream stream;
    // The stream grows as the component writes; its bytes are copied out only when getState
    // succeeds, so a failure gives an empty block, the same as no component.
    if (component->getState (&stream) == Steinberg::kResultOk)
        result.append (stream.getData(), (size_t) stream.getSize());

    return result;
}

bool setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    auto* component = componentOf (instance);

    if (component == nullptr)
        return false;

    // The stream is built over the block's own bytes rather than a copy; the cast only meets the
    // constructor's non-const parameter.
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
    return component->setState (&stream) == Steinberg::kResultOk;
}

juce::String vst3ParameterId (juce::AudioProcessorParameter& parameter)
{
    // Only JUCE's hosted parameters carry a VST3 ID; any other parameter gives an empty string.
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}
} // namespace HostedBundle
