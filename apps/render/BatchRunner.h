#pragma once

#include "RenderOptions.h"
#include "RunNames.h"

#include <functional>

// Runs work(0) ... work(count - 1), at most `jobs` at a time, each on a thread of
// its own; returns when all are done.
void forEachInParallel (int count, int jobs, const std::function<void (int index)>& work);

// Renders several inputs (each as on its own, outputs named as for one input,
// in -O's folder when given): a file that fails gets its error and the others go
// on; a report per file, then a summary table (JSON: one array). Or an album
// (--album, --gapless; see AlbumRender and GaplessRender), rendered or refused as
// a whole, with its own table and line (JSON: one object). Returns the exit
// status: 0 when every file was rendered, 1 otherwise. `names` is the run's plan
// (planRunNames).
int runBatch (const RenderOptions&, const std::vector<PlannedNames>& names);
