// The target search's aim when it runs again at a lower ceiling (a codec pushed past the
// first): the slope the search before found near the target aims its second try, where the
// input's own loudness, standing for Level 0, would not (the ceiling stage takes loudness off
// there too).
#include "TargetSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
LoudnessTry levelTry (double level, double lufs)
{
    LoudnessTry t;
    t.level = level;
    t.lufs = lufs;
    return t;
}
} // namespace

TEST (TargetSearch, SlopeNearTheTargetComesFromTheTwoClosestLevels)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    LoudnessTry gain = levelTry (0.0, -14.02);
    gain.byGain = true;
    gain.gainDb = 1.0;
    struct Case
    {
        const char* what;
        std::vector<LoudnessTry> tries;
        double slope;
    };
    const Case cases[] = {
        { "the two closest to the target", { levelTry (0.05, -13.75), levelTry (0.026, -14.11), levelTry (0.033, -14.01) },
          (-14.11 - -14.01) / (0.026 - 0.033) },
        { "a try again at the same Level is passed over", { levelTry (0.2, -14.5), levelTry (0.3, -14.02), levelTry (0.3, -14.03) },
          (-14.5 - -14.02) / (0.2 - 0.3) },
        { "gain tries and unread ones do not count", { levelTry (0.1, -15.0), gain, levelTry (0.2, none), levelTry (0.3, -14.0) },
          1.0 / 0.2 },
        { "loudness falling with Level shows no slope", { levelTry (0.1, -14.0), levelTry (0.2, -14.2) }, none },
        { "one Level alone shows none", { levelTry (0.1, -14.0) }, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double slope = slopeNearTarget (c.tries, -14.0);
        if (std::isnan (c.slope))
            EXPECT_TRUE (std::isnan (slope)) << slope;
        else
            EXPECT_NEAR (slope, c.slope, 1e-9);
    }
}

TEST (TargetSearch, ASearchAgainAimsWithTheSlopeFoundBefore)
{
    RenderOptions o;
    o.hasTarget = true;
    o.targetLufs = -14.0;
    o.hasCeiling = true;
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double atLevelZero, perLevel;  // loudness over Level at the lowered ceiling (a line)
        double input;                  // the input's own loudness
        double startLevel, slopeHint;
        size_t tries;
    };
    const Case cases[] = {
        // The ceiling moved a little: at Level 0 the stage holds the input's peaks down, so the
        // line from the input's -14.3 LUFS overshoots (Level 0.045, -13.91 LUFS).
        { "from the input's loudness", -14.55, 14.3, -14.3, 0.033, none, 3 },
        { "with the slope found before", -14.55, 14.3, -14.3, 0.033, 14.3, 2 },
        // The ceiling moved by dB (a codec pushed that far), the first try lands 1.55 LU short:
        // the slope found before no longer holds that far off, the input's loudness aims.
        { "a first try far off passes the slope over", -17.5, 6.5, -17.5, 0.3, 14.0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto loudness = [&c] (double level) { return c.atLevelZero + c.perLevel * level; };
        TargetSettings found;
        found.startLevel = c.startLevel;  // where the search before ended
        found.slopeHint = c.slopeHint;
        const auto estimate = [&] (double level, double, bool, std::string&) { return loudness (level); };
        ASSERT_EQ (searchTargetSettings (o, o.targetLufs, c.input, estimate, "search", found, {}), "");
        EXPECT_EQ (found.way, "up");
        EXPECT_NEAR (loudness (found.level), -14.0, 0.05);
        EXPECT_EQ (found.tries.size(), c.tries);
    }
}
