#pragma once

#include "plugin/PluginCompatibilityInterface.h"
#include "plugin/Vst3ClassId.h"

#include <atomic>
#include <functional>
#include <memory>

namespace juce
{
class AudioProcessor;
}

// The object a VST3 host gets from the factory's compatibility class. Each time the host asks
// for the list, a processor is constructed, asked which older classes it replaces and destroyed
// again, so the answer always comes from the processor itself.
class PluginCompatibility final : public velmor::vst3::IPluginCompatibility
{
public:
    using ProcessorMaker = std::function<std::unique_ptr<juce::AudioProcessor>()>;

    // `effectClass` is the module's audio effect class, the one that does the replacing.
    // Starts with one reference, owned by the caller.
    PluginCompatibility (const Vst3ClassId& effectClass, ProcessorMaker makeProcessor);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) override;

private:
    // Reference counted: only release() deletes it.
    ~PluginCompatibility() = default;

    const Vst3ClassId effectClass;
    const ProcessorMaker makeProcessor;
    std::atomic<Steinberg::uint32> references { 1 };
};
