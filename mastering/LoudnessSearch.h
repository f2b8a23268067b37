#pragma once

#include <functional>
#include <string>
#include <vector>

// Finds the Level whose render has a given integrated loudness. Loudness rises
// with Level, so each new try is aimed by interpolating the measured points
// (secant steps, kept inside the bracket once the target is bracketed); a
// search typically takes three or four renders. Levels are tried on the
// processor's 0.001 grid.
struct LoudnessTry
{
    double level = 0.0;
    double lufs = 0.0;  // -infinity for silence
};

struct LoudnessSearchResult
{
    bool found = false;
    double level = 0.0;
    double lufs = 0.0;
    std::vector<LoudnessTry> tries;  // in the order rendered
    std::string error;               // when not found: one line, with the reachable range if known
};

// `measure` renders at a Level and returns the integrated loudness, or NaN when
// the render failed (the search then stops with `failure` as its error).
// `tolerance` is in LU; `startLevel` is the first try. `levelZeroGuide`, asked after the
// first try, may give an estimate of the loudness at Level 0 (the input's own loudness,
// which the first render measured), or NaN: it aims the second try, and is never taken
// for a measured point.
LoudnessSearchResult searchLevelForLoudness (double targetLufs, double tolerance, double startLevel,
                                             const std::function<double (double level)>& measure,
                                             const std::function<std::string()>& failure,
                                             const std::function<double()>& levelZeroGuide = {});
