#pragma once

#include "RenderOptions.h"
#include "RunNames.h"

#include <functional>

// Runs work(0) ... work(count - 1), at most `jobs` at a time, each on a thread of
// its own; returns when all are done.
void forEachInParallel (int count, int jobs, const std::function<void (int index)>& work);

// Renders several inputs (each as on its own, outputs named as for one input,
// in -O's folder when given), or an album: with --album one Level for all,
// found so that all of them gated together as one programme reach the target.
// A file that fails gets its error and the others go on. Prints a report per
// file, then a summary table (JSON: one array). Returns the exit status:
// 0 when every file was rendered, 1 otherwise. `names` is the run's plan (planRunNames).
int runBatch (const RenderOptions&, const std::vector<PlannedNames>& names);
