// Prints what a VST3 host sees of the built Velmor bundle: its classes and its parameters.
#include "HostedBundle.h"
#include "Vst3Factory.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::String bundle = argc > 1 ? juce::String (argv[1]) : HostedBundle::builtBundlePath();
    juce::ScopedJuceInitialiser_GUI juce;

    const auto factory = readVst3Factory (bundle.toStdString());
    if (! factory.loaded)
    {
        std::fprintf (stderr, "velmor-hostinfo: can not read the factory of %s: %s\n", bundle.toRawUTF8(), factory.error.c_str());
        return 1;
    }

    std::printf ("Bundle:  %s\nVendor:  %s (%s, %s)\n", bundle.toRawUTF8(), factory.vendor.c_str(), factory.url.c_str(),
                 factory.email.c_str());

    for (const auto& c : factory.classes)
        std::printf ("Class:   %-28s %s  \"%s\" version %s, sub-categories \"%s\"\n", c.category.c_str(),
                     classIdToString (c.classId).c_str(), c.name.c_str(), c.version.c_str(), c.subCategories.c_str());

    juce::String error;
    auto instance = HostedBundle::load (bundle, 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "velmor-hostinfo: can not load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    std::printf ("Plug-in: %s %s, %d in / %d out, latency %d, tail %.1f s\n", instance->getName().toRawUTF8(),
                 instance->getPluginDescription().version.toRawUTF8(), instance->getTotalNumInputChannels(),
                 instance->getTotalNumOutputChannels(), instance->getLatencySamples(), instance->getTailLengthSeconds());

    std::printf ("Parameters:\n");
    for (auto* p : instance->getParameters())
        std::printf ("  %-8s id %-10s default %-5s now %s\n", p->getName (64).toRawUTF8(),
                     HostedBundle::vst3ParameterId (*p).toRawUTF8(), p->getText (p->getDefaultValue(), 64).toRawUTF8(),
                     p->getCurrentValueAsText().toRawUTF8());

    return 0;
}
