#include "BatchRunner.h"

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
struct FileResult
{
    RenderOptions options;
    RenderOutcome outcome;
    std::string error;
};

std::string nameOf (const RenderOptions& o) { return o.inputPath.empty() ? std::string ("demo") : o.inputPath; }

std::string fixed (double v, int decimals)
{
    if (! std::isfinite (v))
        return "-";
    char s[32];
    std::snprintf (s, sizeof (s), "%.*f", decimals, v);
    return s;
}

std::string summaryTable (const std::vector<FileResult>& files, const RenderOptions& o, double albumLufs, double albumLevel)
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
    if (o.album && std::isfinite (albumLufs))
        s += "album: " + fixed (albumLufs, 2) + " LUFS integrated over all files at Level " + fixed (albumLevel, 3)
           + " (target " + fixed (o.targetLufs, 1) + ")\n";
    return s;
}

// The album: every file at one Level, found on the loudness of all files gated together.
void renderAlbum (const RenderOptions& o, std::vector<FileResult>& files, int jobs, double& albumLufs, double& albumLevel)
{
    std::vector<std::unique_ptr<RenderJob>> open;
    std::vector<FileResult*> members;
    for (auto& f : files)
    {
        auto job = std::make_unique<RenderJob> (f.options);
        job->showProgress = false;
        f.error = job->open();
        if (! f.error.empty())
            continue;
        open.push_back (std::move (job));
        members.push_back (&f);
    }
    if (open.empty())
        return;

    const int count = (int) open.size();
    int pass = 0;
    std::string trialError;
    std::vector<RenderAttempt> best;  // the files' renders at the Level closest to the target so far
    double bestLufs = 0.0;
    const auto found = searchLevelForLoudness (
        o.targetLufs, loudnessSearchTolerance, o.level,
        [&] (double level)
        {
            std::vector<RenderAttempt> attempts ((size_t) count);
            std::vector<std::string> errors ((size_t) count);
            forEachInParallel (count, jobs, [&] (int i)
            {
                errors[(size_t) i] = open[(size_t) i]->attempt (level, RenderJob::Pass::searchTry, "album", attempts[(size_t) i]);
            });
            for (int i = 0; i < count; ++i)
                if (! errors[(size_t) i].empty())
                {
                    trialError = nameOf (members[(size_t) i]->options) + ": " + errors[(size_t) i];
                    return std::numeric_limits<double>::quiet_NaN();
                }
            std::vector<const LoudnessMeter*> all;
            for (auto& a : attempts)
                all.push_back (a.after.get());
            const double lufs = LoudnessMeter::combinedIntegratedLufs (all);
            ++pass;
            if (! o.quiet)
                std::fprintf (stderr, "album search: pass %d, Level %.3f -> %.2f LUFS (target %.1f)\n", pass, level, lufs, o.targetLufs);
            if (best.empty() || std::fabs (lufs - o.targetLufs) < std::fabs (bestLufs - o.targetLufs))
            {
                best = std::move (attempts);
                bestLufs = lufs;
            }
            return lufs;
        },
        [&] { return trialError; });

    if (! found.found)
    {
        for (auto* m : members)
            m->error = "album: " + found.error;
        return;
    }
    albumLufs = found.lufs;
    albumLevel = found.level;

    for (int i = 0; i < count; ++i)
    {
        auto& f = *members[(size_t) i];
        f.outcome.tries = found.tries;
        f.outcome.albumLufs = found.lufs;
        f.error = open[(size_t) i]->holdThroughCodec (best[(size_t) i]);
        if (f.error.empty())
            f.error = open[(size_t) i]->keep (best[(size_t) i], f.outcome);
    }
}
} // namespace

int runBatch (const RenderOptions& o, const std::vector<PlannedNames>& names)
{
    std::vector<FileResult> files;
    for (const auto& planned : names)
    {
        FileResult f;
        f.options = o;
        f.options.inputPath = planned.input;
        f.options.inputPaths = { planned.input };
        f.options.quiet = true;
        f.options.outputPath = planned.outputFile;
        f.options.plotPath = planned.plotFile;
        files.push_back (std::move (f));
    }

    const int jobs = o.jobs > 0 ? o.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    double albumLufs = std::numeric_limits<double>::quiet_NaN(), albumLevel = albumLufs;

    if (o.album)
    {
        renderAlbum (o, files, jobs, albumLufs, albumLevel);
    }
    else
    {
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
    }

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
        std::fputs (summaryTable (files, o, albumLufs, albumLevel).c_str(), stdout);
    }

    for (const auto& f : files)
        if (! f.error.empty())
            std::fprintf (stderr, "velmor-render: %s: %s\n", nameOf (f.options).c_str(), f.error.c_str());

    // The reports are part of the run: when they cannot be delivered (a full disk, a closed
    // stream), the run fails, as a single file's does.
    if (std::fflush (stdout) != 0 || std::ferror (stdout))
    {
        std::fprintf (stderr, "velmor-render: cannot write the report: %s\n", std::strerror (errno));
        return 1;
    }
    return allGood ? 0 : 1;
}
