// The renderer is the processor and nothing else: its float output equals
// VelmorAudioProcessor run in-process on the same data with the same settings
// and block size.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace RenderTest;

TEST (RenderMatchesProcessor, BitExactForEachSettingAndBlockSize)
{
    struct Case { Settings settings; int blockSize; };
    const std::vector<Case> cases {
        { { 0.5f,   true, false, false, false }, 512 },
        { { 1.0f,   true, true,  false, false }, 512 },
        { { 0.737f, true, true,  true,  false }, 100 },
        { { 0.25f,  true, false, true,  true  }, 4096 },
        { { 0.9f,   true, false, false, true  }, 1 },
        { { 0.6f,   false, true, false, false }, 333 },
    };

    for (int channels : { 1, 2 })
    {
        const double rate = channels == 1 ? 44100.0 : 48000.0;
        const auto signal = makeSignal (channels, channels == 1 ? 9000 : 30000, rate, 7);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("channels " + std::to_string (channels) + ", level " + std::to_string (c.settings.level)
                          + ", block " + std::to_string (c.blockSize));
            TempDir tmp;
            writeAudio (tmp.file ("in.wav"), signal, rate, 32);

            auto args = settingsArgs (c.settings);
            args.insert (args.end(), { "in.wav", "-o", "out.wav", "--bits", "32", "-q", "--block", std::to_string (c.blockSize) });
            const auto r = runRender (args, tmp.dir);
            ASSERT_EQ (r.exitCode, 0) << r.err;

            const auto rendered = readAudio (tmp.file ("out.wav")).buffer;
            const auto expected = processInProcess (signal, rate, c.settings, c.blockSize);
            EXPECT_EQ (maxDifference (rendered, expected), 0.0f);

            // And it really was processed whenever Enable is on.
            if (c.settings.enable)
            {
                EXPECT_GT (maxDifference (rendered, signal), 1.0e-3f);
            }
        }
    }
}

// --drive-db is the same control as --level, scaled by 18.
TEST (RenderMatchesProcessor, DriveDbIsLevelTimesEighteen)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 20000, 48000.0), 48000.0, 32);
    ASSERT_EQ (runRender ({ "in.wav", "-q", "--bits", "32", "-o", "a.wav", "--drive-db", "13.5" }, tmp.dir).exitCode, 0);
    ASSERT_EQ (runRender ({ "in.wav", "-q", "--bits", "32", "-o", "b.wav", "--level", "0.75" }, tmp.dir).exitCode, 0);
    EXPECT_TRUE (tmp.file ("a.wav").hasIdenticalContentTo (tmp.file ("b.wav")));
}
