/*
 * Checks the fixed facts a host reads from the processor: its name, MIDI flags, latency, channel
 * counts, single program and the bus layouts it accepts. layout() builds a layout with one input
 * bus and one output bus. twoChannelsNotStereo() builds a two-channel set of left and centre,
 * which shows that acceptance depends on the kinds of channel and not only on their count.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

juce::AudioChannelSet twoChannelsNotStereo()
{
    Set s;
    s.addChannel (Set::left);
    s.addChannel (Set::centre);
    return s;
}
} // namespace

TEST (ProcessorContract, Identity)
{
    VelmorAudioProcessor p;
    EXPECT_EQ (p.getName(), "Velmor");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getLatencySamples(), 0);
    // Before any layout is set, both buses carry two channels.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorContract, Programs)
{
    VelmorAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Validators reject an unnamed program; every other index stays empty.
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (1), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // The level is moved first, so the checks below show that a program change loads nothing.
    p.dbMain->setValueNotifyingHost (0.5f);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    // Program 3 does not exist and the name of program 0 cannot change, so both calls leave things
    // as they were.
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FLOAT_EQ (p.dbMain->get(), 0.5f);
}

TEST (ProcessorContract, BusLayouts)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());

    // Only mono to mono and stereo to stereo are accepted; wider matching layouts such as 5.1, a
    // missing input bus and disabled buses are all refused.
    const Case cases[] = {
        { "mono to mono", layout (Set::mono(), Set::mono()), true },
        { "stereo to stereo", layout (Set::stereo(), Set::stereo()), true },
        { "mono to stereo", layout (Set::mono(), Set::stereo()), false },
        { "stereo to mono", layout (Set::stereo(), Set::mono()), false },
        { "two channels not L+R", layout (twoChannelsNotStereo(), twoChannelsNotStereo()), false },
        { "5.1 to 5.1", layout (Set::create5point1(), Set::create5point1()), false },
        { "no input bus", noInput, false },
        { "disabled input", layout (Set::disabled(), Set::stereo()), false },
        { "disabled both", layout (Set::disabled(), Set::disabled()), false },
    };

    VelmorAudioProcessor p;

    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.accepted) << c.name;

    // The refused call leaves the stereo output in place.
    EXPECT_FALSE (p.setBusesLayout (layout (Set::mono(), Set::stereo())));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2); // a refused layout leaves the current one
    EXPECT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
}
