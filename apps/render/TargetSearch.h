#pragma once

#include "RenderJob.h"

// --target-lufs for one file: decodes the input once, measuring it, and chooses the way
// from its own loudness. Louder than the target: a plain gain down (no maximising), then
// the ceiling. Quieter: the Level search; where even Level 0 overshoots, a plain gain up;
// past what Level 1 gives, Level 1 and a gain into the ceiling stage (only with a
// ceiling, which keeps that gain from clipping). The tries are estimates (replayed from
// the decoded copy, the ceiling's quick detector, nothing written); the settings found
// are then rendered once in full and written.
std::string renderToTarget (RenderJob&, RenderOutcome&, const ReportDelivery&);

// The settings a target search found: the way ("down", or "up" by the chain or a gain), the
// Level, the gain and the tries.
struct TargetSettings
{
    std::string way;
    std::string targetNote;  // why the way was taken, where that needs saying
    double level = 0.0, gainDb = 0.0;
    bool chain = true;
    std::vector<LoudnessTry> tries;
};

// A try's estimate: the integrated loudness of a render at these settings, or NaN with `error`.
using TargetEstimate = std::function<double (double level, double gainDb, bool chain, std::string& error)>;

// Chooses the way from the programme's own loudness (`inputLufs`) and searches its settings
// with `estimate`, printing a line per try headed `label` (unless quiet). The same for a
// file and an album, which differ only in what a try renders and measures.
std::string searchTargetSettings (const RenderOptions&, double inputLufs, const TargetEstimate&, const char* label,
                                  TargetSettings&);
