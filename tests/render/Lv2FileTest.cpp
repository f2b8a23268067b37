// The LV2 bundle under lv2file, a host that is not ours. JUCE's LV2 wrapper has
// no control ports for the parameters (they are patch parameters), so the
// settings reach it the way a host restores a preset: the plug-in's saved state,
// in a preset bundle next to it on LV2_PATH. lv2file processes 512-frame blocks.
#include "RenderTestSupport.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace
{
const char* const lv2file = "/usr/bin/lv2file";
const juce::String pluginUri = "https://www.velmor.example/plugins/Velmor";

// The processor's state for these settings, in the wrapper's state encoding.
juce::String stateFor (const Settings& s)
{
    VelmorAudioProcessor p;
    p.dbMain->setValueNotifyingHost (s.level);
    p.dbEnable->setValueNotifyingHost (s.enable ? 1.0f : 0.0f);
    p.dbTurbo->setValueNotifyingHost (s.turbo ? 1.0f : 0.0f);
    p.dbSafe->setValueNotifyingHost (s.safe ? 1.0f : 0.0f);
    p.dbMonitor->setValueNotifyingHost (s.monitor ? 1.0f : 0.0f);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toBase64Encoding();
}

// LV2_PATH folder holding the built bundle and one preset per setting.
juce::File makeLv2Path (const TempDir& tmp, const std::vector<Settings>& settings)
{
    const auto path = tmp.file ("lv2");
    path.createDirectory();
    juce::File (VELMOR_LV2_BUNDLE).createSymbolicLink (path.getChildFile ("Velmor.lv2"), true);

    juce::String ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    for (size_t i = 0; i < settings.size(); ++i)
        ttl << "<urn:velmor-test:preset" << (int) i << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << pluginUri << "> ;\n"
            << "    rdfs:label \"velmor-test-" << (int) i << "\" ;\n"
            << "    state:state [ <" << pluginUri << ":StateString> \"" << stateFor (settings[i]) << "\" ] .\n\n";

    const auto presets = path.getChildFile ("velmor-test-presets.lv2");
    presets.createDirectory();
    presets.getChildFile ("manifest.ttl").replaceWithText (ttl);
    return path;
}
} // namespace

TEST (Lv2File, MatchesTheProcessorForEachSetting)
{
    if (! juce::File (lv2file).existsAsFile())
        GTEST_SKIP() << "lv2file is not installed";

    const std::vector<Settings> settings {
        { 0.5f,  true,  false, false, false },
        { 1.0f,  true,  true,  false, false },
        { 0.8f,  true,  true,  true,  false },
        { 0.35f, true,  false, true,  true  },
        { 0.7f,  false, true,  false, false },
    };

    TempDir tmp;
    const auto lv2Path = makeLv2Path (tmp, settings);
    const auto signal = makeSignal (2, 48000 * 2 + 300, 48000.0, 3);  // not a whole number of blocks
    writeAudio (tmp.file ("in.wav"), signal, 48000.0, 32);

    for (size_t i = 0; i < settings.size(); ++i)
    {
        SCOPED_TRACE ("preset " + std::to_string (i));
        const auto out = "lv2-" + std::to_string (i) + ".wav";
        const auto r = run (lv2file, { "-i", "in.wav", "-o", out, "-P", "velmor-test-" + std::to_string (i),
                                       "--ignore-clipping", pluginUri.toStdString() },
                            tmp.dir, "export LV2_PATH='" + lv2Path.getFullPathName().toStdString() + "'");
        ASSERT_EQ (r.exitCode, 0) << r.out << r.err;

        const auto hosted = readAudio (tmp.file (out)).buffer;
        const auto expected = processInProcess (signal, 48000.0, settings[i], 512);
        EXPECT_EQ (maxDifference (hosted, expected), 0.0f);

        // The renderer at lv2file's block size gives the same file contents.
        auto args = settingsArgs (settings[i]);
        args.insert (args.end(), { "in.wav", "-o", "render.wav", "--bits", "32", "--block", "512", "-q" });
        ASSERT_EQ (runRender (args, tmp.dir).exitCode, 0);
        EXPECT_EQ (maxDifference (readAudio (tmp.file ("render.wav")).buffer, hosted), 0.0f);

        if (settings[i].enable)
        {
            EXPECT_GT (maxDifference (hosted, signal), 1.0e-3f);
        }
    }
}
