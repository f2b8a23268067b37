// MP3, Ogg Vorbis and Opus outputs: every sample rendered comes back from the decoder (the
// encoder's delay and padding are marked for it), and the decoded file holds the ceiling
// even where the codec pushes the peaks up.
#include "RenderTestSupport.h"
#include "SearchTolerances.h"
#include "mastering/LoudnessMeter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

using namespace RenderTest;

namespace
{
struct Decoded
{
    int channels = 0;
    double rate = 0.0;
    int64_t frames = 0;
    LoudnessFigures figures;
};

// The whole file through libsndfile's decoder, measured with the ceiling stage's detector.
Decoded decode (const std::string& path)
{
    Decoded d;
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return d;
    d.channels = info.channels;
    d.rate = info.samplerate;
    LoudnessMeter meter (info.channels, info.samplerate);
    std::vector<float> interleaved (4096 * (size_t) info.channels);
    juce::AudioBuffer<float> block (info.channels, 4096);
    for (sf_count_t n; (n = sf_readf_float (f, interleaved.data(), 4096)) > 0; d.frames += n)
    {
        for (int ch = 0; ch < info.channels; ++ch)
            for (sf_count_t i = 0; i < n; ++i)
                block.setSample (ch, (int) i, interleaved[(size_t) (i * info.channels + ch)]);
        meter.add (block.getArrayOfReadPointers(), (int) n);
    }
    sf_close (f);
    d.figures = meter.figures();
    return d;
}

struct LossyCase
{
    const char* output;
    std::vector<std::string> args;
    const char* encoding;
    int channels;
};
} // namespace

TEST (RenderLossy, DecodedFileHoldsTheCeilingAndEverySample)
{
    const std::vector<LossyCase> cases {
        { "out.mp3",  {},                       "320 kbit/s CBR", 2 },
        { "out.mp3",  { "--bitrate", "128" },   "128 kbit/s CBR", 2 },
        { "out.mp3",  { "--quality", "2" },     "VBR 2",          1 },
        // Too low a bitrate for LAME's own header frame to hold the LAME tag.
        { "out.mp3",  { "--bitrate", "32" },    "32 kbit/s CBR",  2 },
        { "out.mp3",  { "--bitrate", "56" },    "56 kbit/s CBR",  1 },
        { "out.ogg",  {},                       "quality 6",      2 },
        { "out.ogg",  { "--quality", "3" },     "quality 3",      1 },
        { "out.opus", {},                       "160 kbit/s VBR", 2 },
        { "out.opus", { "--bitrate", "96" },    "96 kbit/s VBR",  2 },
        { "out.opus", { "--bitrate", "6" },     "6 kbit/s VBR",   1 },  // the least for mono
    };
    const double ceiling = -1.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.output) + " " + c.encoding + ", " + std::to_string (c.channels) + " channel(s)");
        TempDir tmp;
        const int frames = 72000;  // 1.5 s, not a whole number of any codec's frames
        writeAudio (tmp.file ("in.wav"), makeSignal (c.channels, frames, 48000.0), 48000.0, 24);

        // Level 1 drives the chain hard into the ceiling stage, where codecs push peaks most.
        std::vector<std::string> args { "in.wav", "-o", c.output, "--level", "1", "--ceiling", "-1", "--json", "-q" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        const auto d = decode (tmp.path (c.output));
        ASSERT_EQ (d.channels, c.channels);
        EXPECT_EQ (d.rate, 48000.0);
        EXPECT_EQ (d.frames, frames);
        EXPECT_LE (d.figures.truePeakDbtp, ceiling);
        EXPECT_GT (d.figures.truePeakDbtp, ceiling - 3.0);  // limited, not crushed

        const auto report = parseJson (r.out);
        EXPECT_EQ (report["encoding"].toString(), juce::String (c.encoding));
        EXPECT_TRUE (report["bitDepth"].isVoid());
        const auto codec = report["codec"];
        ASSERT_TRUE (codec.isObject()) << r.out;
        EXPECT_NEAR ((double) codec["decodedTruePeakDbtp"], d.figures.truePeakDbtp, 0.011);
        EXPECT_NEAR ((double) report["after"]["truePeakDbtp"], d.figures.truePeakDbtp, 0.011);
        EXPECT_LE ((double) codec["stageCeilingDbtp"], ceiling);
        EXPECT_GE ((int) codec["renders"], 1);
        EXPECT_LE ((int) codec["renders"], 5);
        // The renders that did not hold left nothing behind.
        EXPECT_EQ (tmp.names(), (std::vector<std::string> { "in.wav", c.output }));

        // The same render again gives the same bytes (an Ogg stream's serial number too).
        args[2] = std::string ("again-") + c.output;
        ASSERT_EQ (runRender (args, tmp.dir).exitCode, 0);
        EXPECT_TRUE (fileBytes (tmp.path (c.output)) == fileBytes (tmp.path (args[2])));
    }
}

// A target through a codec: the search runs again when the ceiling stage had to go lower,
// so the delivered file is still on the target.
TEST (RenderLossy, TargetThroughTheCodec)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 96000, 48000.0), 48000.0, 24);
    const auto r = runRender ({ "in.wav", "-o", "out.opus", "--bitrate", "96", "--target-lufs", "-11", "--ceiling", "-1",
                                "--json", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto d = decode (tmp.path ("out.opus"));
    EXPECT_EQ (d.frames, 96000);
    EXPECT_LE (d.figures.truePeakDbtp, -1.0);
    EXPECT_NEAR (d.figures.integratedLufs, -11.0, 0.2);
}

// Opus is 48 kHz only: another input rate is converted on the way, with the ceiling held at
// the delivered rate and the length kept in time.
TEST (RenderLossy, OpusFromAnotherRate)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 44100 * 2, 44100.0), 44100.0, 24);
    const auto r = runRender ({ "in.wav", "-o", "out.opus", "--ceiling", "-1", "--json", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto d = decode (tmp.path ("out.opus"));
    EXPECT_EQ (d.rate, 48000.0);
    EXPECT_EQ (d.frames, 96000);
    EXPECT_LE (d.figures.truePeakDbtp, -1.0);
}

// Where the encoder pushes the peaks past the ceiling (the demo at MP3 320 kbit/s, by about
// 0.4 dB), the excerpts sent through it on the search's first try let the ceiling stage
// allow for it before anything is written: the first render holds (a second one may follow
// for the loudness alone, where the decoded file lands more than 0.03 LU off).
TEST (RenderLossy, ProbeAllowsForTheCodecBeforeTheRender)
{
    TempDir tmp;
    const auto r = runRender ({ "--target-lufs", "-14", "--ceiling", "-1", "-o", "demo.mp3", "--json" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_NE (r.err.find ("codec: excerpts through the mp3 encoder"), std::string::npos) << r.err;
    const auto codec = parseJson (r.out)["codec"];
    EXPECT_LE ((int) codec["renders"], 2);
    EXPECT_EQ (r.err.find ("over the ceiling"), std::string::npos) << r.err;
    EXPECT_LT ((double) codec["stageCeilingDbtp"], -1.2);
    const auto d = decode (tmp.path ("demo.mp3"));
    EXPECT_LE (d.figures.truePeakDbtp, -1.0);
    // As close as a WAV lands: the decoded file 0.08 LU off aims again.
    EXPECT_NEAR (d.figures.integratedLufs, -14.0, loudnessAfterCodecAim);
}

// Outputs not named by -o take --format's: an album delivered in a lossy format, each track
// named as for one input, every sample back from the decoder, under the ceiling once decoded,
// the album on its target. The search's first try probes the codec, so a ceiling stage the
// codec would push past is lowered before anything is written: each track's own, or, gapless,
// the programme's. A gapless album that a codec pushed past the ceiling renders again whole,
// every track's ceiling stage at the same ceiling, so the boundaries stay seamless.
TEST (RenderLossy, AnAlbumDeliveredInALossyFormat)
{
    struct Case
    {
        const char* format;
        std::vector<std::string> args;
        int leastRenders;
        bool probed;  // the search's probe lowers a ceiling stage before the first render
    };
    const Case cases[] = {
        { "mp3", { "--album", "--target-lufs", "-16" }, 1, false },
        // 64 kbit/s cuts the top octave: the decoded album measures low, and aims again.
        { "mp3", { "--album", "--target-lufs", "-16", "--bitrate", "64" }, 1, false },
        // Each track's own ceiling stage, lowered for its own excerpts.
        { "opus", { "--album", "--target-lufs", "-12" }, 1, true },
        // At 64 kbit/s holding the tracks under the ceiling lowers their ceiling stages further,
        // which takes loudness off too: the album aims again by the codec's own change, read
        // against a try at those ceilings, and renders again.
        { "opus", { "--album", "--target-lufs", "-12", "--bitrate", "64" }, 2, false },
        // The programme's ceiling, lowered for all.
        { "opus", { "--gapless", "--target-lufs", "-12" }, 1, true },
        // Level 1 into the ceiling stage, where codecs push peaks most; no search, no probe: the
        // programme renders again.
        { "ogg", { "--gapless", "--level", "1", "--quality", "3" }, 2, false },
    };
    const int lengths[] = { 48000 * 3, 48000 * 2 + 77 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.format) + " " + c.args[0]);
        TempDir tmp;
        writeAudio (tmp.file ("a.wav"), makeSignal (2, lengths[0], 48000.0, 1), 48000.0, 24);
        writeAudio (tmp.file ("b.wav"), makeSignal (2, lengths[1], 48000.0, 2), 48000.0, 24);
        std::vector<std::string> args { "a.wav", "b.wav", "--ceiling", "-1", "-O", "out", "--format", c.format, "--json", "-q" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto r = runRender (args, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (tmp.names(), (std::vector<std::string> { "a.wav", "b.wav", "out" }));

        const auto report = parseJson (r.out);
        bool loweredAtFirstRender = false;
        for (int i = 0; i < 2; ++i)
        {
            const auto name = std::string ("out/") + (i == 0 ? "a" : "b") + "-velmor." + c.format;
            SCOPED_TRACE (name);
            const auto d = decode (tmp.path (name));
            EXPECT_EQ (d.frames, lengths[i]);
            EXPECT_LE (d.figures.truePeakDbtp, -1.0);
            const auto codec = report["tracks"][i]["codec"];
            EXPECT_NEAR ((double) codec["decodedTruePeakDbtp"], d.figures.truePeakDbtp, 0.011);
            EXPECT_GE ((int) codec["renders"], c.leastRenders);
            loweredAtFirstRender = loweredAtFirstRender || ((double) codec["stageCeilingDbtp"] < -1.0 && (int) codec["renders"] == 1);
            if (c.args[0] == "--gapless")
            {
                // The codec pushed past the ceiling: the programme's stage went lower, one ceiling for all.
                EXPECT_LT ((double) codec["stageCeilingDbtp"], -1.0);
                EXPECT_EQ ((double) codec["stageCeilingDbtp"], (double) report["tracks"][0]["codec"]["stageCeilingDbtp"]);
            }
        }
        EXPECT_EQ (loweredAtFirstRender, c.probed);
        if (c.args[1] == "--target-lufs")
        {
            EXPECT_NEAR ((double) report["album"]["afterIntegratedLufs"], std::stod (c.args[2]), 0.1);
        }
    }
}
