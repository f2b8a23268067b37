#include "BatchRunner.h"

#include "AlbumRender.h"
#include "AlbumReport.h"
#include "GaplessRender.h"

#include "JsonText.h"
#include "OutputNames.h"
#include "RenderJob.h"
#include "RenderReport.h"
#include "mastering/LoudnessSearch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

void forEachInParallel (int count, int jobs, const std::function<void (int)>& work)
{
    std::atomic<int> next { 0 };
    auto worker = [&]
    {
        for (int i = next++; i < count; i = next++)
            work (i);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < std::min (jobs, count); ++t)
        threads.emplace_back (worker);
    worker();
    for (auto& t : threads)
        t.join();
}

namespace
{
std::string nameOf (const RenderOptions& o) { return o.inputPath.empty() ? std::string ("demo") : o.inputPath; }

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
    if (std::fflush (stdout) != 0 || std::ferror (stdout))
    {
        std::fprintf (stderr, "velmor-render: cannot write the report: %s\n", std::strerror (errno));
        return false;
    }
    return true;
}

std::string summaryTable (const std::vector<BatchFile>& files)
{
    size_t width = 5;
    for (const auto& f : files)
        width = std::max (width, nameOf (f.options).size());

    int failed = 0;
    for (const auto& f : files)
        failed += f.error.empty() ? 0 : 1;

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

int runBatch (const RenderOptions& o, const std::vector<PlannedNames>& names)
{
    std::vector<BatchFile> files;
    for (const auto& planned : names)
    {
        BatchFile f;
        f.options = o;
        f.options.inputPath = planned.input;
        f.options.inputPaths = std::vector<std::string> { planned.input };  // not the whole list's room, per file
        f.options.quiet = true;
        f.options.outputPath = planned.outputFile;
        f.options.plotPath = planned.plotFile;
        files.push_back (std::move (f));
    }

    const int jobs = o.jobs > 0 ? o.jobs : (int) std::max (1u, std::thread::hardware_concurrency());

    if (o.album || o.gapless)
    {
        const auto album = o.gapless ? renderGapless (o, files) : renderAlbum (o, files, jobs);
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
        if (! album.error.empty())
            std::fprintf (stderr, "velmor-render: %s\n", album.error.c_str());
        else
            printFileErrors (files);
        if (! reportsDelivered())
            return 1;
        return album.rendered ? 0 : 1;
    }

    std::atomic<int> done { 0 };
    forEachInParallel ((int) files.size(), jobs, [&] (int i)
    {
        auto& f = files[(size_t) i];
        if (f.error.empty())
            f.error = runRender (f.options, f.outcome);
        const int finished = ++done;
        if (! o.quiet)
            std::fprintf (stderr, "[%d/%d] %s: %s\n", finished, (int) files.size(), nameOf (f.options).c_str(),
                          f.error.empty() ? "done" : ("failed: " + f.error).c_str());
    });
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
    if (! reportsDelivered())
        return 1;
    return allGood ? 0 : 1;
}
