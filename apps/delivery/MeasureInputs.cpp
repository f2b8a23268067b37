/*
 * Measures each path on a RenderJob of its own, in parallel. Each worker writes only its own
 * result slot, so results keep the order of paths and one failure leaves the others untouched.
 */
#include "MeasureInputs.h"

#include "Parallel.h"
#include "RenderJob.h"

std::vector<MeasuredInput> measureInputs (const std::vector<std::string>& paths, int jobs, const RenderRun& run)
{
    std::vector<MeasuredInput> results (paths.size());
    forEachInParallel ((int) results.size(), jobs, [&] (int i)
    {
        auto& r = results[(size_t) i];
        RenderOptions one;
        one.inputPath = paths[(size_t) i];
        one.inputPaths = { one.inputPath };
        r.name = one.inputPath == "-" ? std::string ("standard input") : one.inputPath;
        RenderJob job (one);
        job.run = run.forTrack (i);
        r.error = job.openToMeasure();
        if (r.error.empty())
            r.error = job.measure (r.m);
        // Rate and channels are copied even when opening or measuring failed.
        r.sampleRate = job.sampleRate;
        r.channels = job.numChannels;
        if (run.observer != nullptr)
            run.observer->trackDone (i, r.error);
    });
    return results;
}
