/*
 * Sets up one plug-in instance: stereo buses by default, the five parameters with ParameterText's
 * converters, and fixed answers for the single program hosts ask about. Parameters are created
 * with new and given to addParameter, which owns them; the raw pointers are kept as members for
 * the audio and editor code. isBusesLayoutSupported allows mono or stereo output only, with an
 * input of the same layout.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/ParameterText.h"
#include "plugin/SwitchParameter.h"

namespace
{
juce::AudioParameterBool* makeSwitch (const char* id, const char* name, bool defaultOn)
{
    auto attributes = juce::AudioParameterBoolAttributes()
                          .withStringFromValueFunction ([] (bool isOn, int) { return ParameterText::switchToText (isOn); })
                          .withValueFromStringFunction ([] (const juce::String& text) { return ParameterText::switchFromText (text); });

    // The ParameterID carries version hint 0.
    return new SwitchParameter (juce::ParameterID { id, 0 }, name, defaultOn, attributes);
}

juce::AudioParameterFloat* makeLevel()
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([] (float v, int maximumLength) { return ParameterText::levelToText (v, maximumLength); })
                          .withValueFromStringFunction ([] (const juce::String& text) { return ParameterText::levelFromText (text); });

    // Created with steps of 0.01, which fixes the text at two decimals, then given its real steps.
    auto* level = new juce::AudioParameterFloat (juce::ParameterID { "dbMain", 0 }, "Level",
                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f), 0.0f, attributes);
    // From here on normalisation and snapping use steps of 0.001, the same steps levelFromText
    // snaps to.
    level->range = juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f);
    return level;
}
} // namespace

VelmorAudioProcessor::VelmorAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    isDecibel = false;

    // The parameters' indices follow the order of the addParameter calls: Enable 0, Level 1, Turbo
    // 2, Safe 3, Monitor 4, so reordering these calls renumbers them.
    dbEnable = makeSwitch ("dbEnable", "Enable", true);
    addParameter (dbEnable);
    dbMain = makeLevel();
    addParameter (dbMain);
    dbTurbo = makeSwitch ("dbTurbo", "Turbo", false);
    addParameter (dbTurbo);
    dbSafe = makeSwitch ("dbSafe", "Safe", false);
    addParameter (dbSafe);
    dbMonitor = makeSwitch ("dbMonitor", "Monitor", false);
    addParameter (dbMonitor);
}

VelmorAudioProcessor::~VelmorAudioProcessor() = default;

const juce::String VelmorAudioProcessor::getName() const { return "Velmor"; }

double VelmorAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelmorAudioProcessor::acceptsMidi() const { return false; }
bool VelmorAudioProcessor::producesMidi() const { return false; }
bool VelmorAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VelmorAudioProcessor::createEditor() { return new VelmorAudioProcessorEditor (*this); }
bool VelmorAudioProcessor::hasEditor() const { return true; }

int VelmorAudioProcessor::getNumPrograms() { return 1; }
int VelmorAudioProcessor::getCurrentProgram() { return 0; }
// There is only program 0, so any index is ignored.
void VelmorAudioProcessor::setCurrentProgram (int) {}

// VST3 validators reject a program list entry without a name, and the wrapper always
// publishes the one program, so it is called "Default".
const juce::String VelmorAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }

void VelmorAudioProcessor::changeProgramName (int, const juce::String&) {}

// An empty list makes the compatibility class write "[]".
std::vector<Vst3ClassId> VelmorAudioProcessor::getReplacedVst3Classes() const { return {}; }

bool VelmorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Any other output layout, such as 5.1, is refused.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Stereo in with mono out is refused; mono in with mono out is accepted.
    return layouts.getMainInputChannelSet() == output;
}

// Called by the plug-in wrappers to make an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new instance.
    return new VelmorAudioProcessor();
}
