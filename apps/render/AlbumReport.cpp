/*
 * Builds an album's report in two forms, text and JSON, from the render options, the per-track
 * results and the album's result. Both forms read the same per-track outcomes and the album's one
 * shared setting. loudnessSpread measures how far apart the tracks' integrated loudness lies
 * before and after, and albumOutcome repackages the album's settings so that targetWayText and
 * targetPassesText word the album's target search the way they word a single file's. Non-finite
 * numbers become "n/a" or "±inf" in text and null in JSON, so a silent or failed measurement never
 * breaks either format.
 */
#include "AlbumReport.h"

#include "JsonText.h"
#include "RenderReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
// Formats with a fixed number of decimals and, when asked, a forced sign. For example, fixed(-0.5,
// 2, true) gives "-0.50", fixed(3, 1, true) gives "+3.0", and negative infinity gives "-inf".
std::string fixed (double v, int decimals, bool sign = false)
{
    if (! std::isfinite (v))
        return std::isnan (v) ? "n/a" : v < 0 ? "-inf" : "+inf";
    char s[48];
    std::snprintf (s, sizeof (s), sign ? "%+.*f" : "%.*f", decimals, v);
    return s;
}

// JSON has no NaN or infinity, so those values are written as null, and finite ones use the same
// fixed notation as the text.
std::string jsonNumber (double v, int decimals) { return std::isfinite (v) ? fixed (v, decimals) : "null"; }

// The settings every track was rendered with, as the table shows them.
std::string settingText (const TargetSettings& s)
{
    // Without the maximiser's chain, the only setting is a gain, always signed. With the chain,
    // the Level comes first and a gain follows only when it is non-zero, so Level 0.5 with gain 0
    // shows as "Level 0.500".
    if (! s.chain)
        return "gain " + fixed (s.gainDb, 2, true) + " dB";
    return "Level " + fixed (s.level, 3) + (s.gainDb != 0.0 ? " " + fixed (s.gainDb, 2, true) + " dB" : std::string());
}

// The gap between the loudest and the quietest rendered track, before and after (NaN with
// fewer than two tracks measured).
struct Spread
{
    // NaN means "not measured", and callers test std::isfinite(before) to decide whether there is
    // a spread to print.
    double before = std::numeric_limits<double>::quiet_NaN();
    double after = std::numeric_limits<double>::quiet_NaN();
};

Spread loudnessSpread (const std::vector<BatchFile>& tracks)
{
    std::vector<double> before, after;
    // Only tracks with no error and with both loudness values finite are counted, so a failed
    // track or one with infinite loudness does not widen the spread. The before and after values
    // stay paired index by index.
    for (const auto& t : tracks)
        if (t.error.empty() && std::isfinite (t.outcome.before.integratedLufs) && std::isfinite (t.outcome.after.integratedLufs))
        {
            before.push_back (t.outcome.before.integratedLufs);
            after.push_back (t.outcome.after.integratedLufs);
        }
    Spread s;
    // With zero or one measured track, both fields stay NaN.
    if (before.size() < 2)
        return s;
    // The range is the largest value minus the smallest. For example, tracks at -14.2, -9.8 and
    // -12.0 LUFS give 4.4 LU.
    const auto range = [] (const std::vector<double>& v)
    {
        const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
        return *hi - *lo;
    };
    s.before = range (before);
    s.after = range (after);
    return s;
}

// An outcome carrying the album's way, for the way's wording shared with a single file.
RenderOutcome albumOutcome (const AlbumResult& a)
{
    // Only the settings shared by every track are copied; the loudness measurements keep their
    // defaults.
    RenderOutcome r;
    r.way = a.settings.way;
    r.targetNote = a.settings.targetNote;
    r.level = a.settings.level;
    r.gainDb = a.settings.gainDb;
    r.chainRun = a.settings.chain;
    r.tries = a.settings.tries;
    // An empty tries list still counts as one pass, and three tries count as three.
    r.passes = std::max<int> (1, (int) a.settings.tries.size());
    return r;
}
} // namespace

std::string formatAlbumText (const RenderOptions& o, const std::vector<BatchFile>& tracks, const AlbumResult& a)
{
    // Starts at 5, the length of the header "track", and grows to the longest input path so the
    // columns line up.
    size_t width = 5;
    int failed = 0;
    for (const auto& t : tracks)
    {
        width = std::max (width, t.options.inputPath.size());
        failed += t.error.empty() ? 0 : 1;
    }

    // The rendered count is the number of tracks minus the number that carry an error.
    std::string s = "\nalbum: " + std::to_string (tracks.size()) + " tracks" + (o.gapless ? ", gapless" : "") + ", "
                  + std::to_string ((int) tracks.size() - failed) + " rendered\n";
    char line[2048];
    std::snprintf (line, sizeof (line), "  %-*s %8s %8s %9s  %-16s %s\n", (int) width, "track", "before", "after", "true peak",
                   "setting", "output");
    s += line;
    for (const auto& t : tracks)
    {
        // A failed track keeps its row, with dashes in the numeric columns and its error in place
        // of the output.
        if (t.error.empty())
            std::snprintf (line, sizeof (line), "  %-*s %8s %8s %9s  %-16s %s\n", (int) width, t.options.inputPath.c_str(),
                           fixed (t.outcome.before.integratedLufs, 1).c_str(), fixed (t.outcome.after.integratedLufs, 1).c_str(),
                           fixed (t.outcome.after.truePeakDbtp, 1).c_str(), settingText (a.settings).c_str(),
                           t.outcome.outputPath.c_str());
        else
            std::snprintf (line, sizeof (line), "  %-*s %8s %8s %9s  %-16s error: %s\n", (int) width, t.options.inputPath.c_str(),
                           "-", "-", "-", "-", t.error.c_str());
        s += line;
    }

    // When the album as a whole failed, its error ends the report, and neither the spread nor the
    // album's loudness line is printed.
    if (! a.error.empty())
        return s + a.error + "\n";
    // One setting for every track: a plain gain keeps the differences between them, the
    // maximiser's chain limits the louder tracks more and narrows them.
    if (const auto spread = loudnessSpread (tracks); std::isfinite (spread.before))
    {
        // A negative change means the tracks moved closer together, and anything within 0.05 LU
        // counts as unchanged. For example, 4.4 LU before and 3.1 LU after gives -1.3, which is
        // worded "the maximiser limits louder tracks more".
        const double change = spread.after - spread.before;
        const char* why = ! a.settings.chain ? "one gain keeps it"
                        : std::fabs (change) < 0.05 ? "the maximiser kept it"
                        : change < 0.0 ? "the maximiser limits louder tracks more"
                                       : "the maximiser widened it";
        s += "loudness spread between tracks: " + fixed (spread.before, 1) + " LU before, " + fixed (spread.after, 1)
           + " LU after (" + why + ")\n";
    }
    // The album's loudness as one programme. With a target, the rest of the line comes from the
    // shared target wording; without one, it ends with the settings and a newline.
    s += "album: " + fixed (a.beforeLufs, 2) + " -> " + fixed (a.afterLufs, 2) + " LUFS integrated as one programme";
    if (o.hasTarget)
    {
        const auto r = albumOutcome (a);
        s += ", target " + fixed (o.targetLufs, 1) + " LUFS: " + targetWayText (r, true) + targetPassesText (r);
    }
    else
    {
        s += ", " + settingText (a.settings) + "\n";
    }
    return s;
}

// Whenever the album carries an error, the after values are written as null, whatever numbers the
// result holds. The before values are still written.
std::string formatAlbumJson (const RenderOptions& o, const std::vector<BatchFile>& tracks, const AlbumResult& a)
{
    const auto& f = a.settings;
    const auto spread = loudnessSpread (tracks);
    std::string s = "{\n  \"album\": {\"tracks\": " + std::to_string (tracks.size()) + ", \"gapless\": "
                  + (o.gapless ? "true" : "false") + ", \"rendered\": " + (a.rendered ? "true" : "false")
                  + ", \"targetLufs\": " + (o.hasTarget ? jsonNumber (o.targetLufs, 2) : "null")
                  + ", \"beforeIntegratedLufs\": " + jsonNumber (a.beforeLufs, 3)
                  + ", \"afterIntegratedLufs\": " + (a.error.empty() ? jsonNumber (a.afterLufs, 3) : "null")
                  + ", \"loudnessSpreadBeforeLu\": " + jsonNumber (spread.before, 2)
                  + ", \"loudnessSpreadAfterLu\": " + (a.error.empty() ? jsonNumber (spread.after, 2) : "null")
                  + ", \"way\": " + (f.way.empty() ? "null" : jsonString (f.way)) + ", \"maximised\": " + (f.chain ? "true" : "false")
                  + ", \"level\": " + jsonNumber (f.level, 3) + ", \"gainDb\": " + jsonNumber (f.gainDb, 3)
                  + ", \"passes\": " + std::to_string (f.tries.size()) + ", \"trials\": [";
    // Each search trial becomes an object {level, gainDb, integratedLufs}, with a comma before
    // every trial but the first.
    for (size_t i = 0; i < f.tries.size(); ++i)
        s += std::string (i ? ", " : "") + "{\"level\": " + jsonNumber (f.tries[i].level, 3) + ", \"gainDb\": "
           + jsonNumber (f.tries[i].gainDb, 3) + ", \"integratedLufs\": " + jsonNumber (f.tries[i].lufs, 3) + "}";
    s += "], \"error\": " + (a.error.empty() ? std::string ("null") : jsonString (a.error)) + "},\n  \"summary\": [\n";
    // "summary" mirrors the text table with one object per track. Failed tracks carry only their
    // input and error.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        s += "    {\"input\": " + jsonString (t.options.inputPath);
        if (t.error.empty())
            s += ", \"output\": " + jsonString (t.outcome.outputPath) + ", \"beforeIntegratedLufs\": "
               + jsonNumber (t.outcome.before.integratedLufs, 2) + ", \"afterIntegratedLufs\": "
               + jsonNumber (t.outcome.after.integratedLufs, 2) + ", \"truePeakDbtp\": " + jsonNumber (t.outcome.after.truePeakDbtp, 2)
               + ", \"level\": " + jsonNumber (t.outcome.level, 3) + ", \"gainDb\": " + jsonNumber (t.outcome.gainDb, 3) + "}";
        else
            s += ", \"error\": " + jsonString (t.error) + "}";
        // A comma follows every element but the last, which keeps the array valid JSON.
        s += i + 1 < tracks.size() ? ",\n" : "\n";
    }
    s += "  ],\n  \"tracks\": [\n";
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        if (t.error.empty())
        {
            // The track's own JSON report is nested as it is, with its trailing newlines stripped
            // so that the separator below decides the line breaks.
            auto report = formatJsonReport (t.options, t.outcome);
            while (! report.empty() && report.back() == '\n')
                report.pop_back();
            s += report;
        }
        else
        {
            s += "{\"input\": " + jsonString (t.options.inputPath) + ", \"error\": " + jsonString (t.error) + "}";
        }
        s += i + 1 < tracks.size() ? ",\n" : "\n";
    }
    return s + "  ]\n}\n";
}
