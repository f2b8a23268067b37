/*
 * Reads a VST3 module's factory straight, without JUCE's host: readVst3Factory loads the module
 * through Vst3ModuleLibrary, calls its entry function, then asks GetPluginFactory for the vendor
 * and each class. The richer class info of IPluginFactory2 is used when offered, and the UTF-16
 * info of IPluginFactory3 is added. Classes in the compatibility category are created to read
 * their JSON. Every interface taken is released before the library object goes out of scope, which
 * runs the module's exit function and unloads it.
 */
#include "Vst3Factory.h"
#include "Vst3ModuleLibrary.h"

#include "plugin/PluginCompatibilityInterface.h"

#include <juce_core/juce_core.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>

namespace
{
using namespace Steinberg;

std::string utf8 (const char16* text)
{
    // VST3's char16 text is UTF-16; the cast only renames the type for JUCE, which decodes up to
    // the terminating zero.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)))
        .toStdString();
}

void readUnicodeInfo (IPluginFactory3& factory, int32 index, Vst3ClassEntry& entry)
{
    PClassInfoW ci {};
    // A class that does not answer leaves hasUnicodeInfo false and every unicode field empty.
    if (factory.getClassInfoUnicode (index, &ci) != kResultOk)
        return;

    entry.hasUnicodeInfo = true;
    entry.unicodeName = utf8 (ci.name);
    // Sub-categories are narrow text even in the Unicode info, so they are copied without
    // conversion.
    entry.unicodeSubCategories = ci.subCategories;
    entry.unicodeVendor = utf8 (ci.vendor);
    entry.unicodeVersion = utf8 (ci.version);
}

// What a host asks a compatibility class for: the JSON list of older classes it replaces.
void readCompatibility (IPluginFactory& factory, Vst3ClassEntry& entry)
{
    using velmor::vst3::IPluginCompatibility;
    IPluginCompatibility* compatibility = nullptr;

    // The class is created asking straight for the compatibility interface; a refusal or a null
    // result records the reason and leaves nothing to release.
    if (factory.createInstance (reinterpret_cast<FIDString> (entry.classId.data()), IPluginCompatibility::iid,
                                reinterpret_cast<void**> (&compatibility)) != kResultOk
        || compatibility == nullptr)
    {
        entry.compatibilityError = "the class gives no compatibility interface";
        return;
    }

    MemoryStream stream;
    // Only kResultTrue counts here; the JSON is copied by the stream's size, with no terminating
    // zero assumed.
    if (compatibility->getCompatibilityJSON (&stream) == kResultTrue)
        entry.compatibilityJson.assign (stream.getData(), static_cast<size_t> (stream.getSize()));
    else
        entry.compatibilityError = "getCompatibilityJSON failed";

    // The instance is released whichever way the call went.
    compatibility->release();
}
} // namespace

std::string classIdToString (const std::array<std::uint8_t, 16>& id)
{
    // The SDK's own text form, which its validator and the platform's hosts print: on Windows
    // the first eight bytes read as a GUID's fields, elsewhere the bytes in order.
    TUID tuid;
    // TUID is 16 bytes like the array, so the copy fills it exactly; text has room for 32 hex
    // digits and the terminating zero.
    std::copy (id.begin(), id.end(), std::begin (tuid));
    char8 text[33] {};
    FUID::fromTUID (tuid).toString (text);
    return text;
}

Vst3FactoryInfo readVst3Factory (const std::string& bundlePath)
{
    Vst3FactoryInfo info;
    Vst3ModuleLibrary module (bundlePath);

    if (! module.isLoaded())
    {
        info.error = module.loadError();
        return info;
    }

    using FactoryFn = IPluginFactory* (*)();
    // The export is looked up first but called only after enter succeeds.
    auto getFactory = reinterpret_cast<FactoryFn> (module.symbol ("GetPluginFactory"));

    // enter also fails when the module has no exit function, so a module that could not be shut
    // down is never entered.
    if (getFactory == nullptr || ! module.enter())
    {
        info.error = bundlePath + ": the module exports no VST3 factory, or its entry function failed";
        return info;
    }

    if (auto* factory = getFactory())
    {
        PFactoryInfo factoryInfo {};
        // PFactoryInfo starts zeroed, so fields the call does not fill stay empty.
        factory->getFactoryInfo (&factoryInfo);
        info.vendor = factoryInfo.vendor;
        info.url = factoryInfo.url;
        info.email = factoryInfo.email;
        info.flags = factoryInfo.flags;

        IPluginFactory2* factory2 = nullptr;
        // queryInterface leaves the pointer null when the factory lacks the newer interface; each
        // one it returns holds a reference released after the loop.
        factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));
        IPluginFactory3* factory3 = nullptr;
        factory->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&factory3));

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            Vst3ClassEntry entryInfo;

            // With IPluginFactory2 the entry also gets flags, sub-categories, vendor, versions and
            // SDK version; without it those stay empty or zero.
            if (factory2 != nullptr)
            {
                PClassInfo2 ci {};
                factory2->getClassInfo2 (i, &ci);
                std::copy (std::begin (ci.cid), std::end (ci.cid), entryInfo.classId.begin());
                entryInfo.category = ci.category;
                entryInfo.name = ci.name;
                entryInfo.cardinality = ci.cardinality;
                entryInfo.classFlags = ci.classFlags;
                entryInfo.subCategories = ci.subCategories;
                entryInfo.vendor = ci.vendor;
                entryInfo.version = ci.version;
                entryInfo.sdkVersion = ci.sdkVersion;
            }
            else
            {
                PClassInfo ci {};
                factory->getClassInfo (i, &ci);
                std::copy (std::begin (ci.cid), std::end (ci.cid), entryInfo.classId.begin());
                entryInfo.category = ci.category;
                entryInfo.name = ci.name;
                entryInfo.cardinality = ci.cardinality;
            }

            if (factory3 != nullptr)
                readUnicodeInfo (*factory3, i, entryInfo);

            if (entryInfo.category == velmor::vst3::pluginCompatibilityCategory)
                readCompatibility (*factory, entryInfo);

            info.classes.push_back (entryInfo);
        }

        if (factory3 != nullptr)
            factory3->release();

        if (factory2 != nullptr)
            factory2->release();

        factory->release();
        // loaded is set only once a factory was obtained and read; a factory with no classes still
        // counts as loaded.
        info.loaded = true;
    }
    else
    {
        info.error = bundlePath + ": the module's GetPluginFactory returned nothing";
    }

    return info;
}
