#include "TargetSearch.h"

#include "mastering/LoudnessSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace
{
// Gain past Level 1 is taken by the ceiling stage alone; beyond this much it would only
// flatten the signal against the ceiling.
constexpr double mostGainIntoCeilingDb = 12.0;

// The drive at Level 1, dB.
constexpr double maxDriveDb = 18.0;

// How far from the target a search's first try may land for the slope found near the target
// before to aim its second (LU).
constexpr double slopeHintReachLu = 0.5;

// A first try at Level 0 that lands above the target costs a try at Level 1 to show the
// target is out of reach; a little above 0 the search still walks down when it has to.
constexpr double minimumFirstLevel = 0.05;

std::string number (double v, const char* format)
{
    char s[32];
    std::snprintf (s, sizeof (s), format, v);
    return s;
}

// A line of the search's account, as printf would make it.
template <typename... Args>
std::string text (const char* format, Args... args)
{
    char s[400];
    std::snprintf (s, sizeof (s), format, args...);
    return s;
}

// A try's settings as the search's lines name them.
std::string settingText (double level, double gainDb, bool chain)
{
    return chain ? "Level " + number (level, "%.3f") + (gainDb != 0.0 ? ", gain " + number (gainDb, "%+.3f") + " dB" : "")
                 : "gain " + number (gainDb, "%+.3f") + " dB, no maximising";
}
} // namespace

std::string searchTargetSettings (const RenderOptions& o, double target, double input, const TargetEstimate& estimateLoudness,
                                  const char* label, TargetSettings& found, const RenderRun& run, const TargetEstimate& turnedDown)
{
    if (! std::isfinite (input))
        return std::string (o.album ? "the album" : "the input") + " is silent, so nothing reaches "
             + number (o.targetLufs, "%.1f") + " LUFS";

    int pass = 0;
    std::string trialError;
    double lastLevel = 0.0, lastLufs = 0.0;  // the latest try's
    auto estimate = [&] (double level, double gainDb, bool chain)
    {
        const double lufs = estimateLoudness (level, gainDb, chain, trialError);
        if (std::isnan (lufs))
            return lufs;
        lastLevel = level, lastLufs = lufs;
        ++pass;
        if (run.observer != nullptr)
            run.observer->tryMeasured (run.track, level, gainDb, chain, lufs, target);
        run.note (text ("%s: pass %d, %s -> %.2f LUFS (target %.1f)\n", label, pass,
                        settingText (level, gainDb, chain).c_str(), lufs, target));
        return lufs;
    };
    const auto failure = [&] { return trialError; };

    // The names the search below has always used; they are the settings found.
    double& level = found.level;
    double& gainDb = found.gainDb;
    bool& chain = found.chain;
    level = 0.0, gainDb = 0.0, chain = true;
    std::vector<LoudnessTry>& tries = found.tries;
    auto& out = found;
    // Each gain try records how it was run: at which Level, with the chain or without.
    auto take = [&] (const LoudnessSearchResult& r, double atLevel = 0.0, bool withChain = true)
    {
        for (auto t : r.tries)
        {
            if (t.byGain)
            {
                t.level = withChain ? atLevel : 0.0;
                t.chain = withChain;
            }
            tries.push_back (t);
        }
    };
    auto gainSearch = [&] (double atLevel, bool withChain, double startDb, double lowestDb, double highestDb)
    {
        const auto r = searchGainForLoudness (target, found.tolerance, startDb, lowestDb, highestDb,
                                              [&] (double d) { return estimate (atLevel, d, withChain); }, failure);
        take (r, atLevel, withChain);
        return r;
    };

    // What a plain gain through the ceiling gives at most, when that fell short of the target.
    double plainGainReach = std::numeric_limits<double>::quiet_NaN();
    if (input > target)
    {
        // Already louder: a plain gain down. Without a ceiling it is exact at once.
        out.way = "down";
        chain = false;
        // Where the loudness of the gain can be known without a try, the gap itself is the gain.
        const double gap = std::lround ((target - input) * 1000.0) / 1000.0;
        const double known = turnedDown ? turnedDown (0.0, gap, false, trialError) : std::numeric_limits<double>::quiet_NaN();
        if (std::isnan (known) && ! trialError.empty())
            return trialError;
        const bool exact = std::fabs (known - target) <= found.tolerance;
        if (exact)
            run.note (text ("%s: %s -> %.2f LUFS (target %.1f), from the input's own measurement: the ceiling stage"
                            " would leave it as it is\n", label, settingText (0.0, gap, false).c_str(), known, target));
        const auto r = exact ? LoudnessSearchResult() : gainSearch (0.0, false, target - input, -120.0, 0.0);
        if (exact)
        {
            gainDb = gap;
        }
        else if (r.found)
        {
            gainDb = r.level;
        }
        else if (r.reach == LoudnessSearchResult::Reach::aboveHighest && o.hasCeiling)
        {
            // The ceiling takes more than the gap: the maximiser, which lifts the body of the
            // signal under the same ceiling, makes up the rest.
            plainGainReach = r.highestLufs;
        }
        else
        {
            return r.error;
        }
    }

    if (input <= target || std::isfinite (plainGainReach))
    {
        out.way = "up";
        chain = true;
        // Unless told where to start, the first try is aimed from the input's loudness: at low
        // drive the chain raises it by about the drive, so the first try usually lands within
        // a fraction of a LU and the second one on the target (each try is a pass over the file).
        // After a plain gain fell short, the loudness it reached stands for Level 0.
        const double fromLufs = std::isfinite (plainGainReach) ? plainGainReach : input;
        // A search again for a lower ceiling (a codec pushed past it) starts where the last ended.
        const double start = std::isfinite (found.startLevel) ? found.startLevel
                           : o.levelGiven                  ? o.level
                                                           : std::clamp ((target - fromLufs) / maxDriveDb, minimumFirstLevel, 1.0);
        // A search again after a lower ceiling knows the slope near the target from the search
        // before: where its first try lands close to the target (the ceiling moved little), the
        // line through that try at that slope stands for Level 0. Further off, the curve bends
        // on the way (a codec that pushed by dB lowers the ceiling by as much), and the input's
        // loudness aims better.
        const double slope = found.slopeHint;
        const auto r = searchLevelForLoudness (target, found.tolerance, start,
                                               [&] (double l) { return estimate (l, 0.0, true); }, failure,
                                               [&]
                                               {
                                                   return std::isfinite (slope) && std::fabs (lastLufs - target) <= slopeHintReachLu
                                                            ? lastLufs - slope * lastLevel
                                                            : fromLufs;
                                               });
        take (r);
        if (r.found)
        {
            level = r.level;
        }
        else if (r.reach == LoudnessSearchResult::Reach::belowLowest)
        {
            // Level 0 gives more than the target. Below the input's loudness the chain stays out and
            // a plain gain raises it; where that falls short too (the ceiling takes it back), Level 0
            // and a gain down, which lies between.
            bool reached = false;
            if (! std::isfinite (plainGainReach))
            {
                const auto g = gainSearch (0.0, false, target - input, 0.0, r.lowestLufs - input + 1.0);
                if (g.found)
                {
                    chain = false;
                    gainDb = g.level;
                    reached = true;
                }
                else if (g.reach != LoudnessSearchResult::Reach::aboveHighest)
                {
                    return g.error;
                }
            }
            if (! reached)
            {
                const auto g = gainSearch (0.0, true, target - r.lowestLufs, -120.0, 0.0);
                if (! g.found)
                    return g.error;
                gainDb = g.level;
            }
        }
        else if (r.reach == LoudnessSearchResult::Reach::aboveHighest)
        {
            if (! o.hasCeiling)
                return r.error + "; with --ceiling the rest is made up by gain into the ceiling stage";
            level = 1.0;
            const auto g = gainSearch (1.0, true, target - r.highestLufs, 0.0, mostGainIntoCeilingDb);
            if (! g.found)
                return r.error + ", and Level 1 with " + number (mostGainIntoCeilingDb, "%+.0f")
                     + " dB into the ceiling " + (g.tries.empty() ? std::string ("does not reach it")
                                                                     : number (g.tries.back().lufs, "%.1f") + " LUFS");
            gainDb = g.level;
        }
        else
        {
            return r.error;
        }
        if (std::isfinite (plainGainReach))
            out.targetNote = "a plain gain through the ceiling gives at most " + number (plainGainReach, "%.2f") + " LUFS";
    }

    return {};
}

double setAsideForCodec (const char* label, double level, double gainDb, bool chain, double lufs, double target,
                         const RenderRun& run, const std::string& note, std::vector<LoudnessTry>& earlier,
                         CodecAllowance& allowance, std::string& why)
{
    run.note (text ("%s: pass 1, %s -> %.2f LUFS (target %.1f), before the codec's allowance\n", label,
                    settingText (level, gainDb, chain).c_str(), lufs, target));
    run.note (note);
    TargetSettings tried;
    tried.level = level, tried.gainDb = gainDb, tried.chain = chain;
    earlier.push_back (renderedInFull (tried, lufs));
    allowance.made = true;
    allowance.restartLevel = chain && gainDb == 0.0 ? level : std::numeric_limits<double>::quiet_NaN();
    why = "the search starts again for the codec";
    return std::numeric_limits<double>::quiet_NaN();
}

double slopeNearTarget (const std::vector<LoudnessTry>& tries, double target)
{
    std::vector<const LoudnessTry*> levels;
    for (const auto& t : tries)
        if (! t.byGain && std::isfinite (t.lufs))
            levels.push_back (&t);
    std::sort (levels.begin(), levels.end(), [target] (const LoudnessTry* a, const LoudnessTry* b)
               { return std::fabs (a->lufs - target) < std::fabs (b->lufs - target); });
    for (size_t i = 1; i < levels.size(); ++i)
        if (levels[i]->level != levels[0]->level)
        {
            const double slope = (levels[i]->lufs - levels[0]->lufs) / (levels[i]->level - levels[0]->level);
            return slope > 0.0 ? slope : std::numeric_limits<double>::quiet_NaN();
        }
    return std::numeric_limits<double>::quiet_NaN();
}

LoudnessTry renderedInFull (const TargetSettings& settings, double lufs)
{
    LoudnessTry t;
    t.level = settings.level;
    t.lufs = lufs;
    t.byGain = ! settings.chain || settings.gainDb != 0.0;
    t.gainDb = settings.gainDb;
    t.chain = settings.chain;
    return t;
}
