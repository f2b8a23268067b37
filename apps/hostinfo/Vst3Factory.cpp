#include "Vst3Factory.h"
#include "Vst3ModuleLibrary.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cstdio>

namespace
{
using namespace Steinberg;
} // namespace

std::string classIdToString (const std::array<std::uint8_t, 16>& id)
{
    std::string out;
    char hex[3];
    for (auto b : id)
    {
        std::snprintf (hex, sizeof (hex), "%02X", b);
        out += hex;
    }
    return out;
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
    auto getFactory = reinterpret_cast<FactoryFn> (module.symbol ("GetPluginFactory"));

    if (getFactory == nullptr || ! module.enter())
    {
        info.error = "module entry points missing or the module's entry function failed";
        return info;
    }

    if (auto* factory = getFactory())
    {
        PFactoryInfo factoryInfo {};
        factory->getFactoryInfo (&factoryInfo);
        info.vendor = factoryInfo.vendor;
        info.url = factoryInfo.url;
        info.email = factoryInfo.email;
        info.flags = factoryInfo.flags;

        IPluginFactory2* factory2 = nullptr;
        factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            Vst3ClassEntry entryInfo;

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

            info.classes.push_back (entryInfo);
        }

        if (factory2 != nullptr)
            factory2->release();

        factory->release();
        info.loaded = true;
    }
    else
    {
        info.error = "GetPluginFactory returned nothing";
    }

    return info;
}
