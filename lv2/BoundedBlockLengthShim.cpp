// Entry point of the LV2 bundle. JUCE's wrapper refuses to instantiate unless the
// host lists the buf-size "boundedBlockLength" feature, although all it needs is
// the maxBlockLength option. Hosts such as lv2file pass that option and keep to it
// but do not list the feature, so we add it for them when the option is offered;
// the wrapper still refuses when there is no maxBlockLength.
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <vector>

// JUCE's own entry point, renamed when the wrapper is compiled (see CMakeLists.txt).
extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

bool offersMaxBlockLength (const LV2_Feature* const* features)
{
    const auto* mapFeature = findFeature (features, LV2_URID__map);
    const auto* optionsFeature = findFeature (features, LV2_OPTIONS__options);
    if (mapFeature == nullptr || optionsFeature == nullptr || optionsFeature->data == nullptr)
        return false;

    const auto* map = static_cast<const LV2_URID_Map*> (mapFeature->data);
    const LV2_URID maxBlock = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);

    for (auto* o = static_cast<const LV2_Options_Option*> (optionsFeature->data); o->key != 0 || o->value != nullptr; ++o)
        if (o->key == maxBlock && o->value != nullptr)
            return true;
    return false;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto* inner = juce_lv2_descriptor (0);

    if (findFeature (features, LV2_BUF_SIZE__boundedBlockLength) != nullptr || ! offersMaxBlockLength (features))
        return inner->instantiate (inner, rate, bundle, features);

    static const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> withBounded;
    for (auto* f = features; *f != nullptr; ++f)
        withBounded.push_back (*f);
    withBounded.push_back (&bounded);
    withBounded.push_back (nullptr);
    return inner->instantiate (inner, rate, bundle, withBounded.data());
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* inner = juce_lv2_descriptor (index);
    if (index != 0 || inner == nullptr)
        return inner;

    static const LV2_Descriptor descriptor { inner->URI,      instantiate,   inner->connect_port, inner->activate,
                                             inner->run,      inner->deactivate, inner->cleanup,  inner->extension_data };
    return &descriptor;
}
