// Class IDs in the form the VST3 SDK reads on this platform (Windows: GUID field order, elsewhere
// the bytes in order). For a table of IDs, the text the plug-in writes must be the SDK's own text
// for the ID, and the SDK's parser must read it back as the same bytes; and the compatibility
// class, asked by a host for a list of older classes that is not empty, must write JSON whose
// "New" and "Old" IDs read back as the classes given. Prints one line per case; exits 1 on a
// failure. CTest runs it on Linux, tools/windows/check.sh under Wine (velmor_class_id_probe.exe).
#include "plugin/PluginCompatibility.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Vst3ClassId.h"

#include <pluginterfaces/base/funknown.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;

Vst3ClassId fromTuid (const TUID tuid)
{
    Vst3ClassId id {};
    std::memcpy (id.data(), tuid, id.size());
    return id;
}

std::string sdkText (const Vst3ClassId& id)
{
    TUID tuid;
    std::memcpy (tuid, id.data(), sizeof (tuid));
    char8 text[33] {};
    FUID::fromTUID (tuid).toString (text);
    return text;
}

// The SDK's parser; false when it refuses the text.
bool sdkRead (const std::string& text, Vst3ClassId& id)
{
    FUID uid;
    if (! uid.fromString (text.c_str()))
        return false;
    id = fromTuid (uid.toTUID());
    return true;
}

// A stream a host hands the compatibility class, keeping what is written.
class TextStream final : public IBStream
{
public:
    std::string text;
    tresult PLUGIN_API read (void*, int32, int32*) override { return kNotImplemented; }
    tresult PLUGIN_API seek (int64, int32, int64*) override { return kNotImplemented; }
    tresult PLUGIN_API tell (int64*) override { return kNotImplemented; }
    tresult PLUGIN_API write (void* buffer, int32 size, int32* written) override
    {
        text.append (static_cast<const char*> (buffer), static_cast<size_t> (size));
        if (written != nullptr)
            *written = size;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A processor that stands in for older plug-ins.
class Successor final : public VelmorAudioProcessor
{
public:
    explicit Successor (std::vector<Vst3ClassId> olderIn) : older (std::move (olderIn)) {}
    std::vector<Vst3ClassId> getReplacedVst3Classes() const override { return older; }

private:
    std::vector<Vst3ClassId> older;
};

int failures = 0;

void report (bool ok, const std::string& what)
{
    std::printf ("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}
} // namespace

int main()
{
    struct Case
    {
        const char* name;
        Vst3ClassId id;
        const char* text; // as the SDK writes an ID made from these four words on every platform
    };

    const TUID everyByte = INLINE_UID (0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    const TUID highBits = INLINE_UID (0xF00DFACE, 0x8000FFFF, 0x00000001, 0x80000000);
    const Case cases[] = {
        { "compatibility class", Vst3ClassIds::compatibilityClass (0x4d616e75, 0x56616469),
          "ABCDEF01C0DEF00D4D616E7556616469" },
        { "every byte different", fromTuid (everyByte),
          "0123456789ABCDEFFEDCBA9876543210" },
        { "high bits set", fromTuid (highBits),
          "F00DFACE8000FFFF0000000180000000" },
    };

    std::vector<Vst3ClassId> older;
    for (const auto& c : cases)
    {
        const auto text = Vst3ClassIds::toHex (c.id);
        Vst3ClassId read {};
        const auto readBack = sdkRead (text, read) && read == c.id;
        report (text == c.text && text == sdkText (c.id) && readBack,
                std::string (c.name) + ": written " + text + ", the SDK writes " + sdkText (c.id) + " and reads it back "
                    + (readBack ? "as the same bytes" : "as other bytes"));
        older.push_back (c.id);
    }

    // A host asks the compatibility class; the effect replaces the classes above but the first.
    const auto effect = cases[0].id;
    older.erase (older.begin());
    auto* compatibility = new PluginCompatibility (effect, [older] { return std::make_unique<Successor> (older); });
    TextStream stream;
    const auto answered = compatibility->getCompatibilityJSON (&stream) == kResultTrue;
    compatibility->release();

    juce::var json;
    const auto parsed = answered && juce::JSON::parse (juce::String (stream.text), json).wasOk() && json.isArray()
                        && json.size() == 1;
    Vst3ClassId newId {};
    std::vector<Vst3ClassId> oldIds;
    bool allRead = parsed && sdkRead (json[0]["New"].toString().toStdString(), newId);
    if (parsed)
        if (const auto* list = json[0]["Old"].getArray())
            for (const auto& entry : *list)
            {
                Vst3ClassId id {};
                allRead = sdkRead (entry.toString().toStdString(), id) && allRead;
                oldIds.push_back (id);
            }

    report (allRead && newId == effect && oldIds == older,
            "compatibility JSON with " + std::to_string (older.size()) + " older classes, read by the SDK's parser: "
                + stream.text);

    return failures == 0 ? 0 : 1;
}
