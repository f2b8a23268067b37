#pragma once

#include "plugin/PluginProcessor.h"

#include <memory>
#include <vector>

// A processor set up the way a host would: layout, rate, prepareToPlay.
struct ProcessorRig
{
    std::unique_ptr<VelmorAudioProcessor> proc = std::make_unique<VelmorAudioProcessor>();

    void configure (int channels, double sampleRate, int blockSize, bool prepare = true)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        proc->setBusesLayout (layout);
        proc->setRateAndBufferSizeDetails (sampleRate, blockSize);
        if (prepare)
            proc->prepareToPlay (sampleRate, blockSize);
    }

    void setSwitches (bool enable, bool turbo, bool safe, bool monitor)
    {
        proc->dbEnable->setValueNotifyingHost (enable ? 1.0f : 0.0f);
        proc->dbTurbo->setValueNotifyingHost (turbo ? 1.0f : 0.0f);
        proc->dbSafe->setValueNotifyingHost (safe ? 1.0f : 0.0f);
        proc->dbMonitor->setValueNotifyingHost (monitor ? 1.0f : 0.0f);
    }

    void setLevel (float level) { proc->dbMain->setValueNotifyingHost (level); }

    // The detector and the engine as the driver left them.
    BlockDriver::View driver() const { return proc->getDriverView(); }

    // Runs one 32-bit block given as per-channel vectors, in place.
    void run (std::vector<std::vector<float>>& channels)
    {
        std::vector<float*> ptrs;
        for (auto& c : channels)
            ptrs.push_back (c.data());
        juce::AudioBuffer<float> buffer (ptrs.data(), (int) ptrs.size(), (int) channels[0].size());
        juce::MidiBuffer midi;
        proc->processBlock (buffer, midi);
    }
};
