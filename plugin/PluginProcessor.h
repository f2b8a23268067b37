#pragma once

#include "plugin/BlockDriver.h"
#include "plugin/Vst3ClassId.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// One plug-in instance: buses, the five parameters, the display-unit flag and the block
// driver with its engine.
class VelmorAudioProcessor : public juce::AudioProcessor
{
public:
    VelmorAudioProcessor();
    ~VelmorAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Saved states longer than this are ignored unread; a real one is a few hundred bytes.
    static constexpr int maximumStateBytes = 64 * 1024;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The VST3 classes of older plug-ins that this one stands in for in saved projects; hosts
    // read them through the factory's compatibility class. Velmor has no predecessor: none.
    virtual std::vector<Vst3ClassId> getReplacedVst3Classes() const;

    // Parameters, owned by the base class's parameter list.
    juce::AudioParameterBool* dbEnable = nullptr;
    juce::AudioParameterBool* dbTurbo = nullptr;
    juce::AudioParameterBool* dbSafe = nullptr;
    juce::AudioParameterBool* dbMonitor = nullptr;
    juce::AudioParameterFloat* dbMain = nullptr;

    // Read-out unit: decibels when set, percent otherwise. Message thread only.
    bool isDecibel = false;

    // Read-only look at the detector and the engine, for tests and diagnostics.
    BlockDriver::View getDriverView() const noexcept { return driver.view(); }

private:
    // The detector and the engine (audio thread).
    BlockDriver driver;

    // 64-bit working copy for the 32-bit entry, sized in prepareToPlay so the
    // audio thread does not allocate.
    juce::AudioBuffer<double> workBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioProcessor)
};
