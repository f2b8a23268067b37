/*
 * Drives a run with several inputs. It builds the batch's files, then either renders them together
 * as an album (gapless or not) and prints the album report, or renders each file on its own across
 * `jobs` threads and prints a report per file followed by a summary. In both paths the reports go
 * to stdout and error lines go to stderr. The exit status is 1 when stdout could not be written or
 * when the render did not fully succeed. During an independent batch, progress is counted by an
 * observer that may be called from several threads.
 */
#include "BatchRunner.h"

#include "AlbumReport.h"
#include "BatchRender.h"
#include "GaplessRender.h"
#include "JsonText.h"
#include "RenderReport.h"
#include "TerminalObserver.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The built-in demo has no input path, so it appears as "demo" in tables and messages.
std::string nameOf (const RenderOptions& o) { return o.inputPath.empty() ? std::string ("demo") : o.inputPath; }

// Non-finite values show as "-", matching the dashes in the rows of failed files.
std::string fixed (double v, int decimals)
{
    if (! std::isfinite (v))
        return "-";
    char s[32];
    std::snprintf (s, sizeof (s), "%.*f", decimals, v);
    return s;
}

void printFileErrors (const std::vector<BatchFile>& files)
{
    for (const auto& f : files)
        if (! f.error.empty())
            std::fprintf (stderr, "velmor-render: %s: %s\n", nameOf (f.options).c_str(), f.error.c_str());
}

// The reports are part of the run: when they cannot be delivered (a full disk, a closed
// stream), the run fails, as a single file's does.
bool reportsDelivered()
{
    // Flushing first makes buffered write failures surface here, and ferror also catches an
    // earlier fputs that failed. errno is read straight after the failing call.
    if (std::fflush (stdout) != 0 || std::ferror (stdout))
    {
        std::fprintf (stderr, "velmor-render: cannot write the report: %s\n", std::strerror (errno));
        return false;
    }
    return true;
}

std::string summaryTable (const std::vector<BatchFile>& files)
{
    // Starts at 5, the length of the header "input", and grows to the longest name.
    size_t width = 5;
    for (const auto& f : files)
        width = std::max (width, nameOf (f.options).size());

    int failed = 0;
    for (const auto& f : files)
        failed += f.error.empty() ? 0 : 1;

    // For example, five files with one failure gives "5 files, 4 rendered, 1 failed".
    std::string s = "\nsummary: " + std::to_string (files.size()) + " files, " + std::to_string ((int) files.size() - failed)
                  + " rendered, " + std::to_string (failed) + " failed\n";
    char line[1024];
    std::snprintf (line, sizeof (line), "  %-*s %6s %7s %7s %6s  %s\n", (int) width, "input", "Level", "LUFS", "dBTP", "passes", "output");
    s += line;
    for (const auto& f : files)
    {
        if (f.error.empty())
            std::snprintf (line, sizeof (line), "  %-*s %6s %7s %7s %6d  %s\n", (int) width, nameOf (f.options).c_str(),
                           fixed (f.outcome.level, 3).c_str(), fixed (f.outcome.after.integratedLufs, 1).c_str(),
                           fixed (f.outcome.after.truePeakDbtp, 1).c_str(), f.outcome.passes, f.outcome.outputPath.c_str());
        else
            std::snprintf (line, sizeof (line), "  %-*s %6s %7s %7s %6s  error: %s\n", (int) width, nameOf (f.options).c_str(),
                           "-", "-", "-", "-", f.error.c_str());
        s += line;
    }
    return s;
}

} // namespace

int runBatch (const CommandLine& o, const std::vector<PlannedNames>& names)
{
    auto files = batchFiles (o, names);
    const int jobs = batchJobs (o);

    // Gapless is tested first, because parseRenderOptions also sets album when --gapless comes
    // with a target. Only renderAlbum receives the job count.
    if (o.album || o.gapless)
    {
        TerminalObserver terminal (o.quiet);
        const RenderRun run { &terminal };
        const auto album = o.gapless ? renderGapless (o, files, run) : renderAlbum (o, files, jobs, run);
        if (o.json)
        {
            std::fputs (formatAlbumJson (o, files, album).c_str(), stdout);
        }
        else
        {
            for (const auto& f : files)
                if (f.error.empty())
                    std::fputs ((formatTextReport (f.options, f.outcome) + "\n").c_str(), stdout);
            std::fputs (formatAlbumText (o, files, album).c_str(), stdout);
        }
        // An album-level error is printed instead of the per-file error lines, so its cause is
        // reported once.
        if (! album.error.empty())
            std::fprintf (stderr, "velmor-render: %s\n", album.error.c_str());
        else
            printFileErrors (files);
        if (! reportsDelivered())
            return 1;
        // Returns 0 only when the album was rendered and every report reached stdout.
        return album.rendered ? 0 : 1;
    }

    // A line as each file ends, whichever thread it ended on.
    struct FilesDone : RenderObserver
    {
        FilesDone (const std::vector<BatchFile>& f, bool q) : files (f), quiet (q) {}
        // `done` is atomic so that concurrent calls each get a distinct count. `track` indexes
        // `files`, which outlives this observer.
        void trackDone (int track, const std::string& error) override
        {
            const int finished = ++done;
            if (! quiet)
                std::fprintf (stderr, "[%d/%d] %s: %s\n", finished, (int) files.size(), nameOf (files[(size_t) track].options).c_str(),
                              error.empty() ? "done" : ("failed: " + error).c_str());
        }
        const std::vector<BatchFile>& files;
        bool quiet;
        std::atomic<int> done { 0 };
    } filesDone (files, o.quiet);
    // Fills in each file's outcome or its error.
    renderEachFile (files, jobs, { &filesDone });
    bool allGood = true;
    for (auto& f : files)
        allGood = allGood && f.error.empty();

    if (o.json)
    {
        std::string s = "[\n";
        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& f = files[i];
            if (f.error.empty())
            {
                auto report = formatJsonReport (f.options, f.outcome);
                // The trailing newlines are stripped so that the array separators control the
                // layout.
                while (! report.empty() && report.back() == '\n')
                    report.pop_back();
                s += report;
            }
            else
            {
                s += "{\"input\": " + jsonString (nameOf (f.options)) + ", \"error\": " + jsonString (f.error) + "}";
            }
            s += i + 1 < files.size() ? ",\n" : "\n";
        }
        s += "]\n";
        std::fputs (s.c_str(), stdout);
    }
    else
    {
        for (const auto& f : files)
        {
            if (f.error.empty())
                std::fputs ((formatTextReport (f.options, f.outcome) + "\n").c_str(), stdout);
            else
                std::printf ("Velmor render: %s failed: %s\n\n", nameOf (f.options).c_str(), f.error.c_str());
        }
        std::fputs (summaryTable (files).c_str(), stdout);
    }

    printFileErrors (files);
    // Even when every file rendered, a report that could not be written makes the exit status 1.
    if (! reportsDelivered())
        return 1;
    return allGood ? 0 : 1;
}
