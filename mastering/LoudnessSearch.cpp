#include "mastering/LoudnessSearch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
constexpr int gridSteps = 1000;  // Level resolution 0.001
constexpr int maxTries = 14;

// First guess of the slope before two points are known: most material gains
// about 10 LU over the whole Level range.
constexpr double guessedLuPerStep = 10.0 / gridSteps;

std::string lufsText (double v)
{
    if (! std::isfinite (v))
        return v < 0 ? "-inf" : "+inf";
    char s[32];
    std::snprintf (s, sizeof (s), "%.1f", v);
    return s;
}
} // namespace

LoudnessSearchResult searchLevelForLoudness (double target, double tolerance, double startLevel,
                                             const std::function<double (double)>& measure,
                                             const std::function<std::string()>& failure,
                                             const std::function<double()>& levelZeroGuide)
{
    LoudnessSearchResult result;
    std::map<int, double> known;  // grid step -> loudness

    auto tryStep = [&] (int k) -> double
    {
        if (auto it = known.find (k); it != known.end())
            return it->second;
        const double level = k / (double) gridSteps;
        const double lufs = measure (level);
        result.tries.push_back ({ level, lufs });
        known[k] = lufs;
        return lufs;
    };

    auto outOfReach = [&]
    {
        const double low = tryStep (0);
        if (std::isnan (low))
            return;
        const double high = tryStep (gridSteps);
        if (std::isnan (high))
            return;
        result.error = "target " + lufsText (target) + " LUFS is out of reach: Level 0 to 1 gives "
                     + lufsText (low) + " to " + lufsText (high) + " LUFS";
        result.reach = target < low ? LoudnessSearchResult::Reach::belowLowest : LoudnessSearchResult::Reach::aboveHighest;
        result.lowestLufs = low;
        result.highestLufs = high;
    };

    int k = std::clamp ((int) std::lround (startLevel * gridSteps), 0, gridSteps);
    int lastK = -1;
    double lastY = 0.0;
    int previousWidths[2] = { 0, 0 };  // bracket widths two tries and one try ago

    for (int attempt = 0; attempt < maxTries; ++attempt)
    {
        const double y = tryStep (k);
        if (std::isnan (y))
        {
            result.error = failure();
            return result;
        }
        if (! std::isfinite (y))
        {
            result.error = "the render is silent, so no Level reaches " + lufsText (target) + " LUFS";
            return result;
        }
        if (std::fabs (y - target) <= tolerance)
        {
            result.found = true;
            result.level = k / (double) gridSteps;
            result.lufs = y;
            return result;
        }

        // The closest tried steps on either side of the target.
        int below = -1, above = -1;
        for (const auto& [step, lufs] : known)
        {
            if (! std::isfinite (lufs))
                continue;
            if (lufs < target)
                below = std::max (below, step);
            else if (above < 0)
                above = step;
        }

        if (y < target && k == gridSteps) { outOfReach(); return result; }
        if (y > target && k == 0)         { outOfReach(); return result; }

        if (below >= 0 && above >= 0 && above == below + 1)
        {
            // Neighbouring steps straddle the target: take the closer one if it is close enough.
            const int best = std::fabs (known[below] - target) <= std::fabs (known[above] - target) ? below : above;
            if (std::fabs (known[best] - target) <= 0.1)
            {
                result.found = true;
                result.level = best / (double) gridSteps;
                result.lufs = known[best];
                return result;
            }
            break;
        }

        double next;
        if (below >= 0 && above > below + 1)
        {
            // Bracketed: inverse quadratic interpolation through the three tries closest to the
            // target (Level as a function of loudness bends the way the curve does), else the
            // straight line between the bracket's ends; halving when the bracket shrinks slowly.
            const double yl = known[below], ya = known[above];
            next = below + (target - yl) * (above - below) / (ya - yl);

            std::vector<std::pair<double, int>> nearest;  // (distance in LU, step)
            for (const auto& [step, lufs] : known)
                if (std::isfinite (lufs))
                    nearest.push_back ({ std::fabs (lufs - target), step });
            std::sort (nearest.begin(), nearest.end());
            if (nearest.size() >= 3)
            {
                const int s0 = nearest[0].second, s1 = nearest[1].second, s2 = nearest[2].second;
                const double y0 = known[s0], y1 = known[s1], y2 = known[s2];
                if (y0 != y1 && y1 != y2 && y0 != y2)
                {
                    const double q = s0 * (target - y1) * (target - y2) / ((y0 - y1) * (y0 - y2))
                                   + s1 * (target - y0) * (target - y2) / ((y1 - y0) * (y1 - y2))
                                   + s2 * (target - y0) * (target - y1) / ((y2 - y0) * (y2 - y1));
                    if (q > below && q < above)
                        next = q;
                }
            }

            const int width = above - below;
            if (previousWidths[0] > 0 && 2 * width > previousWidths[0])
                next = 0.5 * (below + above);
            previousWidths[0] = previousWidths[1];
            previousWidths[1] = width;

            // Keep strictly inside so every try narrows the bracket.
            next = std::clamp (next, below + 1.0, above - 1.0);
        }
        else
        {
            // One side only: a secant through the last two tries; after the first, through the
            // guide at Level 0 when there is one, else a usual slope.
            double slope = guessedLuPerStep;
            if (lastK >= 0 && lastK != k)
                slope = (y - lastY) / (k - lastK);
            else if (lastK < 0 && k > 0 && levelZeroGuide)
                slope = (y - levelZeroGuide()) / k;  // no guide (NaN) or a falling slope: the usual one
            if (! (slope > 0.0) || ! std::isfinite (slope))
                slope = guessedLuPerStep;
            next = k + (target - y) / slope;
        }

        lastK = k;
        lastY = y;
        int nextK = std::clamp ((int) std::lround (next), 0, gridSteps);
        if (nextK == k)
            nextK += y < target ? 1 : -1;
        k = std::clamp (nextK, 0, gridSteps);
    }

    result.error = "no Level within 0.1 LU of " + lufsText (target) + " LUFS was found in "
                 + std::to_string (result.tries.size()) + " renders (the loudness does not rise steadily with Level)";
    return result;
}

LoudnessSearchResult searchGainForLoudness (double target, double tolerance, double startDb, double lowestDb,
                                            double highestDb, const std::function<double (double)>& measure,
                                            const std::function<std::string()>& failure)
{
    constexpr double grid = 1000.0;  // steps per dB
    LoudnessSearchResult result;
    std::map<long, double> known;
    const long lowest = std::lround (lowestDb * grid), highest = std::lround (highestDb * grid);

    auto tryStep = [&] (long k) -> double
    {
        if (auto it = known.find (k); it != known.end())
            return it->second;
        const double lufs = measure (k / grid);
        LoudnessTry t;
        t.lufs = lufs;
        t.byGain = true;
        t.gainDb = k / grid;
        result.tries.push_back (t);
        return known[k] = lufs;
    };

    long k = std::clamp (std::lround (startDb * grid), lowest, highest);
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const double y = tryStep (k);
        if (std::isnan (y))
        {
            result.error = failure();
            return result;
        }
        // Turned down far enough, every block falls under the -70 LUFS gate and the render
        // reads as silence: too quiet, not silent, once some gain read a loudness.
        const bool anyHeard = std::any_of (known.begin(), known.end(), [] (const auto& p) { return std::isfinite (p.second); });
        if (! std::isfinite (y) && (y > 0.0 || ! anyHeard))
        {
            result.error = "the render is silent, so no gain reaches " + lufsText (target) + " LUFS";
            return result;
        }
        if (std::fabs (y - target) <= tolerance)
        {
            result.found = true;
            result.level = k / grid;
            result.lufs = y;
            return result;
        }

        // The closest tries on either side of the target.
        long below = LONG_MIN, above = LONG_MAX;
        for (const auto& [step, lufs] : known)
        {
            if (lufs < target)
                below = std::max (below, step);
            else
                above = std::min (above, step);
        }
        if ((y < target && k == highest) || (y > target && k == lowest))
        {
            result.error = "target " + lufsText (target) + " LUFS is out of reach: a gain of " + lufsText (k / grid)
                         + " dB gives " + lufsText (y) + " LUFS";
            result.reach = y < target ? LoudnessSearchResult::Reach::aboveHighest : LoudnessSearchResult::Reach::belowLowest;
            result.lowestLufs = result.highestLufs = y;
            return result;
        }

        // A dB of gain is at most a LU of loudness; the ceiling takes some back, so the
        // slope between the nearest tries on either side (or the last two) aims better.
        double slope = 1.0;
        if (below != LONG_MIN && above != LONG_MAX && above != below)
            slope = (known[above] - known[below]) / ((above - below) / grid);
        else if (result.tries.size() >= 2)
        {
            const auto& a = result.tries[result.tries.size() - 2];
            const auto& b = result.tries.back();
            if (a.gainDb != b.gainDb && std::isfinite (a.lufs))
                slope = (b.lufs - a.lufs) / (b.gainDb - a.gainDb);
        }
        if (! std::isfinite (slope))
            slope = 1.0;
        double next = std::isfinite (y) ? k + (target - y) / std::clamp (slope, 0.05, 1.0) * grid
                                        : k + 10.0 * grid;  // gated out: back up towards the last loudness heard
        if (below != LONG_MIN && above != LONG_MAX)
        {
            if (above - below <= 1)
                break;
            if (! std::isfinite (known[below]))
                next = 0.5 * (below + above);  // no slope across the gate: halve the bracket
            next = std::clamp (next, below + 1.0, above - 1.0);
        }
        long nextK = std::clamp (std::lround (next), lowest, highest);
        if (nextK == k)
            nextK += y < target ? 1 : -1;
        k = std::clamp (nextK, lowest, highest);
    }

    result.error = "no gain within 0.1 LU of " + lufsText (target) + " LUFS was found in "
                 + std::to_string (result.tries.size()) + " renders";
    return result;
}
