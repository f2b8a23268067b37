#pragma once

#include "RenderObserver.h"
#include "RenderOptions.h"
#include "SearchTolerances.h"
#include "mastering/LoudnessSearch.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

// The settings a target search found: the way ("down", or "up" by the chain or a gain), the
// Level, the gain and the tries.
struct TargetSettings
{
    std::string way;
    std::string targetNote;  // why the way was taken, where that needs saying
    double startLevel = std::numeric_limits<double>::quiet_NaN();  // given: a Level found before, tried first
    // given: how fast the loudness rose with Level near the target in a search before (LU per
    // unit of Level), which aims the second try better than the input's loudness at Level 0
    // once the ceiling stage takes loudness off there too
    double slopeHint = std::numeric_limits<double>::quiet_NaN();
    double tolerance = loudnessSearchTolerance;  // given: how close a try must come (LU)
    double level = 0.0, gainDb = 0.0;
    bool chain = true;
    std::vector<LoudnessTry> tries;

    // Settings for a search again: nothing found yet, starting from what this one gives.
    TargetSettings startingAgain() const
    {
        TargetSettings s;
        s.startLevel = startLevel;
        s.slopeHint = slopeHint;
        s.tolerance = tolerance;
        return s;
    }
};

// The slope of loudness over Level near `target` from a search's Level tries (the two closest to
// it, at different Levels, with the chain and no gain), NaN where they do not show one rising.
double slopeNearTarget (const std::vector<LoudnessTry>&, double target);

// Settings as one of the listed passes, at the loudness `lufs` measured: the settings found,
// rendered in full, as the last of them (or a try the search began again after).
LoudnessTry renderedInFull (const TargetSettings&, double lufs);

// A try's estimate: the integrated loudness of a render at these settings, or NaN with `error`.
using TargetEstimate = std::function<double (double level, double gainDb, bool chain, std::string& error)>;

class CodecProbe;

// What a try that carried the codec probe made the job allow for.
struct CodecAllowance
{
    bool made = false;  // a lower ceiling stage or a shifted aim: the search must start again
    double restartLevel = std::numeric_limits<double>::quiet_NaN();  // the try's Level, where the chain alone ran
};

// A probing try whose probe made the job (or an album's tracks) allow for the codec: every
// later try would differ, so the try (at `lufs`, told to `run` with `note`) goes to
// `earlier` as a pass of its own, `allowance` says so and where to start again, and NaN with
// `why` stops the search, which the caller starts again.
double setAsideForCodec (const char* label, double level, double gainDb, bool chain, double lufs, double target, const RenderRun& run,
                         const std::string& note, std::vector<LoudnessTry>& earlier, CodecAllowance& allowance, std::string& why);

// Chooses the way from the programme's own loudness (`inputLufs`) and searches the settings
// that reach `target` with `estimate`, telling `run` a line per try headed `label`. The same for a file and an album, which differ only in what a try renders and
// measures. `turnedDown`, when given, may know a plain gain down's loudness without a try
// (`level` and `chain` unused): NaN with no error where it does not, NaN with `error` to stop.
std::string searchTargetSettings (const RenderOptions&, double target, double inputLufs, const TargetEstimate&,
                                  const char* label, TargetSettings&, const RenderRun& run,
                                  const TargetEstimate& turnedDown = {});
