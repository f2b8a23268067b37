// Every input format and output format/bit depth the renderer offers, mono and stereo.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace RenderTest;

namespace
{
struct FormatCase
{
    const char* input;   // file name written by the test
    int inputBits;
    const char* output;
    std::vector<std::string> extraArgs;
    const char* expectedFormat;
    int expectedBits;
    bool expectFloat;
};

std::string describe (const FormatCase& c) { return std::string (c.input) + " -> " + c.output; }
} // namespace

// With Enable off the processor passes audio untouched, so what comes out is the
// input after one trip through the readers and writers: same shape, and equal
// to the input within the coarser of the two bit depths.
TEST (RenderFormats, ReadsAndWritesEveryFormatAndBitDepth)
{
    const std::vector<FormatCase> cases {
        { "in16.wav",  16, "out.wav",  { "--bits", "16" }, "WAV file",  16, false },
        { "in24.wav",  24, "out.wav",  {},                 "WAV file",  24, false },
        { "in32.wav",  32, "out.wav",  { "--bits", "32" }, "WAV file",  32, true },
        { "in24.aiff", 24, "out.wav",  { "--bits", "32" }, "WAV file",  32, true },
        { "in16.aif",  16, "out.flac", { "--bits", "16" }, "FLAC file", 16, false },
        { "in24.flac", 24, "out.flac", {},                 "FLAC file", 24, false },
        { "in16.flac", 16, "out.wav",  { "--bits", "24" }, "WAV file",  24, false },
    };

    for (int channels : { 1, 2 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (describe (c) + ", " + std::to_string (channels) + " channel(s)");
            TempDir tmp;
            const double rate = 44100.0;
            const auto signal = makeSignal (channels, 30000, rate);
            writeAudio (tmp.file (c.input), signal, rate, c.inputBits);
            const auto input = readAudio (tmp.file (c.input));
            ASSERT_EQ (input.buffer.getNumChannels(), channels);

            std::vector<std::string> args { c.input, "-o", c.output, "--enable", "off", "-q" };
            args.insert (args.end(), c.extraArgs.begin(), c.extraArgs.end());
            const auto r = runRender (args, tmp.dir);
            ASSERT_EQ (r.exitCode, 0) << r.err;

            const auto output = readAudio (tmp.file (c.output));
            EXPECT_EQ (output.formatName, juce::String (c.expectedFormat));
            EXPECT_EQ (output.bitsPerSample, c.expectedBits);
            EXPECT_EQ (output.isFloat, c.expectFloat);
            EXPECT_EQ (output.sampleRate, rate);
            ASSERT_EQ (output.buffer.getNumChannels(), channels);
            ASSERT_EQ (output.buffer.getNumSamples(), input.buffer.getNumSamples());

            const int coarsest = std::min (c.inputBits == 32 ? 24 : c.inputBits, c.expectedBits == 32 ? 24 : c.expectedBits);
            const float lsb = 1.0f / (float) (1 << (coarsest - 1));
            EXPECT_LE (maxDifference (output.buffer, input.buffer), 1.01f * lsb);
        }
    }
}

// A float file through a float output with Enable off is bit-for-bit the input.
TEST (RenderFormats, FloatPassThroughIsExact)
{
    TempDir tmp;
    const auto signal = makeSignal (2, 20000, 48000.0);
    writeAudio (tmp.file ("in.wav"), signal, 48000.0, 32);

    const auto r = runRender ({ "in.wav", "-o", "out.wav", "--bits", "32", "--enable", "off", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (maxDifference (readAudio (tmp.file ("out.wav")).buffer, signal), 0.0f);
}

TEST (RenderFormats, DefaultOutputNames)
{
    TempDir tmp;
    writeAudio (tmp.file ("song.flac"), makeSignal (2, 4800, 48000.0), 48000.0, 16);

    auto r = runRender ({ "song.flac", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (tmp.file ("song-velmor.wav").existsAsFile());

    // No input: the demo, written to the working folder.
    r = runRender ({ "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto demo = readAudio (tmp.file ("velmor-demo.wav"));
    EXPECT_EQ (demo.buffer.getNumChannels(), 2);
    EXPECT_EQ (demo.sampleRate, 48000.0);
    EXPECT_EQ (demo.buffer.getNumSamples(), 12 * 48000);
}

// The demo is the same on every run, so the README's figures can be reproduced.
TEST (RenderFormats, DemoIsDeterministic)
{
    TempDir tmp;
    ASSERT_EQ (runRender ({ "-q", "--bits", "32", "-o", "a.wav" }, tmp.dir).exitCode, 0);
    ASSERT_EQ (runRender ({ "-q", "--bits", "32", "-o", "b.wav" }, tmp.dir).exitCode, 0);
    EXPECT_TRUE (tmp.file ("a.wav").hasIdenticalContentTo (tmp.file ("b.wav")));
}

// Integer outputs without dither hold the nearest step of the floating-point render, clipped
// at full scale: a converter that truncates biases every sample by half a step. The render rounds
// its signal in doubles, once: where the float render lies within its own rounding of a half
// step, either neighbour may be the nearest.
TEST (RenderFormats, IntegerOutputsRoundTheFloatRenderToTheNearestStep)
{
    TempDir tmp;
    const std::vector<std::string> settings { "-q", "--level", "1", "--turbo", "on" };
    auto args = [&] (std::vector<std::string> more)
    {
        auto all = settings;
        all.insert (all.end(), more.begin(), more.end());
        return all;
    };
    ASSERT_EQ (runRender (args ({ "--bits", "32", "-o", "float.wav" }), tmp.dir).exitCode, 0);
    const auto reference = readAudio (tmp.file ("float.wav"));

    const struct { const char* name; int bits; } outputs[] = {
        { "int24.wav", 24 }, { "int16.wav", 16 }, { "int24.flac", 24 }, { "int16.flac", 16 },
    };
    for (const auto& o : outputs)
    {
        SCOPED_TRACE (o.name);
        ASSERT_EQ (runRender (args ({ "--bits", std::to_string (o.bits), "--dither", "off", "-o", o.name }), tmp.dir).exitCode, 0);
        const auto written = readAudio (tmp.file (o.name));
        ASSERT_EQ (written.buffer.getNumSamples(), reference.buffer.getNumSamples());

        const double scale = std::ldexp (1.0, o.bits - 1);
        long long mismatches = 0;
        for (int ch = 0; ch < reference.buffer.getNumChannels(); ++ch)
            for (int i = 0; i < reference.buffer.getNumSamples(); ++i)
            {
                const float f = reference.buffer.getSample (ch, i);
                const double x = (double) f * scale;
                const double wanted = std::clamp (std::nearbyint (x), -scale, scale - 1.0);
                const double got = (double) written.buffer.getSample (ch, i) * scale;
                const double halfFloatStep = 0.5 * ((double) std::nextafter (std::fabs (f), 2.0f) - std::fabs (f)) * scale;
                const bool nearHalfStep = std::fabs (x - std::floor (x) - 0.5) <= halfFloatStep;
                mismatches += wanted != got && ! (nearHalfStep && std::fabs (got - x) <= 0.5 + halfFloatStep);
            }
        EXPECT_EQ (mismatches, 0);
    }
}
