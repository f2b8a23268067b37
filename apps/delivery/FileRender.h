#pragma once

#include "RenderJob.h"
#include "TargetSearch.h"

#include <string>
#include <vector>

class CodecProbe;

// --target-lufs for one file: decodes the input once, measuring it, and chooses the way
// from its own loudness. Louder than the target: a plain gain down (no maximising), then
// the ceiling. Quieter: the Level search; where even Level 0 overshoots, a plain gain up;
// past what Level 1 gives, Level 1 and a gain into the ceiling stage (only with a
// ceiling, which keeps that gain from clipping). The tries are estimates (replayed from
// the decoded copy, the ceiling's quick detector, nothing written); the settings found
// are then rendered once in full and written into `kept` (the tries go to the outcome);
// the caller keeps it.
std::string renderToTarget (RenderJob&, RenderOutcome&, RenderAttempt& kept);

// A search's tries at `job` (aimed at `target`, lines headed `label`), the first of them also
// handing its output to `probing` (taken: later tries carry none). Where the probe makes the job
// allow for the codec, every later try would differ: the try goes to `earlier` as a pass of its
// own, `allowance` says so, and NaN stops the search, which the caller starts again.
TargetEstimate probingEstimate (RenderJob& job, CodecProbe*& probing, const char* label, double target,
                                std::vector<LoudnessTry>& earlier, CodecAllowance& allowance);

// Opens the input (or makes the demo), finds the Level for --target-lufs when
// asked, streams it block by block through a VelmorAudioProcessor (and the
// ceiling stage) into a temporary file beside the output, measures loudness on
// both sides, delivers the report, then renames the temporary file over the
// output: when anything fails, the previous output stays as it was.
// Returns an empty string on success, else a one-line description of the problem.
// `run` hears of the passes and the search, and may cancel it.
std::string runRender (const RenderOptions&, RenderOutcome&, const ReportDelivery& deliver = {}, const RenderRun& run = {});
