#pragma once

#include "RenderJob.h"

#include <string>

// Human-readable loudness report (before / after / change).
std::string formatTextReport (const RenderOptions&, const RenderOutcome&);

// The same figures as one JSON object; silence reads as null.
std::string formatJsonReport (const RenderOptions&, const RenderOutcome&);
