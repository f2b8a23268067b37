// velmor-render: renders an audio file (or a built-in demo) through the Velmor
// processor and prints a loudness report.
#include "BatchRunner.h"
#include "RenderJob.h"
#include "RenderOptions.h"
#include "RenderReport.h"

#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);
    const auto parsed = parseRenderOptions (args);

    if (! parsed.error.empty())
    {
        std::fprintf (stderr, "velmor-render: %s\n", parsed.error.c_str());
        return 2;
    }

    if (parsed.options.help)
    {
        std::fputs (renderUsageText(), stdout);
        return 0;
    }

    if (! parsed.options.outputDir.empty())
    {
        const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (parsed.options.outputDir));
        if (! dir.isDirectory() && ! dir.createDirectory())
        {
            std::fprintf (stderr, "velmor-render: cannot create the output folder '%s'\n", parsed.options.outputDir.c_str());
            return 1;
        }
    }

    if (parsed.options.inputPaths.size() > 1 || parsed.options.album)
        return runBatch (parsed.options);

    RenderOutcome outcome;
    const auto error = runRender (parsed.options, outcome);
    if (! error.empty())
    {
        std::fprintf (stderr, "velmor-render: %s\n", error.c_str());
        return 1;
    }

    const auto report = parsed.options.json ? formatJsonReport (parsed.options, outcome)
                                            : formatTextReport (parsed.options, outcome);
    std::fputs (report.c_str(), stdout);
    return 0;
}
