// The saved state: "VC2!" magic, a 32-bit length and one line of XML.
#include "plugin/PluginProcessor.h"

#include "plugin/ParameterText.h"
#include "plugin/StateXml.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace
{
const char* const rootTag = "MYPLUGINSETTINGS";

int switchAttribute (const juce::AudioParameterBool& p)
{
    return p.get() ? 1 : 0;
}

// A switch holds exactly 0 or 1: on from 0.5 up (infinity included), off below and for nan.
float switchValueFromNumber (double number)
{
    return number >= 0.5 ? 1.0f : 0.0f;
}

// "nan" has no meaning as a level: it reads as 0 rather than reaching the parameter.
float levelValueFromNumber (const juce::NormalisableRange<float>& range, double number)
{
    if (std::isnan (number))
        return 0.0f;

    return range.snapToLegalValue ((float) juce::jlimit (0.0, 1.0, number));
}

// The chunk's XML text: at most `length` bytes from offset 8, never past the data, ending
// early at a zero byte. A real state is a few hundred bytes; anything past the size bound is
// refused unread, so a corrupt or hostile project cannot make the reader hold gigabytes.
std::optional<StateXml::Element> parseChunk (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    // Hosts may hand over unaligned memory: read the header fields byte-wise.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > VelmorAudioProcessor::maximumStateBytes
        || juce::ByteOrder::swapIfBigEndian (juce::readUnaligned<juce::uint32> (data)) != magic)
        return {};

    const auto length = (juce::int32) juce::ByteOrder::swapIfBigEndian (
        juce::readUnaligned<juce::uint32> (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = (size_t) juce::jmin (length, sizeInBytes - 8);
    const auto textLength = ::strnlen (text, available);

    return StateXml::parse (std::string_view (text, textLength));
}

juce::String attributeText (const std::string& value)
{
    return juce::String::fromUTF8 (value.data(), (int) value.size());
}

double readAttribute (const StateXml::Element& xml, const char* name, double currentValue)
{
    const auto* value = xml.find (name);
    return value == nullptr ? currentValue : ParameterText::readNumber (*value);
}

// True when the first character after any leading white space is 1, t, T, y or Y.
bool readFlag (const StateXml::Element& xml, const char* name)
{
    const auto* value = xml.find (name);

    if (value == nullptr)
        return false;

    const auto first = *attributeText (*value).getCharPointer().findEndOfWhitespace();
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}
} // namespace

void VelmorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (rootTag);
    xml.setAttribute ("dbEnable", switchAttribute (*dbEnable));
    xml.setAttribute ("dbMain", (double) dbMain->get());
    xml.setAttribute ("dbTurbo", switchAttribute (*dbTurbo));
    xml.setAttribute ("dbSafe", switchAttribute (*dbSafe));
    xml.setAttribute ("dbMonitor", switchAttribute (*dbMonitor));
    xml.setAttribute ("isDecibel", isDecibel ? 1 : 0);

    copyXmlToBinary (xml, destData);
}

void VelmorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseChunk (data, sizeInBytes);

    if (! xml.has_value() || ! attributeText (xml->tag).equalsIgnoreCase (rootTag))
        return;

    const auto applySwitch = [&xml] (juce::AudioParameterBool& p, const char* name)
    {
        const auto number = readAttribute (*xml, name, p.get() ? 1.0 : 0.0);
        p.setValueNotifyingHost (switchValueFromNumber (number));
    };

    applySwitch (*dbEnable, "dbEnable");

    const auto level = readAttribute (*xml, "dbMain", (double) dbMain->get());
    dbMain->setValueNotifyingHost (levelValueFromNumber (dbMain->range, level));

    applySwitch (*dbTurbo, "dbTurbo");
    applySwitch (*dbSafe, "dbSafe");
    applySwitch (*dbMonitor, "dbMonitor");

    isDecibel = readFlag (*xml, "isDecibel");
}
