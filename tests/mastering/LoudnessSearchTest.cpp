// The Level search on loudness curves of known shape, without rendering.
#include "mastering/LoudnessSearch.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (LoudnessSearch, AimsAtTheTargetInFewTries)
{
    struct Case
    {
        const char* name;
        double (*curve) (double level);
        double target;
    };
    const Case cases[] = {
        { "straight", [] (double l) { return -24.0 + 16.0 * l; }, -14.0 },
        { "saturating", [] (double l) { return -20.0 + 14.0 * (1.0 - std::exp (-3.0 * l)); }, -8.5 },
        { "steep at the bottom", [] (double l) { return -30.0 + 20.0 * std::sqrt (l); }, -25.0 },
        { "flattening at the top", [] (double l) { return -12.0 + 8.0 * std::tanh (3.0 * l); }, -5.0 },
        { "flattening, far target", [] (double l) { return -12.0 + 8.0 * std::tanh (3.0 * l); }, -10.0 },
        { "target at Level 0", [] (double l) { return -20.0 + 10.0 * l; }, -20.02 },
        { "target at Level 1", [] (double l) { return -20.0 + 10.0 * l; }, -10.03 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = searchLevelForLoudness (c.target, 0.05, 0.5, c.curve, [] { return std::string ("failed"); });
        ASSERT_TRUE (r.found) << r.error;
        EXPECT_NEAR (r.lufs, c.target, 0.05);
        EXPECT_DOUBLE_EQ (r.lufs, c.curve (r.level));
        EXPECT_EQ (std::round (r.level * 1000.0), r.level * 1000.0) << "Levels lie on the 0.001 grid";
        EXPECT_LE (r.tries.size(), 6u);
    }
}

// The input's own loudness stands for the render at Level 0 when aiming the second try: on
// curves that start there, the search lands in fewer renders; a guide that is off (or none)
// costs tries, never the result.
TEST (LoudnessSearch, TheInputsLoudnessAimsTheSecondTry)
{
    const auto curve = [] (double l) { return -16.45 + 12.0 * (1.0 - std::exp (-2.2 * l)); };
    const auto failed = [] { return std::string ("failed"); };
    const double target = -14.0;

    const auto plain = searchLevelForLoudness (target, 0.05, 0.5, curve, failed);
    const auto guided = searchLevelForLoudness (target, 0.05, 0.5, curve, failed, [&] { return curve (0.0); });
    ASSERT_TRUE (plain.found && guided.found);
    EXPECT_LT (guided.tries.size(), plain.tries.size());

    for (const double guide : { -40.0, 0.0, std::nan ("") })
    {
        SCOPED_TRACE (guide);
        const auto r = searchLevelForLoudness (target, 0.05, 0.5, curve, failed, [guide] { return guide; });
        ASSERT_TRUE (r.found) << r.error;
        EXPECT_NEAR (r.lufs, target, 0.05);
        EXPECT_LE (r.tries.size(), 6u);
    }
}

TEST (LoudnessSearch, RefusesWhatNoLevelReaches)
{
    struct Case
    {
        const char* name;
        double (*curve) (double level);
        double target;
        const char* message;
    };
    const Case cases[] = {
        { "too loud", [] (double l) { return -20.0 + 10.0 * l; }, -6.0, "target -6.0 LUFS is out of reach: Level 0 to 1 gives -20.0 to -10.0 LUFS" },
        { "too quiet", [] (double l) { return -20.0 + 10.0 * l; }, -30.0, "Level 0 to 1 gives -20.0 to -10.0 LUFS" },
        { "flat (Enable off)", [] (double) { return -17.0; }, -14.0, "Level 0 to 1 gives -17.0 to -17.0 LUFS" },
        { "silence", [] (double) { return -HUGE_VAL; }, -14.0, "silent" },
        { "render fails", [] (double) { return std::nan (""); }, -14.0, "reading failed" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = searchLevelForLoudness (c.target, 0.05, 0.5, c.curve, [] { return std::string ("reading failed"); });
        EXPECT_FALSE (r.found);
        EXPECT_NE (r.error.find (c.message), std::string::npos) << r.error;
        EXPECT_LE (r.tries.size(), 4u);
    }
}

// The gain search: without a ceiling a dB is a LU and one try lands; where the ceiling takes
// most of the gain back, the measured slope aims the next try instead of a dB per LU. Out of
// reach, the loudness at the end of the range comes back for the next way to start from.
TEST (LoudnessSearch, GainSearchFollowsTheMeasuredSlope)
{
    struct Case
    {
        const char* name;
        double (*curve) (double gainDb);
        double target;
        bool found;
        size_t mostTries;
    };
    const Case cases[] = {
        { "plain gain", [] (double g) { return -20.0 + g; }, -26.3, true, 1 },
        { "ceiling takes 85 % back", [] (double g) { return -5.0 + 0.15 * g; }, -5.4, true, 4 },
        { "ceiling, bending", [] (double g) { return -4.65 + 0.1 * g - 0.08 * g * g; }, -5.3, true, 6 },
        { "short of the target at 0 dB", [] (double g) { return -4.65 + 0.1 * g; }, -4.0, false, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Aimed as the renderer aims it: the gap from what no gain gives.
        const auto r = searchGainForLoudness (c.target, 0.05, c.target - c.curve (0.0), -120.0, 0.0, c.curve,
                                              [] { return std::string ("failed"); });
        EXPECT_EQ (r.found, c.found) << r.error;
        EXPECT_LE (r.tries.size(), c.mostTries);
        if (c.found)
        {
            EXPECT_NEAR (r.lufs, c.target, 0.05);
            continue;
        }
        EXPECT_EQ (r.reach, LoudnessSearchResult::Reach::aboveHighest);
        EXPECT_DOUBLE_EQ (r.highestLufs, c.curve (0.0));
        EXPECT_NE (r.error.find ("out of reach: a gain of 0.0 dB gives -4.7 LUFS"), std::string::npos) << r.error;
    }
}
