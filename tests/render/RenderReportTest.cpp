// The loudness report: JSON fields, figures against signals of known loudness,
// and progress output when stderr is not a terminal.
#include "RenderTestSupport.h"
#include "mastering/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RenderTest;

namespace
{
double number (const juce::var& v, const char* a, const char* b)
{
    const auto x = v[a][b];
    EXPECT_TRUE (x.isDouble() || x.isInt() || x.isInt64()) << a << "." << b;
    return (double) x;
}
} // namespace

TEST (RenderReport, JsonCarriesEveryField)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), makeSignal (2, 48000 * 4, 48000.0), 48000.0, 24);

    const auto r = runRender ({ "in.wav", "--json", "-q", "--drive-db", "9", "--safe", "on", "--block", "256",
                                "-o", "out.flac", "--bits", "16" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto v = parseJson (r.out);

    EXPECT_EQ (v["input"].toString(), "in.wav");
    EXPECT_EQ ((bool) v["demo"], false);
    EXPECT_EQ (v["output"].toString(), tmp.file ("out.flac").getFullPathName());
    EXPECT_EQ (v["format"].toString(), "flac");
    EXPECT_EQ ((int) v["bitDepth"], 16);
    EXPECT_EQ ((int) v["sampleRate"], 48000);
    EXPECT_EQ ((int) v["channels"], 2);
    EXPECT_EQ ((int) v["samples"], 48000 * 4);
    EXPECT_DOUBLE_EQ ((double) v["seconds"], 4.0);

    const auto settings = v["settings"];
    EXPECT_DOUBLE_EQ ((double) settings["level"], 0.5);
    EXPECT_DOUBLE_EQ ((double) settings["driveDb"], 9.0);
    EXPECT_EQ ((bool) settings["enable"], true);
    EXPECT_EQ ((bool) settings["turbo"], false);
    EXPECT_EQ ((bool) settings["safe"], true);
    EXPECT_EQ ((bool) settings["monitor"], false);
    EXPECT_EQ ((int) settings["blockSize"], 256);

    for (const char* side : { "before", "after" })
        for (const char* field : { "integratedLufs", "loudnessRangeLu", "samplePeakDbfs", "truePeakDbtp" })
        {
            SCOPED_TRACE (std::string (side) + "." + field);
            const double x = number (v, side, field);
            EXPECT_TRUE (std::isfinite (x));
        }

    // True peak is never below sample peak.
    EXPECT_GE (number (v, "before", "truePeakDbtp"), number (v, "before", "samplePeakDbfs") - 0.01);
    EXPECT_GE ((double) v["renderSeconds"], 0.0);
}

// A 1 kHz sine at -20 dBFS reads -20 LUFS in stereo and 3 dB less as a mono
// (single centre channel) file; sample and true peak are its amplitude. A float file far
// past full scale reads what it holds, not the top of a meter's range. With Enable off the
// after column equals the before column.
TEST (RenderReport, KnownLoudnessOfASine)
{
    struct Case { int channels; double amplitudeDb; double lufs; };
    for (const auto c : { Case { 2, -20.0, -20.0 }, Case { 1, -20.0, -23.01 }, Case { 2, 50.0, 50.0 }, Case { 2, 99.0, 99.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.amplitudeDb << " dBFS");
        TempDir tmp;
        const double amplitude = std::pow (10.0, c.amplitudeDb / 20.0);
        const auto sine = makeSine (c.channels, 48000 * 5, 48000.0, 1000.0, amplitude);
        if (c.amplitudeDb > 0.0)
        {
            // The framework's writer clips at full scale; these samples are written as they are.
            std::vector<float> interleaved;
            for (int i = 0; i < sine.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    interleaved.push_back (sine.getSample (ch, i));
            writeFloatWav (tmp.file ("sine.wav"), interleaved);
        }
        else
        {
            writeAudio (tmp.file ("sine.wav"), sine, 48000.0, 32);
        }

        const auto r = runRender ({ "sine.wav", "--json", "-q", "--enable", "off", "--bits", "32" }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto v = parseJson (r.out);

        EXPECT_NEAR (number (v, "before", "integratedLufs"), c.lufs, 0.02);
        EXPECT_NEAR (number (v, "before", "loudnessRangeLu"), 0.0, 0.1);
        EXPECT_NEAR (number (v, "before", "samplePeakDbfs"), c.amplitudeDb, 0.01);
        EXPECT_NEAR (number (v, "before", "truePeakDbtp"), c.amplitudeDb, 0.05);

        for (const char* field : { "integratedLufs", "loudnessRangeLu", "samplePeakDbfs", "truePeakDbtp" })
            EXPECT_EQ (number (v, "after", field), number (v, "before", field)) << field;
    }
}

// Digital silence has no loudness: JSON null, text "-inf".
TEST (RenderReport, SilenceReportsNoLoudness)
{
    TempDir tmp;
    juce::AudioBuffer<float> silence (2, 48000 * 2);
    silence.clear();
    writeAudio (tmp.file ("silence.wav"), silence, 48000.0, 16);

    auto r = runRender ({ "silence.wav", "--json", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto v = parseJson (r.out);
    EXPECT_TRUE (v["before"]["integratedLufs"].isVoid());
    EXPECT_TRUE (v["before"]["samplePeakDbfs"].isVoid());

    r = runRender ({ "silence.wav", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto line = r.out.substr (r.out.find ("integrated (LUFS)"), 40);
    EXPECT_EQ (juce::String (line).upToFirstOccurrenceOf ("\n", false, false).fromFirstOccurrenceOf (")", false, false)
                   .trim().toStdString(), "-inf     -inf") << r.out;
}

TEST (RenderReport, TextReportShowsBothColumns)
{
    TempDir tmp;
    const auto r = runRender ({ "-q", "--level", "0.8" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    for (const char* text : { "Velmor render: demo (48000 Hz, stereo, 12.00 s)", "level 0.800 (drive +14.4 dB)",
                              "before", "after", "change", "integrated (LUFS)", "loudness range (LU)",
                              "sample peak (dBFS)", "true peak (dBTP)", "x real time" })
        EXPECT_NE (r.out.find (text), std::string::npos) << text << "\n" << r.out;
}

// Not a terminal: plain lines, one per tenth, ending at 100 %; --quiet: nothing.
TEST (RenderReport, ProgressLinesWhenNotATerminal)
{
    TempDir tmp;
    auto r = runRender ({ "--json" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto lines = r.errLines();
    ASSERT_EQ (lines.size(), 10u) << r.err;
    EXPECT_EQ (lines.front(), "rendering: 10%");
    EXPECT_EQ (lines.back(), "rendering: 100%");
    EXPECT_EQ (r.err.find ('\r'), std::string::npos);

    r = runRender ({ "--json", "-q" }, tmp.dir);
    ASSERT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.err.empty()) << r.err;

    // With the audio on standard output the JSON report goes to standard error, alone there:
    // one parseable document, no progress lines around it.
    RunOptions toFile;
    toFile.stdoutPath = tmp.path ("stdout.wav");
    r = runRender ({ "--json", "-o", "-" }, tmp.dir, toFile);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err.find ("rendering:"), std::string::npos) << r.err;
    EXPECT_EQ ((int) parseJson (r.err)["channels"], 2) << r.err;
}

// The after figures are the file's: samples beyond full scale in an integer output are
// written at full scale, so they are measured that way, and counted.
TEST (RenderReport, AfterFiguresAreMeasuredOnTheSamplesAsWritten)
{
    TempDir tmp;
    std::vector<float> hot (2 * 48000 * 2);
    for (size_t i = 0; i < hot.size(); ++i)
        hot[i] = (float) (1.4 * std::sin (2.0 * 3.14159265358979 * 440.0 * (double) (i / 2) / 48000.0));
    writeFloatWav (tmp.file ("hot.wav"), hot);

    int64_t expectedClipped = 0;
    for (float x : hot)
        expectedClipped += std::nearbyint ((double) x * 8388608.0) >= 8388608.0 || std::nearbyint ((double) x * 8388608.0) < -8388608.0;

    struct Case { const char* output; const char* bits; bool clips; };
    for (const Case c : { Case { "out24.wav", "24", true }, Case { "out16.flac", "16", true }, Case { "out32.wav", "32", false } })
    {
        SCOPED_TRACE (c.output);
        const auto r = runRender ({ "hot.wav", "--enable", "off", "--json", "-q", "--bits", c.bits, "-o", c.output }, tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto v = parseJson (r.out);

        const auto written = readAudio (tmp.file (c.output));
        LoudnessMeter meter (2, 48000.0);
        meter.add (written.buffer.getArrayOfReadPointers(), written.buffer.getNumSamples());
        const auto f = meter.figures();
        EXPECT_NEAR (number (v, "after", "integratedLufs"), f.integratedLufs, 0.01);
        EXPECT_NEAR (number (v, "after", "samplePeakDbfs"), f.samplePeakDbfs, 0.01);
        EXPECT_NEAR (number (v, "after", "truePeakDbtp"), f.truePeakDbtp, 0.01);
        if (c.clips)
        {
            EXPECT_NEAR (number (v, "after", "samplePeakDbfs"), 0.0, 0.01);
            if (std::string (c.bits) == "24")
            {
                EXPECT_EQ ((juce::int64) v["clippedSamples"], expectedClipped);
            }
            EXPECT_GT ((juce::int64) v["clippedSamples"], 90000);
        }
        else
        {
            EXPECT_NEAR (number (v, "after", "samplePeakDbfs"), 20.0 * std::log10 (1.4), 0.01);
            EXPECT_EQ ((juce::int64) v["clippedSamples"], 0);
        }
    }

    // The text report says it too.
    const auto text = runRender ({ "hot.wav", "--enable", "off", "-q", "-o", "out24.wav" }, tmp.dir);
    EXPECT_NE (text.out.find ("clipped: 95040 samples lay beyond full scale"), std::string::npos) << text.out;
}
