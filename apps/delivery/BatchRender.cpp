/*
 * Turns each planned input into a BatchFile carrying the run's options with its own paths, decides
 * how many files run at once, and renders every file through runRender in parallel, reporting each
 * file's end to the run's observer.
 */
#include "BatchRender.h"

#include "FileRender.h"
#include "Parallel.h"

#include <algorithm>
#include <thread>

std::vector<BatchFile> batchFiles (const RenderOptions& o, const std::vector<PlannedNames>& names)
{
    std::vector<BatchFile> files;
    for (const auto& planned : names)
    {
        BatchFile f;
        f.options = o;
        f.options.inputPath = planned.input;
        // Each file's input list holds only its own path, not every input of the run.
        f.options.inputPaths = std::vector<std::string> { planned.input };  // not the whole list's room, per file
        f.options.outputPath = planned.outputFile;
        f.options.plotPath = planned.plotFile;
        files.push_back (std::move (f));
    }
    return files;
}

int batchJobs (const RenderOptions& o)
{
    // hardware_concurrency may report 0 when unknown, so at least one job runs.
    return o.jobs > 0 ? o.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
}

void renderEachFile (std::vector<BatchFile>& files, int jobs, const RenderRun& run)
{
    forEachInParallel ((int) files.size(), jobs, [&] (int i)
    {
        auto& f = files[(size_t) i];
        const auto track = run.forTrack (i);
        // A file that already carries an error is not rendered, but its end is still reported
        // below.
        if (f.error.empty())
            f.error = runRender (f.options, f.outcome, {}, track);
        if (run.observer != nullptr)
            run.observer->trackDone (i, f.error);
    });
}
