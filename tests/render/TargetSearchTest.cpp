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
    // Loudness over Level at the lowered ceiling: at Level 0 it is well under the input's -14.3
    // LUFS, since the ceiling stage holds the input's peaks down.
    const auto loudness = [] (double level) { return -14.55 + 14.3 * level; };
    RenderOptions o;
    o.hasTarget = true;
    o.targetLufs = -14.0;
    o.hasCeiling = true;
    o.quiet = true;

    for (const bool hinted : { false, true })
    {
        SCOPED_TRACE (hinted ? "with the slope found before" : "from the input's loudness");
        TargetSettings found;
        found.startLevel = 0.033;  // where the search before ended
        if (hinted)
            found.slopeHint = 14.3;
        const auto estimate = [&] (double level, double, bool, std::string&) { return loudness (level); };
        ASSERT_EQ (searchTargetSettings (o, o.targetLufs, -14.3, estimate, "search", found), "");
        EXPECT_EQ (found.way, "up");
        EXPECT_NEAR (loudness (found.level), -14.0, 0.05);
        // From the input's loudness the second try overshoots (Level 0.045, -13.91 LUFS).
        EXPECT_EQ (found.tries.size(), hinted ? 2u : 3u);
    }
}
