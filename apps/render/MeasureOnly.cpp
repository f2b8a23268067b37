/*
 * Measures every input on batchJobs(o) workers and prints one report, as aligned text rows per
 * file or as JSON. Errors always go to stderr. With several JSON inputs a failed file also appears
 * in the array as an object holding its error, so the array keeps one entry per input. A single
 * failed input prints nothing on stdout.
 */
#include "MeasureOnly.h"

#include "BatchRender.h"
#include "JsonText.h"
#include "MeasureInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using Measured = MeasuredInput;

// Infinite and NaN values are spelled out, so silence reads -inf in the text rows.
std::string fixed (double v, int decimals)
{
    if (std::isnan (v))
        return "n/a";
    if (std::isinf (v))
        return v < 0 ? "-inf" : "+inf";
    char s[32];
    std::snprintf (s, sizeof (s), "%.*f", decimals, v);
    return s;
}

// JSON has no infinity or NaN, so those become null; finite values keep two decimals.
std::string jsonNumber (double v)
{
    return std::isfinite (v) ? fixed (v, 2) : std::string ("null");
}

std::string text (const Measured& r)
{
    std::string s = "Velmor measure: " + r.name + " (" + fixed (r.sampleRate, 0) + " Hz, "
                  + (r.channels == 1 ? std::string ("mono") : r.channels == 2 ? std::string ("stereo")
                                                           : std::to_string (r.channels) + " channels") + ", " + fixed (r.m.seconds, 2) + " s)\n";
    auto row = [&] (const char* what, double v, const char* unit)
    {
        char line[128];
        // The label is left-aligned in 24 columns and the value right-aligned in 8, so units line
        // up across rows.
        std::snprintf (line, sizeof (line), "  %-24s %8s %s\n", what, fixed (v, 2).c_str(), unit);
        s += line;
    };
    row ("integrated loudness", r.m.figures.integratedLufs, "LUFS");
    row ("loudness range", r.m.figures.rangeLu, "LU");
    row ("sample peak", r.m.figures.samplePeakDbfs, "dBFS");
    row ("true peak", r.m.figures.truePeakDbtp, "dBTP");
    row ("max short-term loudness", r.m.figures.maxShortTermLufs, "LUFS");
    row ("max momentary loudness", r.m.figures.maxMomentaryLufs, "LUFS");
    return s;
}

std::string json (const Measured& r, const char* indent)
{
    const std::string in = indent;
    if (! r.error.empty())
        return in + "{\"input\": " + jsonString (r.name) + ", \"error\": " + jsonString (r.error) + "}";
    return in + "{\n" + in + "  \"input\": " + jsonString (r.name) + ",\n"
         + in + "  \"sampleRate\": " + fixed (r.sampleRate, 0) + ",\n"
         + in + "  \"channels\": " + std::to_string (r.channels) + ",\n"
         + in + "  \"seconds\": " + fixed (r.m.seconds, 3) + ",\n"
         + in + "  \"integratedLufs\": " + jsonNumber (r.m.figures.integratedLufs) + ",\n"
         + in + "  \"loudnessRangeLu\": " + jsonNumber (r.m.figures.rangeLu) + ",\n"
         + in + "  \"samplePeakDbfs\": " + jsonNumber (r.m.figures.samplePeakDbfs) + ",\n"
         + in + "  \"truePeakDbtp\": " + jsonNumber (r.m.figures.truePeakDbtp) + ",\n"
         + in + "  \"maxShortTermLufs\": " + jsonNumber (r.m.figures.maxShortTermLufs) + ",\n"
         + in + "  \"maxMomentaryLufs\": " + jsonNumber (r.m.figures.maxMomentaryLufs) + "\n"
         + in + "}";
}
} // namespace

int runMeasure (const CommandLine& o)
{
    const auto results = measureInputs (o.inputPaths, batchJobs (o));

    int failed = 0;
    std::string out;
    const bool several = results.size() > 1;
    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& r = results[i];
        if (! r.error.empty())
        {
            ++failed;
            std::fprintf (stderr, "velmor-render: %s: %s\n", r.name.c_str(), r.error.c_str());
        }
        if (o.json)
        {
            // With several inputs every result is written, so the first one opens the array and
            // each later one gets a leading comma.
            if (r.error.empty() || several)
                out += (several ? (i == 0 ? "[\n" : ",\n") : "") + json (r, several ? "  " : "");
        }
        else if (r.error.empty())
        {
            // A text report already ends with a newline, so this one adds a blank line between
            // reports.
            out += (out.empty() ? "" : "\n") + text (r);
        }
    }
    if (o.json && ! out.empty())
        out += several ? "\n]\n" : "\n";
    std::fputs (out.c_str(), stdout);
    // A write error held in stdout's buffer shows only when it is flushed.
    if (std::fflush (stdout) != 0 || std::ferror (stdout))
    {
        std::fprintf (stderr, "velmor-render: cannot write the report\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
