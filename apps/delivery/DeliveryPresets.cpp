/*
 * Holds a fixed table of delivery presets that ends in a null-named entry, plus the lookups over
 * it: the whole table, one preset by name, the names joined with '|', and filling RenderOptions
 * from a preset. Every loop stops at the null name, so that entry must stay last.
 */
#include "DeliveryPresets.h"

namespace
{
// Fields: name, whether it sets a target, target LUFS, ceiling dB, rate (0 keeps the input's),
// bits (0 keeps the chosen depth), source note.
const DeliveryPreset presets[] = {
    { "streaming",      true,  -16.0, -1.0, 0,     0,  "AES TD1008 (2021): music, -16 LUFS per track, at most -1 dBTP" },
    { "podcast",        true,  -18.0, -1.0, 0,     0,  "AES TD1008 (2021): speech and podcasts, -18 LUFS, at most -1 dBTP" },
    { "broadcast-ebu",  true,  -23.0, -1.0, 48000, 24, "EBU R 128 (2020): -23 LUFS, at most -1 dBTP; 48 kHz, broadcast's rate (AES5)" },
    { "broadcast-atsc", true,  -24.0, -2.0, 48000, 24, "ATSC A/85:2013: -24 LKFS, at most -2 dBTP; 48 kHz, ATSC's audio rate" },
    { "cd",             false, 0.0,   0.0,  44100, 16, "Red Book (IEC 60908): 44.1 kHz, 16 bits; ceiling at full scale" },
    { nullptr, false, 0.0, 0.0, 0, 0, nullptr },
};
} // namespace

const DeliveryPreset* deliveryPresets()
{
    return presets;
}

const DeliveryPreset* findDeliveryPreset (const std::string& name)
{
    for (const auto* p = presets; p->name != nullptr; ++p)
        if (name == p->name)
            return p;
    return nullptr;
}

std::string deliveryPresetNames()
{
    std::string names;
    // The separator goes only between names, giving "streaming|podcast|...".
    for (const auto* p = presets; p->name != nullptr; ++p)
        names += (names.empty() ? "" : "|") + std::string (p->name);
    return names;
}

std::string applyDeliveryPreset (const std::string& name, RenderOptions& o)
{
    for (const auto* p = presets; p->name != nullptr; ++p)
    {
        if (name != p->name)
            continue;
        o.preset = name;
        // Each value fills only what the options left open, and the FromPreset flags mark what the
        // preset supplied.
        if (p->hasTarget && ! o.hasTarget)
        {
            o.hasTarget = true;
            o.targetLufs = p->targetLufs;
            o.targetFromPreset = true;
        }
        // Every preset has a ceiling, so cd fills in 0.0 dB here.
        if (! o.hasCeiling)
        {
            o.hasCeiling = true;
            o.ceilingDb = p->ceilingDb;
        }
        if (p->rate != 0 && o.outputRate == 0)
        {
            o.outputRate = p->rate;
            o.rateFromPreset = true;
        }
        if (p->bits != 0 && ! o.bitsGiven)
            o.bitDepth = p->bits;
        return {};
    }
    return "option --preset must be one of " + deliveryPresetNames() + ", got '" + name + "'";
}
