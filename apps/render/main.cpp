// velmor-render: renders an audio file (or a built-in demo) through the Velmor
// processor and prints a loudness report.
#include "BatchRunner.h"
#include "MeasureOnly.h"
#include "CommandLine.h"
#include "FileRender.h"
#include "RenderReport.h"
#include "RunNames.h"
#include "TerminalObserver.h"
#include "audiofile/InterruptCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A standard stream the caller closed must not be handed to the next file opened (the
// output would receive the report). It is held by /dev/null opened read-only, so writing
// to it still fails and the failure is reported.
void holdClosedStandardStreams()
{
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (::fcntl (fd, F_GETFD) == -1 && errno == EBADF)
            ::open ("/dev/null", O_RDONLY);
}

std::string deliverReport (const std::string& report, FILE* stream)
{
    std::fputs (report.c_str(), stream);
    if (std::fflush (stream) != 0 || std::ferror (stream))
        return std::string ("cannot write the report: ") + std::strerror (errno);
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    holdClosedStandardStreams();
    InterruptCleanup::install();

    std::vector<std::string> args (argv + 1, argv + argc);
    const auto parsed = parseRenderOptions (args);

    if (! parsed.error.empty())
    {
        std::fprintf (stderr, "velmor-render: %s\n", parsed.error.c_str());
        return 2;
    }

    if (parsed.options.help)
    {
        if (const auto problem = deliverReport (renderUsageText(), stdout); ! problem.empty())
        {
            std::fprintf (stderr, "velmor-render: %s\n", problem.c_str());
            return 1;
        }
        return 0;
    }

    if (parsed.options.measureOnly)
        return runMeasure (parsed.options);

    // Every name the run writes is decided and checked before anything is touched.
    auto options = parsed.options;
    std::vector<PlannedNames> names;
    if (const auto problem = planRunNames (options, names); ! problem.empty())
    {
        std::fprintf (stderr, "velmor-render: %s\n", problem.c_str());
        return 1;
    }
    // Each name is written where the plan resolved it, never resolved a second way.
    if (names.size() == 1)
    {
        options.outputPath = names[0].outputFile;
        options.plotPath = names[0].plotFile;
    }

    if (! parsed.options.outputDir.empty())
    {
        auto folder = parsed.options.outputDir;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (resolvedName (folder)));
        if (! dir.isDirectory() && ! dir.createDirectory())
        {
            std::fprintf (stderr, "velmor-render: cannot create the output folder '%s'\n", parsed.options.outputDir.c_str());
            return 1;
        }
    }

    if (parsed.options.inputPaths.size() > 1 || parsed.options.album || parsed.options.gapless)
        return runBatch (options, names);

    // With the audio on standard output, the report goes to standard error; a JSON report
    // there has it to itself, so that it stays one parseable document.
    FILE* reportStream = parsed.options.outputPath == "-" ? stderr : stdout;
    if (reportStream == stderr && options.json)
        options.quiet = true;

    RenderOutcome outcome;
    TerminalObserver terminal (options.quiet);
    const auto error = runRender (options, outcome, [&] (const RenderOutcome& r)
    {
        return deliverReport (options.json ? formatJsonReport (options, r) : formatTextReport (options, r),
                              reportStream);
    }, { &terminal });

    if (! error.empty())
    {
        std::fprintf (stderr, "velmor-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
