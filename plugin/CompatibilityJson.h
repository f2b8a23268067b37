#pragma once

#include "plugin/Vst3ClassId.h"

#include <string>
#include <vector>

namespace CompatibilityJson
{
// The compatibility list a VST3 host reads from the factory's compatibility class: "[]" when the
// plug-in replaces no older classes, otherwise one entry naming the effect class and the classes
// it stands in for, e.g. [{"New": "<32 hex digits>", "Old": ["<32 hex digits>"]}].
std::string write (const Vst3ClassId& effectClass, const std::vector<Vst3ClassId>& replacedClasses);
} // namespace CompatibilityJson
