// The kept per-block values must always be what a fresh evaluation gives, whatever order the
// rates and levels come in.
#include "plugin/BlockConstants.h"
#include "tests/support/Bits.h"

#include <gtest/gtest.h>

using enginetest::bitsOf;

// Every step's kept values must match a fresh evaluation with identical bits, not just equal
// values.
TEST (BlockConstants, EqualAFreshEvaluationAfterEveryChange)
{
    struct Step
    {
        double rate, level;
    };
    // The list repeats a rate, sends 0.0 and then -0.0, has levels that differ only in their last
    // digits, and has a rate off by 1e-9, so a lookup keyed too loosely would return the previous
    // step's values.
    const Step steps[] = {
        { 48000.0, 1.0 },   { 48000.0, 1.0 },        { 44100.0, 1.0 },   { 48000.0, 0.5 },
        { 48000.0, 0.0 },   { 48000.0, -0.0 },       { 96000.0, 0.001 }, { 96000.0, 0.0010000000000000002 },
        { 22050.0, 0.75 },  { 48000.0 + 1e-9, 0.75 }, { 48000.0, 1.0 },   { 192000.0, 1.0 },
    };

    // One object runs through all the steps, so each lookup starts from whatever the step before
    // left in it.
    BlockConstants kept;
    for (const Step& s : steps)
    {
        const velmor::SectionCoefs& k = kept.highPassFor (s.rate);
        const velmor::SectionCoefs fresh = velmor::highPass50 (s.rate);
        EXPECT_EQ (bitsOf (k.b0), bitsOf (fresh.b0)) << s.rate;
        EXPECT_EQ (bitsOf (k.b1), bitsOf (fresh.b1)) << s.rate;
        EXPECT_EQ (bitsOf (k.b2), bitsOf (fresh.b2)) << s.rate;
        EXPECT_EQ (bitsOf (k.a1), bitsOf (fresh.a1)) << s.rate;
        EXPECT_EQ (bitsOf (k.a2), bitsOf (fresh.a2)) << s.rate;

        const BlockConstants::Gains& g = kept.gainsFor (s.level);
        EXPECT_EQ (bitsOf (g.drive), bitsOf (velmor::levelGain (s.level, 18.0))) << s.level;
        EXPECT_EQ (bitsOf (g.safe), bitsOf (velmor::levelGain (s.level, 6.0))) << s.level;
    }
}
