#pragma once

#include "RenderOptions.h"
#include "RenderOutcome.h"

#include <string>

// Human-readable loudness report (before / after / change).
std::string formatTextReport (const RenderOptions&, const RenderOutcome&);

// The same figures as one JSON object; silence reads as null.
std::string formatJsonReport (const RenderOptions&, const RenderOutcome&);

// With a target: the way it was reached ("maximised, Level 0.431, 3 passes; ...") and the
// passes, a line each (a file's report, and an album's once for all its tracks).
std::string targetWayText (const RenderOutcome&, bool album);
std::string targetPassesText (const RenderOutcome&);
