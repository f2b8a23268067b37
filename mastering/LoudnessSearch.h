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
    bool byGain = false;   // a try of the gain search: gainDb is what was tried
    double gainDb = 0.0;
    bool chain = true;     // false: the maximiser left out, a plain gain alone (`level` means nothing)
};

struct LoudnessSearchResult
{
    bool found = false;
    double level = 0.0;
    double lufs = 0.0;
    std::vector<LoudnessTry> tries;  // in the order rendered
    std::string error;               // when not found: one line, with the reachable range if known
    // When not found because the target lies outside what the setting's range gives:
    // which side, and the loudness at each end.
    enum class Reach { inside, belowLowest, aboveHighest } reach = Reach::inside;
    double lowestLufs = 0.0, highestLufs = 0.0;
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

// Finds the plain gain (dB, on a 0.001 dB grid, from lowestDb to highestDb) whose render has
// the target loudness. Without a ceiling the loudness moves with the gain dB for dB; the
// ceiling stage takes some of it back as the gain rises, so the search steps by the
// measured slope. `startDb` is the first try. The tries' `level` is left 0, `gainDb` is set.
// Out of reach, `lowestLufs` or `highestLufs` holds what the end of the range gives.
LoudnessSearchResult searchGainForLoudness (double targetLufs, double tolerance, double startDb, double lowestDb,
                                            double highestDb, const std::function<double (double gainDb)>& measure,
                                            const std::function<std::string()>& failure);
