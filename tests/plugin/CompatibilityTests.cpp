// The VST3 compatibility class's parts: its class ID, the JSON it writes and the object a host
// asks, which must build a processor, ask it and let it go again for every request.
#include <gtest/gtest.h>

#include "plugin/CompatibilityJson.h"
#include "plugin/PluginCompatibility.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Vst3ClassId.h"

#include <cstring>
#include <string>

namespace
{
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::tresult;

// Builds a class id from a byte list, copying the bytes in order from the first one; the id starts
// zeroed, so any byte not given stays zero.
Vst3ClassId idFromBytes (std::initializer_list<std::uint8_t> bytes)
{
    Vst3ClassId id {};
    std::copy (bytes.begin(), bytes.end(), id.begin());
    return id;
}

// The class id that every PluginCompatibility here is built with, so it is the "New" entry in
// every expected JSON text.
const Vst3ClassId effectId = idFromBytes ({ 'V', 'S', 'T', 'V', 'a', 'd', 'i', 'v', 'e', 'l', 'm', 'o', 'r', 0, 0, 0 });
// Used only as a replaced class, so its hex appears only in "Old" lists.
const Vst3ClassId olderId = idFromBytes ({ 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10 });

// A write-only stream that keeps what it is given, or refuses it all.
class StringStream final : public Steinberg::IBStream
{
public:
    explicit StringStream (bool refuseIn = false) : refuse (refuseIn) {}

    // Collects every byte written, in call order, so a test can compare it with the result of
    // CompatibilityJson::write.
    std::string text;

    // Reading, seeking and telling are refused, so the object under test can succeed only by
    // writing.
    tresult PLUGIN_API read (void*, int32, int32*) override { return Steinberg::kNotImplemented; }
    tresult PLUGIN_API seek (int64, int32, int64*) override { return Steinberg::kNotImplemented; }
    tresult PLUGIN_API tell (int64*) override { return Steinberg::kNotImplemented; }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // A refusing stream keeps nothing and reports failure, which lets a test check that the
        // failure reaches the host.
        if (refuse)
            return Steinberg::kResultFalse;
        text.append (static_cast<const char*> (buffer), static_cast<size_t> (numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    // Offers no interfaces, so the object under test can use the stream only through IBStream.
    tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The stream lives on the test's stack and is never freed through its count, so both calls
    // return a constant.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    const bool refuse;
};

// A processor that counts its lives, and optionally claims to replace an older plug-in.
struct Lives
{
    int made = 0, alive = 0;
};

class CountedProcessor final : public VelmorAudioProcessor
{
public:
    // made counts every construction and the destructor lowers alive again, so alive 0 after a
    // request means the processor was destroyed.
    CountedProcessor (Lives& livesIn, bool replacesOlderIn) : lives (livesIn), replacesOlder (replacesOlderIn)
    {
        ++lives.made;
        ++lives.alive;
    }
    ~CountedProcessor() override { --lives.alive; }

    // Overrides the processor's answer so that one test can cover both an empty list and a
    // one-entry replaced list.
    std::vector<Vst3ClassId> getReplacedVst3Classes() const override
    {
        return replacesOlder ? std::vector<Vst3ClassId> { olderId } : std::vector<Vst3ClassId> {};
    }

private:
    // This is a reference, so the Lives the test owns must outlive every processor the factory
    // makes.
    Lives& lives;
    const bool replacesOlder;
};

PluginCompatibility* makeCompatibility (Lives& lives, bool replacesOlder)
{
    // The factory captures lives by reference and replacesOlder by value; the test ends the
    // object's life itself by calling release.
    return new PluginCompatibility (effectId, [&lives, replacesOlder]() -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<CountedProcessor> (lives, replacesOlder);
    });
}
} // namespace

TEST (Compatibility, ClassIdIsTheFrameworksFormula)
{
    // The framework's words 0xABCDEF01, 0xC0DEF00D with "Manu" and "Vadi", as the SDK lays them out.
    const Steinberg::TUID sdkLayout = INLINE_UID (0xABCDEF01, 0xC0DEF00D, 0x4d616e75, 0x56616469);
    // Copies the SDK's bytes into a Vst3ClassId so the two compare as arrays; the copy length is
    // the size of a Vst3ClassId.
    Vst3ClassId expected {};
    std::memcpy (expected.data(), sdkLayout, expected.size());

    // Its text is the words in order on every platform (Windows reads the first eight bytes as GUID fields).
    EXPECT_EQ (Vst3ClassIds::compatibilityClass (0x4d616e75, 0x56616469), expected);
    // Hex is upper-case and 32 characters long, two per byte in array order.
    EXPECT_EQ (Vst3ClassIds::toHex (Vst3ClassIds::compatibilityClass (0x4d616e75, 0x56616469)),
               "ABCDEF01C0DEF00D4D616E7556616469");
}

TEST (Compatibility, JsonListsReplacedClassesOrNothing)
{
    struct Case
    {
        const char* name;
        std::vector<Vst3ClassId> replaced;
        const char* json;
    };

    // With no replaced classes the text is an empty array rather than an entry with an empty Old
    // list; the "two" case shows that the effect's own id is listed like any other.
    const Case cases[] = {
        { "none", {}, "[]" },
        { "one", { olderId },
          "[{\"New\": \"5653545661646976656C6D6F72000000\", \"Old\": [\"0123456789ABCDEFFEDCBA9876543210\"]}]" },
        { "two", { olderId, effectId },
          "[{\"New\": \"5653545661646976656C6D6F72000000\", \"Old\": [\"0123456789ABCDEFFEDCBA9876543210\", "
          "\"5653545661646976656C6D6F72000000\"]}]" },
    };

    for (const auto& c : cases)
    {
        const auto json = CompatibilityJson::write (effectId, c.replaced);
        EXPECT_EQ (json, c.json) << c.name;
        juce::var parsed;
        // Parsing proves that each expected text is valid JSON and not only a matching string.
        EXPECT_TRUE (juce::JSON::parse (juce::String (json), parsed).wasOk()) << c.name;
    }
}

TEST (Compatibility, VelmorReplacesNothing)
{
    // The shipping processor claims no older classes, so a host that asks it gets "[]".
    EXPECT_TRUE (VelmorAudioProcessor().getReplacedVst3Classes().empty());
}

// Each request builds one processor, takes its answer and destroys it before returning.
TEST (Compatibility, EveryRequestAsksAShortLivedProcessor)
{
    for (const bool replacesOlder : { false, true })
    {
        SCOPED_TRACE (replacesOlder ? "replaces an older class" : "replaces nothing");
        Lives lives;
        auto* compatibility = makeCompatibility (lives, replacesOlder);
        // The factory is not called at construction; a processor exists only while a request runs.
        EXPECT_EQ (lives.made, 0) << "created before a host asked";

        // Two requests show that each one builds a fresh processor rather than reusing the first.
        for (int request = 1; request <= 2; ++request)
        {
            StringStream stream;
            EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), Steinberg::kResultTrue);
            // The stream must hold exactly the text that CompatibilityJson::write gives for the
            // processor's answer.
            EXPECT_EQ (stream.text, CompatibilityJson::write (effectId, replacesOlder ? std::vector<Vst3ClassId> { olderId }
                                                                                   : std::vector<Vst3ClassId> {}));
            EXPECT_EQ (lives.made, request);
            EXPECT_EQ (lives.alive, 0);
        }

        // The requests added no reference, so the first release brings the count to zero.
        EXPECT_EQ (compatibility->release(), 0u);
    }
}

TEST (Compatibility, RefusedStreamsAndForeignInterfaces)
{
    Lives lives;
    auto* compatibility = makeCompatibility (lives, false);

    StringStream refusing (true);
    // Only a failure is required here, not a particular result code.
    EXPECT_NE (compatibility->getCompatibilityJSON (&refusing), Steinberg::kResultTrue);
    EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), Steinberg::kInvalidArgument);
    // Neither failed request leaves a processor alive.
    EXPECT_EQ (lives.alive, 0);

    void* obj = nullptr;
    ASSERT_EQ (compatibility->queryInterface (velmor::vst3::IPluginCompatibility::iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<velmor::vst3::IPluginCompatibility*> (compatibility));
    // A successful queryInterface added a reference, so release goes back to one rather than to
    // zero.
    EXPECT_EQ (compatibility->release(), 1u);

    ASSERT_EQ (compatibility->queryInterface (Steinberg::FUnknown_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (compatibility->release(), 1u);

    // obj is made non-null first, so the check below proves that a failed query clears it.
    obj = compatibility;
    EXPECT_EQ (compatibility->queryInterface (Steinberg::IBStream_iid, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);

    // This release drops the last reference the test held.
    EXPECT_EQ (compatibility->release(), 0u);
}
