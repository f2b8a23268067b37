// The VST3 module's entry point: the framework's factory plus a compatibility class.
//
// Our framework release registers two classes, the audio effect and its controller; later
// releases add a third through which hosts ask which older plug-ins a plug-in replaces. The
// framework's wrapper is compiled with its GetPluginFactory renamed (plugin/CMakeLists.txt); the
// factory exported here answers for the compatibility class itself and hands every other call to
// the wrapper's factory unchanged, so the effect and controller keep their IDs, information,
// places in the list and lookup by ID.
#include "plugin/PluginCompatibility.h"
#include "plugin/Vst3ClassId.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <atomic>
#include <cstring>

#if defined(_WIN32)
 #define VELMOR_HIDDEN_SYMBOL
#else
 // The linker gives a symbol the narrowest visibility any object file asks for, so this keeps the
 // renamed wrapper factory out of the module's exports: hosts see GetPluginFactory alone.
 #define VELMOR_HIDDEN_SYMBOL __attribute__ ((visibility ("hidden")))
#endif

// The wrapper's own factory function, under the name its translation unit was given.
extern "C" VELMOR_HIDDEN_SYMBOL Steinberg::IPluginFactory* PLUGIN_API juceWrapperGetPluginFactory();

namespace
{
using namespace Steinberg;

std::unique_ptr<juce::AudioProcessor> makeShortLivedProcessor()
{
    return juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST3);
}

class VelmorPluginFactory final : public IPluginFactory3
{
public:
    // Takes over the caller's reference to the wrapper's factory.
    explicit VelmorPluginFactory (IPluginFactory* wrapperFactory)
        : wrapper (wrapperFactory), wrapperClasses (wrapperFactory->countClasses())
    {
        wrapper->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&wrapper2));
        wrapper->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&wrapper3));

        for (int32 i = 0; i < wrapperClasses; ++i)
        {
            PClassInfo info;
            if (wrapper->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (effectClass.data(), info.cid, effectClass.size());
        }

        TUID cid;
        std::memcpy (cid, compatibilityClass.data(), sizeof (cid));
        compatibilityInfo = PClassInfo2 (cid, PClassInfo::kManyInstances, velmor::vst3::pluginCompatibilityCategory,
                                         JucePlugin_Name, 0, "", JucePlugin_Manufacturer, JucePlugin_VersionString,
                                         kVstVersionString);
        compatibilityInfoW.fromAscii (compatibilityInfo);
    }

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        for (const auto* known : { IPluginFactory3_iid, IPluginFactory2_iid, IPluginFactory_iid, FUnknown_iid })
        {
            if (FUnknownPrivate::iidEqual (requested, known))
            {
                addRef();
                *obj = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return wrapper->getFactoryInfo (info); }

    int32 PLUGIN_API countClasses() override { return wrapperClasses + 1; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (info == nullptr || index < 0 || index > wrapperClasses)
            return kInvalidArgument;

        if (index < wrapperClasses)
            return wrapper->getClassInfo (index, info);

        *info = PClassInfo (compatibilityInfo.cid, compatibilityInfo.cardinality, compatibilityInfo.category,
                            compatibilityInfo.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || index < 0 || index > wrapperClasses)
            return kInvalidArgument;

        if (index < wrapperClasses)
            return wrapper2 != nullptr ? wrapper2->getClassInfo2 (index, info) : kNotImplemented;

        *info = compatibilityInfo;
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || index < 0 || index > wrapperClasses)
            return kInvalidArgument;

        if (index < wrapperClasses)
            return wrapper3 != nullptr ? wrapper3->getClassInfoUnicode (index, info) : kNotImplemented;

        *info = compatibilityInfoW;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString requested, void** obj) override
    {
        if (cid == nullptr || requested == nullptr || obj == nullptr)
            return kInvalidArgument;

        if (std::memcmp (cid, compatibilityClass.data(), compatibilityClass.size()) != 0)
            return wrapper->createInstance (cid, requested, obj);

        TUID wanted;
        std::memcpy (wanted, requested, sizeof (wanted));
        auto* compatibility = new PluginCompatibility (effectClass, makeShortLivedProcessor);
        const auto result = compatibility->queryInterface (wanted, obj);
        compatibility->release();
        return result;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return wrapper3 != nullptr ? wrapper3->setHostContext (context) : kNotImplemented;
    }

private:
    // Reference counted: only release() deletes it.
    ~VelmorPluginFactory()
    {
        if (wrapper3 != nullptr)
            wrapper3->release();
        if (wrapper2 != nullptr)
            wrapper2->release();
        wrapper->release();
    }

    static constexpr Vst3ClassId compatibilityClass =
        Vst3ClassIds::compatibilityClass (JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

    IPluginFactory* const wrapper;
    IPluginFactory2* wrapper2 = nullptr;
    IPluginFactory3* wrapper3 = nullptr;
    const int32 wrapperClasses;
    Vst3ClassId effectClass {};
    PClassInfo2 compatibilityInfo;
    PClassInfoW compatibilityInfoW;
    std::atomic<uint32> references { 1 };
};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    auto* wrapperFactory = juceWrapperGetPluginFactory();
    return wrapperFactory != nullptr ? new VelmorPluginFactory (wrapperFactory) : nullptr;
}
