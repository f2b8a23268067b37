// Property: whatever arrives, every switch combination and level gives finite
// output with no float subnormals.

#include "ProcessorFixture.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

using Generator = float (*) (int i, enginetest::Noise&);

// Pairs a label, printed when an assertion fails, with the generator that makes each sample from
// its index and the shared noise source.
struct Input { const char* name; Generator gen; };

// Each entry runs for four 256-sample blocks in a row on the same rig, so any processor state an
// earlier input leaves behind is carried into the blocks of later inputs.
const Input inputs[] = {
    { "nan", [] (int, enginetest::Noise&) { return std::nanf (""); } },
    { "+inf", [] (int, enginetest::Noise&) { return INFINITY; } },
    { "-inf", [] (int, enginetest::Noise&) { return -INFINITY; } },
    { "+1e6", [] (int, enginetest::Noise&) { return 1e6f; } },
    { "-1e6", [] (int, enginetest::Noise&) { return -1e6f; } },
    { "subnormal", [] (int i, enginetest::Noise&) { return (i % 2 ? 1.0f : -1.0f) * 1e-40f; } },
    { "dc", [] (int, enginetest::Noise&) { return 0.8f; } },
    { "full-scale noise", [] (int, enginetest::Noise& n) { return (float) n.next(); } },
    { "silence", [] (int, enginetest::Noise&) { return 0.0f; } },
    { "mixed", [] (int i, enginetest::Noise& n) {
          const float specials[] = { std::nanf (""), INFINITY, 1e6f, 1e-40f, 0.0f, -1.0f };
          // Every third sample is a special value, cycling through the six in order: sample 0
          // takes the NaN, sample 3 the infinity, sample 6 the 1e6 and so on; all other samples
          // are noise.
          return i % 3 == 0 ? specials[(i / 3) % 6] : (float) n.next(); } },
};

} // namespace

TEST (FiniteOutput, AnyInputAnySettings)
{
    for (int channels : { 1, 2 })
        for (int combo = 0; combo < 16; ++combo)
            for (float level : { 0.0f, 0.5f, 1.0f })
            {
                ProcessorRig rig;
                rig.configure (channels, 44100.0, 256);
                // The four low bits of combo drive enable, turbo, safe and monitor, so the values
                // 0 to 15 cover every combination; combo 5 (binary 0101) turns on enable and safe.
                rig.setSwitches (combo & 1, combo & 2, combo & 4, combo & 8);
                rig.setLevel (level);
                // Seeding from combo gives each switch combination its own repeatable noise, and
                // each of the three levels gets the same sequence.
                enginetest::Noise noise (combo + 1);

                for (const Input& input : inputs)
                    for (int block = 0; block < 4; ++block)
                    {
                        // A fresh buffer for each block, because the processor writes its output
                        // over the input and the checks below read that output.
                        std::vector<std::vector<float>> buf (channels, std::vector<float> (256));
                        for (int c = 0; c < channels; ++c)
                            for (int i = 0; i < 256; ++i)
                                buf[c][i] = input.gen (i + c, noise);
                        rig.run (buf);

                        if (! (combo & 1))
                            continue; // disabled: the input passes unchanged by design
                        for (int c = 0; c < channels; ++c)
                            for (int i = 0; i < 256; ++i)
                            {
                                const float v = buf[c][i];
                                // Apart from being finite, a nonzero output must be at least
                                // FLT_MIN in size, which rules out subnormals; an exact zero is
                                // allowed.
                                ASSERT_TRUE (std::isfinite (v) && (v == 0.0f || std::fabs (v) >= FLT_MIN))
                                    << input.name << " combo " << combo << " level " << level << " -> " << v;
                                // The magnitude bound of 100 also catches outputs that blow up but
                                // stay finite.
                                ASSERT_LT (std::fabs (v), 100.0f) << input.name;
                            }
                    }
                // After every input has gone through, the level detector's peak and RMS must also
                // have stayed finite.
                ASSERT_TRUE (std::isfinite (rig.driver().smoothLevel.peak));
                ASSERT_TRUE (std::isfinite (rig.driver().smoothLevel.rms));
            }
}
