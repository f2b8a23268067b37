// Loads the built bundle through JUCE's VST3 host and checks what a DAW sees of it.
#include <gtest/gtest.h>

#include "HostedBundle.h"
#include "Vst3Factory.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <functional>
#include <string>

namespace
{
// Loads the built VST3 bundle through JUCE's plug-in hosting and checks what a DAW sees: the
// factory's class table and exported symbols, parameter names, IDs and texts, accepted bus
// layouts, the byte layout and round trip of saved state, bypass, and processing under
// validator-style stress. A global environment keeps JUCE initialised for the whole run, and every
// test that needs a live instance gets a fresh one from loadBuilt. The small helpers build the
// class and parameter IDs a host should see, find parameters by display name, and write a sine
// test signal. Each test loads its own instance, so no plug-in state carries over between tests.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Reports a non-fatal failure with the loader's error text when loading fails and still returns
// null, so each caller follows with its own ASSERT_NE to stop before using the instance.
std::unique_ptr<juce::AudioPluginInstance> loadBuilt()
{
    juce::String error;
    auto instance = HostedBundle::load (HostedBundle::builtBundlePath(), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Lays out 3 prefix bytes, "Vadi" and "velmor" (13 bytes in all), leaving the last three bytes
// zero from value-initialisation; "VST" gives V S T V a d i v e l m o r 0 0 0.
std::array<std::uint8_t, 16> vst2CompatibleId (const char* prefix)
{
    std::array<std::uint8_t, 16> id {};
    std::memcpy (id.data(), prefix, 3);
    std::memcpy (id.data() + 3, "Vadi", 4);
    std::memcpy (id.data() + 7, "velmor", 6);
    return id;
}

// The ID a VST3 host stores automation under: a 31-based hash of the parameter's ID.
juce::String expectedVst3Id (const juce::String& parameterId)
{
    // Unsigned arithmetic wraps modulo 2^32 and the mask then drops the top bit, so the decimal
    // string is never negative; for "ab", h = 97, then 97 * 31 + 98 = 3105.
    juce::uint32 h = 0;
    for (auto c : parameterId)
        h = h * 31 + (juce::uint32) c;
    return juce::String (h & 0x7fffffffu);
}

// Returns the first parameter whose display name matches, or null; the tests dereference the
// result unchecked, so every name they pass must exist.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Copies the raw bytes, embedded zeros included, so find, substr and equality work on binary
// state.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// A 0.9-amplitude sine stepping 0.05 rad per sample, each channel shifted by 1 rad; passing block
// * 512 as offset makes consecutive blocks continue one waveform.
void fillTestSignal (juce::AudioBuffer<float>& buffer, int offset)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.9f * (float) std::sin (0.05 * (i + offset) + ch));
}
} // namespace

TEST (Host, FactoryClasses)
{
    const auto info = readVst3Factory (HostedBundle::builtBundlePath().toStdString());
    ASSERT_TRUE (info.loaded) << info.error;
    // Bit 0x10 of the factory flags marks its strings as Unicode.
    EXPECT_EQ (info.flags & 0x10, 0x10) << "factory strings are Unicode";
    EXPECT_FALSE (info.vendor.empty());

    // Asserted before indexing, since the fixed order (component, controller, compatibility) is
    // what the three references below rely on.
    ASSERT_EQ (info.classes.size(), 3u);
    const auto& component = info.classes[0];
    const auto& controller = info.classes[1];
    const auto& compatibility = info.classes[2];

    EXPECT_EQ (component.category, "Audio Module Class");
    EXPECT_EQ (component.classId, vst2CompatibleId ("VST")) << classIdToString (component.classId);
    EXPECT_EQ (controller.category, "Component Controller Class");
    EXPECT_EQ (controller.classId, vst2CompatibleId ("VSE")) << classIdToString (controller.classId);

    // The framework's ID for the class: 0xABCDEF01, 0xC0DEF00D, then "Manu" and "Vadi".
    const std::array<std::uint8_t, 16> compatibilityId { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D,
                                                         'M',  'a',  'n',  'u',  'V',  'a',  'd',  'i' };
    EXPECT_EQ (compatibility.category, "Plugin Compatibility Class");
    EXPECT_EQ (compatibility.classId, compatibilityId) << classIdToString (compatibility.classId);
    EXPECT_EQ (compatibility.subCategories, "");
    EXPECT_EQ (compatibility.classFlags, 0u);

    for (const auto* c : { &component, &controller })
    {
        EXPECT_EQ (c->subCategories, "Fx") << c->category;
        EXPECT_EQ (c->classFlags, 0u) << c->category;
    }

    // Every class must share name, version, vendor and SDK version, and its Unicode fields must
    // repeat the plain ones exactly.
    for (const auto& c : info.classes)
    {
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.name, "Velmor");
        EXPECT_EQ (c.version, "2.6.5");
        EXPECT_EQ (c.vendor, info.vendor);
        EXPECT_EQ (c.sdkVersion, component.sdkVersion);
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);

        ASSERT_TRUE (c.hasUnicodeInfo);
        EXPECT_EQ (c.unicodeName, c.name);
        EXPECT_EQ (c.unicodeSubCategories, c.subCategories);
        EXPECT_EQ (c.unicodeVendor, c.vendor);
        EXPECT_EQ (c.unicodeVersion, c.version);
    }
}

// What a host reads from the compatibility class: valid JSON, an array of {"New", "Old"} entries,
// and for Velmor, which replaces no older plug-in, no old classes at all.
TEST (Host, CompatibilityClassDeclaresNoOlderClasses)
{
    const auto info = readVst3Factory (HostedBundle::builtBundlePath().toStdString());
    ASSERT_TRUE (info.loaded) << info.error;
    ASSERT_EQ (info.classes.size(), 3u);
    const auto& compatibility = info.classes[2];
    // Checked before parsing, so a read error is reported as itself rather than as bad JSON.
    ASSERT_TRUE (compatibility.compatibilityError.empty()) << compatibility.compatibilityError;

    juce::var parsed;
    const auto result = juce::JSON::parse (juce::String::fromUTF8 (compatibility.compatibilityJson.c_str()), parsed);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage() << ": " << compatibility.compatibilityJson;
    ASSERT_TRUE (parsed.isArray()) << compatibility.compatibilityJson;

    // For "[]" this loop runs zero times; the exact comparison after it pins that case down.
    for (const auto& entry : *parsed.getArray())
    {
        ASSERT_TRUE (entry.getProperty ("Old", {}).isArray()) << compatibility.compatibilityJson;
        EXPECT_EQ (entry.getProperty ("Old", {}).getArray()->size(), 0) << compatibility.compatibilityJson;
    }

    EXPECT_EQ (compatibility.compatibilityJson, "[]");

    // The other classes are no compatibility classes.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE (info.classes[i].compatibilityJson.empty()) << info.classes[i].category;
}

// The module exports the entry points a host looks for; the framework's own factory, which the
// module's factory wraps, stays inside.
TEST (Host, ModuleExportsOneFactory)
{
    const auto library = HostedBundle::builtBundlePath() + "/Contents/x86_64-linux/Velmor.so";
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here; RTLD_LOCAL
    // keeps the module's symbols out of the global namespace.
    auto* handle = dlopen (library.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    for (const auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (handle, name), nullptr) << name;

    // Null means the wrapped factory symbol is not exported, so only the module's own factory is
    // visible to a host.
    EXPECT_EQ (dlsym (handle, "juceWrapperGetPluginFactory"), nullptr);
    dlclose (handle);
}

TEST (Host, ParametersAsTheHostSeesThem)
{
    auto instance = loadBuilt();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Velmor");

    struct Expected
    {
        const char* name;
        const char* id;
        float defaultValue;
        const char* defaultText;
    };

    // Rows are in the order the host lists parameters, so expected[i] describes params[i].
    const Expected expected[] = {
        { "Enable", "dbEnable", 1.0f, "On" },  { "Level", "dbMain", 0.0f, "0.00" }, { "Turbo", "dbTurbo", 0.0f, "Off" },
        { "Safe", "dbSafe", 0.0f, "Off" },     { "Monitor", "dbMonitor", 0.0f, "Off" },
    };

    const auto& params = instance->getParameters();
    // Five plug-in parameters plus the bypass parameter at index 5.
    ASSERT_EQ (params.size(), 6);

    for (int i = 0; i < 5; ++i)
    {
        auto& p = *params[i];
        EXPECT_EQ (p.getName (100), expected[i].name);
        EXPECT_EQ (HostedBundle::vst3ParameterId (p), expectedVst3Id (expected[i].id)) << expected[i].name;
        EXPECT_FLOAT_EQ (p.getDefaultValue(), expected[i].defaultValue) << expected[i].name;
        EXPECT_EQ (p.getText (p.getDefaultValue(), 128), expected[i].defaultText) << expected[i].name;
        EXPECT_TRUE (p.isAutomatable());
    }

    auto& bypass = *params[5];
    EXPECT_EQ (bypass.getName (100), "Bypass");
    // Bypass has a fixed ID rather than the hash of any row above.
    EXPECT_EQ (HostedBundle::vst3ParameterId (bypass), "1652125811");
    EXPECT_EQ (instance->getBypassParameter(), &bypass);

    // Level shows two decimals at any value, and the switches read On at the top of their range.
    EXPECT_EQ (params[1]->getText (0.5f, 128), "0.50");
    EXPECT_EQ (params[2]->getText (1.0f, 128), "On");
    EXPECT_EQ (params[0]->getNumSteps(), 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
}

TEST (Host, BusLayouts)
{
    auto instance = loadBuilt();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    const Case cases[] = {
        { "stereo to stereo", layout (Set::stereo(), Set::stereo()), true },
        { "mono to mono", layout (Set::mono(), Set::mono()), true },
        { "mono to stereo", layout (Set::mono(), Set::stereo()), false },
        { "stereo to mono", layout (Set::stereo(), Set::mono()), false },
        { "5.1 to 5.1", layout (Set::create5point1(), Set::create5point1()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (instance->checkBusesLayoutSupported (c.layout), c.accepted) << c.name;

    // setBusesLayout must agree with checkBusesLayoutSupported: mono is applied and leaves one
    // output channel, mono to stereo is refused.
    ASSERT_TRUE (instance->setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);
    EXPECT_FALSE (instance->setBusesLayout (layout (Set::mono(), Set::stereo())));
}

TEST (Host, StateSavedByTheHostRestoresIntoAFreshInstance)
{
    auto source = loadBuilt();
    ASSERT_NE (source, nullptr);

    const auto fresh = HostedBundle::componentState (*source);
    // "VstW" header, 160-byte bank header, the 144-byte chunk of a fresh instance, then the wrapper's private block.
    ASSERT_GT (fresh.getSize(), 16u + 160u + 144u);
    const auto* bytes = static_cast<const char*> (fresh.getData());
    EXPECT_EQ (std::memcmp (bytes, "VstW", 4), 0);
    EXPECT_EQ (std::memcmp (bytes + 16, "CcnK", 4), 0);
    EXPECT_EQ (std::memcmp (bytes + 24, "FBCh", 4), 0);
    EXPECT_EQ (std::memcmp (bytes + 32, "Vadi", 4), 0);
    // Big-endian 0x00020605 reads as 2.6.5, the version the factory classes report.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 36), 0x00020605u);
    // The bank header's size field at offset 156 counts everything after the 16 + 160 header
    // bytes, i.e. the chunk plus the wrapper's trailing block.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16 + 156), 144u + (fresh.getSize() - 16 - 160 - 144));
    EXPECT_EQ (std::memcmp (bytes + 176, "VC2!", 4), 0);
    // Offset 176 is 16 + 160, where the chunk starts; a little-endian length of 135 follows, and
    // the XML occupies bytes 184 to 318.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 180), 135u);
    const juce::String xml (bytes + 184, 135);
    EXPECT_EQ (xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" dbMain=\"0.0\" dbTurbo=\"0\" "
                    "dbSafe=\"0\" dbMonitor=\"0\" isDecibel=\"0\"/>");
    const auto freshBytes = bytesOf (fresh);
    EXPECT_EQ (freshBytes.substr (freshBytes.size() - 15), "JUCEPrivateData");

    // Safe stays off, so the saved attributes mix changed and default values.
    parameterNamed (*source, "Level")->setValueNotifyingHost (0.5f);
    parameterNamed (*source, "Turbo")->setValueNotifyingHost (1.0f);
    parameterNamed (*source, "Monitor")->setValueNotifyingHost (1.0f);
    const auto saved = HostedBundle::componentState (*source);
    // Searched in the raw bytes, so the attributes must appear in exactly this order.
    EXPECT_NE (bytesOf (saved).find ("dbMain=\"0.5\" dbTurbo=\"1\" dbSafe=\"0\" dbMonitor=\"1\""), std::string::npos);

    auto target = loadBuilt();
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (HostedBundle::setComponentState (*target, saved));
    // A byte-for-byte comparison: the restored instance must write back exactly what it was given.
    EXPECT_EQ (HostedBundle::componentState (*target), saved);

    // The host's own project state (component and controller) also round-trips.
    juce::MemoryBlock hostState;
    // The host wrapper's own state covers component and controller, a different path from
    // componentState.
    source->getStateInformation (hostState);
    auto third = loadBuilt();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_EQ (parameterNamed (*third, "Level")->getCurrentValueAsText(), "0.50");
    EXPECT_EQ (parameterNamed (*third, "Turbo")->getCurrentValueAsText(), "On");
    EXPECT_EQ (parameterNamed (*third, "Monitor")->getCurrentValueAsText(), "On");
    EXPECT_EQ (parameterNamed (*third, "Safe")->getCurrentValueAsText(), "Off");
}

TEST (Host, BypassPassesAudioUntouched)
{
    auto instance = loadBuilt();
    ASSERT_NE (instance, nullptr);

    // Level and Turbo at their maximum make an unbypassed block differ clearly, so a zero
    // difference below can only come from bypass.
    parameterNamed (*instance, "Level")->setValueNotifyingHost (1.0f);
    parameterNamed (*instance, "Turbo")->setValueNotifyingHost (1.0f);
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    instance->prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
    double worst = 0.0;

    for (int block = 0; block < 8; ++block)
    {
        fillTestSignal (buffer, block * 512);
        input.makeCopyOf (buffer);
        instance->processBlock (buffer, midi);

        if (block > 0) // the bypass change reaches the plug-in with the first block
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    worst = std::max (worst, (double) std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));
    }

    // Exact equality: bypass must not even round the samples.
    EXPECT_EQ (worst, 0.0);

    // Without bypass, the same settings change the audio.
    instance->getBypassParameter()->setValueNotifyingHost (0.0f);
    // Only channel 0 is measured; any change over 0.01 proves the settings act once bypass is off.
    double changed = 0.0;
    for (int block = 0; block < 8; ++block)
    {
        fillTestSignal (buffer, block * 512);
        input.makeCopyOf (buffer);
        instance->processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            changed = std::max (changed, (double) std::abs (buffer.getSample (0, i) - input.getSample (0, i)));
    }
    EXPECT_GT (changed, 0.01);

    instance->releaseResources();
}

// What plug-in validators put a processor through: several rates, mono and stereo, ragged block
// sizes including 0 and 1, parameters changing every block, garbage samples now and then, and
// suspend/resume between rates. The output must stay finite and sane throughout.
TEST (Host, ProcessesEveryRateLayoutAndBlockSize)
{
    auto instance = loadBuilt();
    ASSERT_NE (instance, nullptr);

    // A fixed seed makes the parameter values, block sizes and garbage positions the same on every
    // run.
    juce::Random random (1234);
    juce::MidiBuffer midi;
    const char* const names[] = { "Level", "Enable", "Turbo", "Safe", "Monitor" };
    // NaN, both infinities, a huge value and 1e-41, which lies below float's smallest normal
    // value.
    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, 1.0e-41f };

    // Ten configurations: two layouts, each at five rates, all on one instance.
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            SCOPED_TRACE (set.getDescription() + " at " + juce::String (rate));
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            ASSERT_TRUE (instance->setBusesLayout (layout));

            const int maxBlock = 1024;
            instance->prepareToPlay (rate, maxBlock);
            const int channels = set.size();
            juce::AudioBuffer<float> buffer (channels, maxBlock);
            float worst = 0.0f;
            bool allFinite = true;

            for (int block = 0; block < 60; ++block)
            {
                for (const char* name : names)
                    parameterNamed (*instance, name)->setValueNotifyingHost (random.nextFloat());
                // Overrides the random Enable value: blocks 0, 7, 14 and so on run disabled, all
                // others enabled.
                parameterNamed (*instance, "Enable")->setValueNotifyingHost (block % 7 == 0 ? 0.0f : 1.0f);

                // Blocks 0, 1 and 2 have 0, 1 and 2 samples; later sizes are random from 0 to 1024
                // inclusive.
                const int n = block < 3 ? block : random.nextInt (maxBlock + 1);
                // avoidReallocating keeps the 1024-sample storage while the block length varies.
                buffer.setSize (channels, n, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                // Every fifth non-empty block puts one garbage value in channel 0, cycling through
                // the table: block 5 gets +infinity, 10 -infinity, 15 1e30, 20 the denormal, 25
                // NaN.
                if (n > 0 && block % 5 == 0)
                    buffer.setSample (0, random.nextInt (n), garbage[block / 5 % 5]);

                instance->processBlock (buffer, midi);

                // Disabled blocks hand the input back as it was, garbage included.
                if (block % 7 == 0)
                    continue;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float v = buffer.getSample (ch, i);
                        allFinite = allFinite && std::isfinite (v);
                        worst = std::max (worst, std::abs (v));
                    }
            }

            EXPECT_TRUE (allFinite);
            // Allows gain above full scale but catches runaway or exploding output.
            EXPECT_LT (worst, 100.0f);
            // Releasing before the next prepareToPlay acts as the suspend and resume between
            // rates.
            instance->releaseResources();
        }
}

// Registers the environment before any test runs; googletest takes ownership of the pointer, and
// TESTs defined later in the file are still registered during static initialisation.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}

// A host may send a switch any normalised value. What it reads back afterwards must be what
// the saved state restores, or a host comparing the two (as plug-in validators do) sees a
// setting that did not survive saving.
TEST (Host, SwitchesReadBackWhatTheStateRestores)
{
    auto instance = loadBuilt();
    ASSERT_NE (instance, nullptr);
    const char* const names[] = { "Enable", "Turbo", "Safe", "Monitor" };

    // The value travels to the plug-in and the held value back on the message thread.
    const auto settle = [] (const std::function<bool()>& done)
    {
        // At most 200 rounds of 5 ms dispatch, about one second, stopping early once the condition
        // holds.
        for (int i = 0; i < 200 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    };

    for (const float sent : { 0.0f, 0.1f, 0.345f, 0.49f, 0.5f, 0.51f, 0.75f, 1.0f })
    {
        // The switch threshold: 0.49 must read back 0 and 0.5 must read back 1.
        const float held = sent >= 0.5f ? 1.0f : 0.0f;
        const auto allHeld = [&] {
            for (const auto* name : names)
                if (parameterNamed (*instance, name)->getValue() != held)
                    return false;
            return true;
        };

        // setValue skips the host notification, so the value reaches the plug-in only through the
        // message thread that settle runs.
        for (const auto* name : names)
            parameterNamed (*instance, name)->setValue (sent);
        EXPECT_TRUE (settle (allHeld)) << "sent " << sent << ": the host still reads "
                                       << parameterNamed (*instance, "Enable")->getValue();

        juce::MemoryBlock saved;
        instance->getStateInformation (saved);

        // Flipping to the opposite value ensures the restore below really changes something;
        // settle waits on Monitor, the last one set.
        for (const auto* name : names)
            parameterNamed (*instance, name)->setValue (1.0f - held);
        settle ([&] { return parameterNamed (*instance, "Monitor")->getValue() == 1.0f - held; });

        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (allHeld);
        // After restoring, each switch must read the same held value it showed when the state was
        // saved.
        for (const auto* name : names)
            EXPECT_EQ (parameterNamed (*instance, name)->getValue(), held) << name << " sent " << sent;
    }
}
