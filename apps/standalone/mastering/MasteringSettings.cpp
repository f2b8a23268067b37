/*
 * Stores the mastering settings in a juce::PropertySet under keys prefixed "mastering.", fills
 * fields from a named delivery preset, and turns the typed settings plus the plug-in's chain into
 * RenderOptions. makeRenderOptions checks each field with applyRenderSetting under its
 * command-line option name and collects the problems. It checks the request as a whole only when
 * no field has a problem.
 */
#include "MasteringSettings.h"

#include "DeliveryPresets.h"
#include "RenderSettings.h"

namespace
{
const char* const prefix = "mastering.";

juce::String key (const char* name) { return juce::String (prefix) + name; }

std::string number (double v)
{
    // One decimal place, then trailing zeros and a bare point are trimmed: -14.0 gives "-14.0",
    // then "-14.", then "-14", while -1.5 stays "-1.5".
    return juce::String (v, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
}
} // namespace

void MasteringSettings::load (const juce::PropertySet& p)
{
    // A default-constructed instance supplies the fallback for each missing key, so an empty store
    // yields the member defaults.
    const MasteringSettings d;
    preset = p.getValue (key ("preset"), d.preset);
    findLevel = p.getBoolValue (key ("findLevel"), d.findLevel);
    target = p.getValue (key ("target"), d.target);
    ceiling = p.getValue (key ("ceiling"), d.ceiling);
    format = p.getValue (key ("format"), d.format);
    bits = p.getValue (key ("bits"), d.bits);
    rate = p.getValue (key ("rate"), d.rate);
    dither = p.getValue (key ("dither"), d.dither);
    album = p.getBoolValue (key ("album"), d.album);
    gapless = p.getBoolValue (key ("gapless"), d.gapless);
    outputFolder = p.getValue (key ("outputFolder"), d.outputFolder);
    suffix = p.getValue (key ("suffix"), d.suffix);
}

void MasteringSettings::save (juce::PropertySet& p) const
{
    p.setValue (key ("preset"), preset);
    p.setValue (key ("findLevel"), findLevel);
    p.setValue (key ("target"), target);
    p.setValue (key ("ceiling"), ceiling);
    p.setValue (key ("format"), format);
    p.setValue (key ("bits"), bits);
    p.setValue (key ("rate"), rate);
    p.setValue (key ("dither"), dither);
    p.setValue (key ("album"), album);
    p.setValue (key ("gapless"), gapless);
    p.setValue (key ("outputFolder"), outputFolder);
    p.setValue (key ("suffix"), suffix);
}

void MasteringSettings::applyPreset (const std::string& name)
{
    // An unknown name changes nothing, not even preset.
    const auto* p = findDeliveryPreset (name);
    if (p == nullptr)
        return;
    preset = name;
    // A preset without a target turns findLevel off and leaves target as typed; a rate of 0
    // empties the field and a bits of 0 becomes 24.
    findLevel = p->hasTarget;
    if (p->hasTarget)
        target = number (p->targetLufs);
    ceiling = number (p->ceilingDb);
    rate = p->rate != 0 ? juce::String (p->rate) : juce::String();
    bits = juce::String (p->bits != 0 ? p->bits : 24);
}

std::string makeRenderOptions (const MasteringSettings& s, const ChainSettings& chain, const std::vector<std::string>& inputs,
                               RenderOptions& o, FieldProblems& fields)
{
    // Reset first so nothing from an earlier call on the same object survives.
    o = RenderOptions();
    o.inputPaths = inputs;
    o.inputPath = inputs.empty() ? std::string() : inputs.front();
    o.level = chain.level;
    o.enable = chain.enable;
    o.turbo = chain.turbo;
    o.safe = chain.safe;
    o.monitor = chain.monitor;
    o.keepPlot = true;

    // Any format other than wav or flac counts as lossy, and then neither bits nor dither is
    // passed.
    const bool lossy = s.format != "wav" && s.format != "flac";
    auto set = [&] (const char* option, const juce::String& value)
    {
        // The option name is also the field key, so a bad ceiling is reported under "--ceiling".
        if (auto problem = applyRenderSetting (option, option, value.trim().toStdString(), o); ! problem.empty())
            fields[option] = problem;
    };
    if (s.findLevel)
        set ("--target-lufs", s.target);
    if (s.ceiling.trim().isNotEmpty())
        set ("--ceiling", s.ceiling);
    set ("--format", s.format);
    if (! lossy)
        set ("--bits", s.bits);
    if (s.rate.trim().isNotEmpty())
        set ("--rate", s.rate);
    if (! lossy && s.dither.isNotEmpty() && s.bits != "32")
        set ("--dither", s.dither);
    if (s.outputFolder.trim().isNotEmpty())
        set ("--output-dir", s.outputFolder.trim());
    // A '/' is refused here under the key "suffix", yet the suffix is still copied into the
    // options.
    if (s.suffix.containsChar ('/'))
        fields["suffix"] = "the name's ending cannot hold a '/'";
    o.outputSuffix = s.suffix.toStdString();
    o.album = s.album;
    o.gapless = s.gapless;
    // With any field problem the combination check is skipped and an empty string is returned, so
    // callers must read fields as well as the result.
    if (! fields.empty())
        return {};

    auto problem = checkRenderCombination (o);
    // This runs after the check, so the check saw the user's own album flag.
    if (o.gapless && o.hasTarget)
        o.album = true;  // one programme, one target
    return problem;
}
