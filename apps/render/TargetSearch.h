#pragma once

#include "RenderJob.h"

// --target-lufs for one file: decodes the input once, measuring it, and chooses the way
// from its own loudness. Louder than the target: a plain gain down (no maximising), then
// the ceiling. Quieter: the Level search; where even Level 0 overshoots, a plain gain up;
// past what Level 1 gives, Level 1 and a gain into the ceiling stage (only with a
// ceiling, which keeps that gain from clipping). The tries are estimates (replayed from
// the decoded copy, the ceiling's quick detector, nothing written); the settings found
// are then rendered once in full and written into `kept` (the tries go to the outcome);
// the caller keeps it.
std::string renderToTarget (RenderJob&, RenderOutcome&, RenderAttempt& kept);
