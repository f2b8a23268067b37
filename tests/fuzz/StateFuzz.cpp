// Feeds arbitrary bytes to the saved-state reader: it must never crash, leak, hit undefined
// behaviour or leave a parameter outside its normalised range.
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    VelmorAudioProcessor processor;
    processor.setStateInformation (data, (int) size);

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            std::abort();
    }

    // Whatever was accepted must write back out and read again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    VelmorAudioProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    if (second.dbMain->get() != processor.dbMain->get() || second.isDecibel != processor.isDecibel)
        std::abort();

    return 0;
}
