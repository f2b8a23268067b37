#pragma once

#include "RenderOptions.h"

#include <string>

// A destination's loudness target, true-peak ceiling and, where the destination fixes them,
// sample rate and bit depth, from its published recommendation.
struct DeliveryPreset
{
    const char* name;
    bool hasTarget;
    double targetLufs;
    double ceilingDb;
    int rate;  // Hz, 0: as the input
    int bits;  // 0: as chosen (24 by default)
    const char* source;
};

// Every preset, for --help and the checks; ends with a null name.
const DeliveryPreset* deliveryPresets();

// The preset of that name, or null.
const DeliveryPreset* findDeliveryPreset (const std::string& name);

// The names, "a|b|c".
std::string deliveryPresetNames();

// Fills what the command line left open from the named preset; what was given explicitly
// stays. Returns an empty string, or the one-line error for an unknown name.
std::string applyDeliveryPreset (const std::string& name, RenderOptions&);
