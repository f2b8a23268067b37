#pragma once

#include "RenderOptions.h"
#include "RenderPass.h"  // ChainSettings: the plug-in's chain when Master is pressed

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <string>
#include <vector>

// The mastering window's delivery settings as the user typed them (text, so that a value out
// of range can be shown and refused as velmor-render refuses it), remembered between runs.
struct MasteringSettings
{
    juce::String preset = "streaming";   // the preset the fields were last filled from; empty: none
    bool findLevel = true;               // find the Level for the target, else the plug-in's Level
    juce::String target = "-16";         // LUFS
    juce::String ceiling = "-1";         // dBTP; empty: no ceiling stage
    juce::String format = "wav";
    juce::String bits = "24";
    juce::String rate;                   // Hz; empty: the input's
    juce::String dither;                 // empty: velmor-render's default
    bool album = false;
    bool gapless = false;
    juce::String outputFolder;           // empty: beside each input
    juce::String suffix = "-velmor";     // output NAME<suffix>.<format>

    void load (const juce::PropertySet&);
    void save (juce::PropertySet&) const;

    // Fills target, ceiling, rate and bits from a preset of velmor-render's list.
    void applyPreset (const std::string& name);
};

// A field's name (the option it stands for, "--target-lufs") and what is wrong with it.
using FieldProblems = std::map<std::string, std::string>;

// The settings and the chain as velmor-render's options for `inputs`, each value checked by
// the command line's own checks (the same words). Problems with single fields go to `fields`;
// what the whole request cannot combine is returned.
std::string makeRenderOptions (const MasteringSettings&, const ChainSettings&, const std::vector<std::string>& inputs,
                               RenderOptions& out, FieldProblems& fields);
