#pragma once

#include "CommandLine.h"
#include "RunNames.h"

#include <vector>

// Renders several inputs (each as on its own, outputs named as for one input,
// in -O's folder when given): a file that fails gets its error and the others go
// on; a report per file, then a summary table (JSON: one array). Or an album
// (--album, --gapless; see AlbumRender and GaplessRender), rendered or refused as
// a whole, with its own table and line (JSON: one object). Returns the exit
// status: 0 when every file was rendered, 1 otherwise. `names` is the run's plan
// (planRunNames).
int runBatch (const CommandLine&, const std::vector<PlannedNames>& names);
