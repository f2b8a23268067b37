#pragma once

#include "AlbumRender.h"
#include "RenderObserver.h"
#include "RunNames.h"

#include <vector>

// A run's files, one per input of the plan (planRunNames), each with its own names and the
// run's settings.
std::vector<BatchFile> batchFiles (const RenderOptions&, const std::vector<PlannedNames>& names);

// The files a run may work on at once: --jobs, else one per core.
int batchJobs (const RenderOptions&);

// Renders each file as on its own, `jobs` at a time: a file that fails gets its error and
// the others go on. Each file's run is told as `run`'s track of its index (trackDone when it
// ends).
void renderEachFile (std::vector<BatchFile>& files, int jobs, const RenderRun& run);
