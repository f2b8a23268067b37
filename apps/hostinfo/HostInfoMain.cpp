// Prints what a VST3 host sees of the Velmor bundle: its classes and its parameters.
#include "HostedBundle.h"
#include "Vst3Factory.h"

#include <cstdio>
#include <string>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
// The bundle paths described here follow the candidates in defaultBundle, chosen by the same
// JUCE_WINDOWS switch, so a change to one needs the same change to the other.
const char* usageText()
{
    return
        "usage: velmor-hostinfo [bundle.vst3]\n"
        "\n"
        "Loads a VST3 bundle the way a host does and prints what the host sees: the\n"
        "factory's vendor and classes, then the plug-in's name, channels, latency and\n"
        "tail, and each parameter with its VST3 ID, default and current value.\n"
#if JUCE_WINDOWS
        "Without a bundle, the one in %CommonProgramFiles%\\VST3 (where hosts look and\n"
        "the installer puts it) is used.\n"
#else
        "Without a bundle, the first Velmor.vst3 found is used: the one installed with\n"
        "this program (<prefix>/lib/vst3), then the ones in ~/.vst3, /usr/local/lib/vst3\n"
        "and /usr/lib/vst3.\n"
#endif
        "\n"
        "options:\n"
        "  -h, --help            show this text\n";
}

// The arguments in UTF-8. On Windows they come from the UTF-16 command line: main's narrow
// arguments pass through the ANSI code page, which can not name every path.
std::vector<std::string> utf8Arguments ([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    // Element 0 of the result is the first real argument on both systems, so main never sees the
    // program's own name.
    std::vector<std::string> arguments;
#if JUCE_WINDOWS
    int count = 0;
    // CommandLineToArgvW splits the whole command line, program name included, so the loop starts
    // at 1; when the call fails the list stays empty, as if nothing had been given, and the array
    // it allocates is released with LocalFree.
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            arguments.push_back (juce::String (wide[i]).toStdString());
        LocalFree (wide);
    }
#else
    // argv[0] is the program itself, so only argv + 1 up to argv + argc is kept.
    arguments.assign (argv + 1, argv + argc);
#endif
    return arguments;
}

#if JUCE_WINDOWS
// A console shows what is printed (UTF-8) as UTF-8 while the program runs; pipes get the bytes as they are.
struct Utf8Console
{
    // The member is initialised before the constructor body switches to UTF-8, so it holds the
    // code page that was in force, and the destructor puts that back.
    const UINT previous = GetConsoleOutputCP();
    Utf8Console() { SetConsoleOutputCP (CP_UTF8); }
    ~Utf8Console() { SetConsoleOutputCP (previous); }
};
#endif

// The bundle to look at when none is named; empty when there is none.
juce::String defaultBundle()
{
#if JUCE_WINDOWS
    // Where VST3 hosts look on Windows, and where the installer puts the bundle.
    const juce::File candidates[] = {
        juce::File (juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files"))
            .getChildFile ("VST3\\Velmor.vst3"),
    };
#else
    // The executable's folder, then its sibling "lib": for a program in /usr/local/bin this gives
    // /usr/local/lib/vst3 and the bundle inside it.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const juce::File candidates[] = {
        program.getParentDirectory().getSiblingFile ("lib").getChildFile ("vst3/Velmor.vst3"),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Velmor.vst3"),
        juce::File ("/usr/local/lib/vst3/Velmor.vst3"),
        juce::File ("/usr/lib/vst3/Velmor.vst3"),
    };
#endif

    // Candidates are tried in order and the first existing folder wins; a plain file of that name
    // is skipped, since a bundle is a folder.
    for (const auto& c : candidates)
        if (c.isDirectory())
            return c.getFullPathName();

    return {};
}
} // namespace

int main (int argc, char** argv)
{
#if JUCE_WINDOWS
    // Held for the whole of main, so the console's code page is restored on every return path.
    const Utf8Console console;
#endif
    juce::String bundle;

    for (const auto& argument : utf8Arguments (argc, argv))
    {
        // Help wins as soon as it is seen, even after a bundle was named; exit codes are 0 for
        // help and success, 2 for wrong arguments and 1 for a bundle that can not be found or
        // read.
        if (argument == "-h" || argument == "--help")
        {
            std::fputs (usageText(), stdout);
            return 0;
        }

        // A lone "-" is shorter than two characters, so it is taken as a bundle path rather than
        // an unknown option.
        if (argument.size() > 1 && argument[0] == '-')
        {
            std::fprintf (stderr, "velmor-hostinfo: unknown option '%s' (see --help)\n", argument.c_str());
            return 2;
        }

        // Only one bundle is accepted: a second path stops with both names printed.
        if (bundle.isNotEmpty())
        {
            std::fprintf (stderr, "velmor-hostinfo: give one bundle, not '%s' and '%s'\n", bundle.toRawUTF8(),
                          argument.c_str());
            return 2;
        }

        bundle = juce::String (argument);
    }

    // JUCE is set up only after the arguments pass, so help and argument errors return without it;
    // it stays alive until main returns, over the factory read and the plug-in load.
    juce::ScopedJuceInitialiser_GUI juce;

    if (bundle.isEmpty())
        bundle = defaultBundle();

    if (bundle.isEmpty())
    {
        std::fprintf (stderr, "velmor-hostinfo: no Velmor.vst3 found; name the bundle to look at (see --help)\n");
        return 1;
    }

    // The factory is read with its own load of the module, which is unloaded again before JUCE
    // loads the bundle for the instance below; a failure here stops before any plug-in is created.
    const auto factory = readVst3Factory (bundle.toStdString());
    if (! factory.loaded)
    {
        std::fprintf (stderr, "velmor-hostinfo: %s\n", factory.error.c_str());
        return 1;
    }

    std::printf ("Bundle:  %s\nVendor:  %s (%s, %s)\n", bundle.toRawUTF8(), factory.vendor.c_str(), factory.url.c_str(),
                 factory.email.c_str());

    for (const auto& c : factory.classes)
    {
        std::printf ("Class:   %-28s %s  \"%s\" version %s, sub-categories \"%s\"\n", c.category.c_str(),
                     classIdToString (c.classId).c_str(), c.name.c_str(), c.version.c_str(), c.subCategories.c_str());

        // Only classes in the compatibility category get either string set, so other classes print
        // no "replaces" line.
        if (! c.compatibilityJson.empty())
            std::printf ("         replaces: %s\n", c.compatibilityJson.c_str());
        else if (! c.compatibilityError.empty())
            std::printf ("         replaces: unknown (%s)\n", c.compatibilityError.c_str());
    }

    juce::String error;
    // The instance is prepared at 48 kHz with 512-sample blocks; the channel counts, latency and
    // tail printed next are what it reports at these settings.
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
    // Names and value texts are capped at 64 characters; the ID column is empty for a parameter
    // that is not a hosted VST3 one.
    for (auto* p : instance->getParameters())
        std::printf ("  %-8s id %-10s default %-5s now %s\n", p->getName (64).toRawUTF8(),
                     HostedBundle::vst3ParameterId (*p).toRawUTF8(), p->getText (p->getDefaultValue(), 64).toRawUTF8(),
                     p->getCurrentValueAsText().toRawUTF8());

    return 0;
}
