#include "plugin/CompatibilityJson.h"

namespace CompatibilityJson
{
std::string write (const Vst3ClassId& effectClass, const std::vector<Vst3ClassId>& replacedClasses)
{
    // Not an entry with an empty "Old" list: the SDK's own parser (which its validator uses)
    // rejects that. A plug-in that replaces nothing lists nothing.
    if (replacedClasses.empty())
        return "[]";

    std::string json = "[{\"New\": \"" + Vst3ClassIds::toHex (effectClass) + "\", \"Old\": [";
    for (size_t i = 0; i < replacedClasses.size(); ++i)
        json += (i > 0 ? ", \"" : "\"") + Vst3ClassIds::toHex (replacedClasses[i]) + "\"";
    return json + "]}]";
}
} // namespace CompatibilityJson
