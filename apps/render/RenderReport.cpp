/*
 * Builds the two reports of a finished render from its options and outcome: a text report with a
 * before/after/change table and the target, ceiling and codec notes, and one JSON object with the
 * same figures. Small helpers format numbers so that NaN and infinities read as "n/a", "-inf" or
 * "+inf" in text and as null in JSON. The target helpers are also declared in the header for an
 * album's report. Each function only reads the options and outcome and returns a string, leaving
 * the writing to the caller.
 */
#include "RenderReport.h"
#include "DeliveryPresets.h"
#include "JsonText.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Formats v with the given decimals, spelling non-finite values as words. With sign set, a leading
// + or - is forced, so fixed (3.0, 1, true) gives "+3.0".
std::string fixed (double v, int decimals, bool sign = false)
{
    if (std::isnan (v))
        return "n/a";
    if (std::isinf (v))
        return v < 0 ? "-inf" : "+inf";

    char text[64];
    // The "*" takes the precision from the int argument passed just before v.
    std::snprintf (text, sizeof (text), sign ? "%+.*f" : "%.*f", decimals, v);
    return text;
}

// Left empty when either side is not finite, so a silent input measured at -inf leaves the change
// column blank. Otherwise the difference is signed to one decimal: -14.2 before and -9.0 after
// give "+5.2".
std::string change (double before, double after)
{
    if (! std::isfinite (before) || ! std::isfinite (after))
        return "";
    return fixed (after - before, 1, true);
}

std::string row (const char* name, double before, double after)
{
    char text[160];
    // The name is left-aligned in 21 columns and each value right-aligned in 8, the same widths as
    // the header line in formatTextReport, so the columns line up: 2 + 21 + 3 × 9 + 1 makes 51
    // characters for values that fit.
    std::snprintf (text, sizeof (text), "  %-21s %8s %8s %8s\n", name, fixed (before, 1).c_str(),
                   fixed (after, 1).c_str(), change (before, after).c_str());
    return text;
}

const char* onOff (bool b) { return b ? "on" : "off"; }

// JSON has no NaN or infinity, so any non-finite figure, such as silence's -inf loudness, is
// written as null.
std::string jsonNumber (double v, int decimals)
{
    if (! std::isfinite (v))
        return "null";
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, v);
    return text;
}

// One object of the four loudness figures, each to two decimals.
std::string jsonFigures (const LoudnessFigures& f)
{
    return "{\"integratedLufs\": " + jsonNumber (f.integratedLufs, 2)
         + ", \"loudnessRangeLu\": " + jsonNumber (f.rangeLu, 2)
         + ", \"samplePeakDbfs\": " + jsonNumber (f.samplePeakDbfs, 2)
         + ", \"truePeakDbtp\": " + jsonNumber (f.truePeakDbtp, 2) + "}";
}

// Any count other than 1 is called stereo.
std::string channelsName (int n) { return n == 1 ? "mono" : "stereo"; }

// "WAV 16-bit, 44100 Hz (converted from 96000 Hz), TPDF dither"; "MP3 320 kbit/s CBR, 44100 Hz"
std::string outputDescription (const RenderOutcome& r)
{
    // Lossy formats take the encoding text as given. Any other format is treated as WAV or FLAC
    // with its bit depth, 32 meaning float: "flac" at 24 bits gives "FLAC 24-bit".
    std::string s;
    if (r.outputFormat == "mp3")       s = "MP3 " + r.encoding;
    else if (r.outputFormat == "ogg")  s = "Ogg Vorbis " + r.encoding;
    else if (r.outputFormat == "opus") s = "Opus " + r.encoding;
    else s = (r.outputFormat == "wav" ? "WAV " : "FLAC ") + std::to_string (r.bitDepth) + (r.bitDepth == 32 ? "-bit float" : "-bit");
    s += ", " + fixed (r.sampleRate, 0) + " Hz";
    // The conversion note appears only when the input's rate is known (above 0) and differs from
    // the output's.
    if (r.inputRate > 0.0 && r.inputRate != r.sampleRate)
        s += " (converted from " + fixed (r.inputRate, 0) + " Hz)";
    // Any other dither value, empty included, adds nothing.
    if (r.dither == "tpdf")
        s += ", TPDF dither";
    else if (r.dither == "shaped")
        s += ", noise-shaped dither";
    else if (r.dither == "off")
        s += ", no dither";
    return s;
}

std::string formatName (const RenderOutcome& r)
{
    // Any format other than mp3 or ogg is named Opus.
    return r.outputFormat == "mp3" ? "MP3" : r.outputFormat == "ogg" ? "Ogg Vorbis" : "Opus";
}

// How far the decoded file's true peak lies past the ceiling stage's own ceiling: where the
// stage held the peaks at its ceiling, how far the encoder pushed them.
double codecPushDb (const RenderOutcome& r) { return r.after.truePeakDbtp - r.stageCeilingDb; }
} // namespace

// The phrase is chosen in order: a way of "down" first, then a run without the chain, then the
// sign of the gain. A chain run at Level 1 with gainDb 1.5 gives "Level 1.000 and +1.50 dB into
// the ceiling (Level 1 alone gives less)".
std::string targetWayText (const RenderOutcome& r, bool album)
{
    // What was done, and why that way.
    std::string s, why;
    if (r.way == "down")
        s += "turned down by " + fixed (-r.gainDb, 2) + " dB, no maximising", why = "the input is louder than the target";
    else if (! r.chainRun)
        s += "raised by " + fixed (r.gainDb, 2) + " dB, no maximising", why = "Level 0 gives more than the target";
    else if (r.gainDb > 0.0)
        s += "Level " + fixed (r.level, 3) + " and " + fixed (r.gainDb, 2, true) + " dB into the ceiling", why = "Level 1 alone gives less";
    else if (r.gainDb < 0.0)
        s += "Level " + fixed (r.level, 3) + " and " + fixed (r.gainDb, 2, true) + " dB", why = "Level 0 alone gives more";
    else
        s += "maximised, Level " + fixed (r.level, 3);
    // For an album the reason replaces the single file's one.
    if (album && r.way == "down")
        why = "the album is louder than the target";
    // The note follows any reason after "; ", or stands alone.
    if (! r.targetNote.empty())
        why += (why.empty() ? "" : "; ") + r.targetNote;
    if (! why.empty())
        s += " (" + why + ")";
    const std::string written = std::string ("the file") + (album ? "s" : "") + " written";
    // One pass gives "1 pass, the file written". Three passes for an album give "3 passes; the
    // last is the files written".
    return s + ", " + (r.passes == 1 ? "1 pass, " + written : std::to_string (r.passes) + " passes; the last is " + written) + "\n";
}

std::string targetPassesText (const RenderOutcome& r)
{
    std::string s;
    for (size_t i = 0; i < r.tries.size(); ++i)
    {
        const auto& t = r.tries[i];
        s += "  pass " + std::to_string (i + 1) + ": "
           + (t.byGain ? (t.chain ? "Level " + fixed (t.level, 3) + ", " : std::string()) + "gain " + fixed (t.gainDb, 3, true) + " dB"
                           + (t.chain ? "" : ", no maximising")
                       : "Level " + fixed (t.level, 3))
           + " -> " + fixed (t.lufs, 2) + " LUFS\n";
    }
    return s;
}

std::string formatTextReport (const RenderOptions& o, const RenderOutcome& r)
{
    const double seconds = (double) r.numSamples / r.sampleRate;
    std::string s;
    // The header gives the input's own rate when it is known, otherwise the output rate.
    s += "Velmor render: " + r.inputName + " (" + fixed (r.inputRate > 0.0 ? r.inputRate : r.sampleRate, 0) + " Hz, "
       + channelsName (r.numChannels) + ", " + fixed (seconds, 2) + " s) -> " + r.outputPath + " (" + outputDescription (r) + ")\n";
    // The preset line appears only when the name is found; an unknown name prints nothing here.
    if (const auto* preset = findDeliveryPreset (o.preset); preset != nullptr)
        s += "preset: " + o.preset + " (" + preset->source + "; explicit options win)\n";
    if (r.chainRun)
        s += "settings: level " + fixed (r.level, 3) + " (drive " + fixed (r.level * 18.0, 1, true) + " dB), enable "
           + onOff (o.enable) + ", turbo " + onOff (o.turbo) + ", safe " + onOff (o.safe) + ", monitor "
           + onOff (o.monitor) + ", block " + std::to_string (o.blockSize) + "\n\n";
    else
        s += "settings: chain not run, a plain gain of " + fixed (r.gainDb, 2, true) + " dB"
           + (r.hasCeiling ? ", then the ceiling stage" : std::string()) + "\n\n";

    char header[160];
    // Uses the same widths as row, with an empty name column.
    std::snprintf (header, sizeof (header), "  %-21s %8s %8s %8s\n", "", "before", "after", "change");
    s += header;
    s += row ("integrated (LUFS)", r.before.integratedLufs, r.after.integratedLufs);
    s += row ("loudness range (LU)", r.before.rangeLu, r.after.rangeLu);
    s += row ("sample peak (dBFS)", r.before.samplePeakDbfs, r.after.samplePeakDbfs);
    s += row ("true peak (dBTP)", r.before.truePeakDbtp, r.after.truePeakDbtp);

    if (o.hasTarget)
    {
        // An album's way and passes are the album's, shown once after its tracks.
        if (o.album)
        {
            s += "\nalbum target " + fixed (o.targetLufs, 1) + " LUFS: all tracks together " + fixed (r.albumLufs, 2)
               + " LUFS integrated\n";
        }
        else
        {
            s += "\ntarget " + fixed (o.targetLufs, 1) + " LUFS: " + targetWayText (r, false);
            if (! r.unusedSettings.empty())
            {
                // The first setting follows a space and the rest follow commas: "not used, as the
                // chain did not run: turbo, safe".
                s += "not used, as the chain did not run:";
                for (size_t i = 0; i < r.unusedSettings.size(); ++i)
                    s += (i ? ", " : " ") + r.unusedSettings[i];
                s += "\n";
            }
            s += targetPassesText (r);
        }
    }
    if (r.hasCeiling)
        s += (o.hasTarget ? "" : "\n") + std::string ("ceiling ") + fixed (r.ceilingDb, 1) + " dBTP (the stage's final ceiling "
           + fixed (r.stageCeilingDb, 2) + " dBTP): deepest gain reduction " + fixed (r.deepestReductionDb, 2) + " dB\n";
    if (r.codecChecked)
    {
        s += "codec: the figures after are the decoded " + formatName (r) + "'s";
        // Skipped when the push is not finite, as for a silent decode. A decoded true peak of -0.6
        // against a stage ceiling of -1.0 reads "0.40 dB over".
        if (r.hasCeiling && std::isfinite (codecPushDb (r)))
            s += "; its true peak lies " + fixed (std::fabs (codecPushDb (r)), 2) + (codecPushDb (r) > 0.0 ? " dB over" : " dB under")
               + " the ceiling stage's final " + fixed (r.stageCeilingDb, 2) + " dBTP, after " + std::to_string (r.codecRenders)
               + (r.codecRenders == 1 ? " render" : " renders");
        s += "\n";
    }
    if (! r.tagsCarried.empty())
        s += "tags: " + r.tagsCarried + "\n";
    if (! r.plotPath.empty())
        s += "plot: " + r.plotPath + "\n";
    // Reported only when some samples clipped; zero prints nothing.
    if (r.clippedSamples > 0)
        s += "clipped: " + std::to_string (r.clippedSamples) + " samples lay beyond full scale and were written at it"
           + " (the figures above are the file's; a --ceiling or --bits 32 keeps them)\n";

    // A render time of zero gives 0x rather than dividing by zero. 180 s of audio rendered in 12 s
    // gives 15.0x.
    const double speed = r.renderSeconds > 0.0 ? seconds / r.renderSeconds : 0.0;
    s += "\nrendered " + fixed (seconds, 2) + " s of audio in " + fixed (r.renderSeconds, 2) + " s ("
       + fixed (speed, 1) + "x real time)\n";
    return s;
}

// Keys come in a fixed order. Optional groups (encoding, preset, target, ceiling, codec, tags,
// plot) are left out rather than set to null. Every line ends with a comma except renderSeconds,
// which is always written last and closes the object.
std::string formatJsonReport (const RenderOptions& o, const RenderOutcome& r)
{
    std::string s = "{\n";
    // An empty input path marks the built-in demo: input is null and demo is true.
    s += "  \"input\": " + (o.inputPath.empty() ? std::string ("null") : jsonString (o.inputPath)) + ",\n";
    s += "  \"demo\": " + std::string (o.inputPath.empty() ? "true" : "false") + ",\n";
    s += "  \"output\": " + jsonString (r.outputPath) + ",\n";
    s += "  \"format\": " + jsonString (r.outputFormat) + ",\n";
    // A bit depth that is not positive is written as null.
    s += "  \"bitDepth\": " + (r.bitDepth > 0 ? std::to_string (r.bitDepth) : std::string ("null")) + ",\n";
    if (! r.encoding.empty())
        s += "  \"encoding\": " + jsonString (r.encoding) + ",\n";
    s += "  \"sampleRate\": " + jsonNumber (r.sampleRate, 0) + ",\n";
    // Falls back to the output rate, as the text header does.
    s += "  \"inputSampleRate\": " + jsonNumber (r.inputRate > 0.0 ? r.inputRate : r.sampleRate, 0) + ",\n";
    // An empty dither is written as "none".
    s += "  \"dither\": " + jsonString (r.dither.empty() ? std::string ("none") : r.dither) + ",\n";
    if (! o.preset.empty())
        s += "  \"preset\": " + jsonString (o.preset) + ",\n";
    s += "  \"channels\": " + std::to_string (r.numChannels) + ",\n";
    s += "  \"samples\": " + std::to_string (r.numSamples) + ",\n";
    s += "  \"seconds\": " + jsonNumber ((double) r.numSamples / r.sampleRate, 3) + ",\n";
    // A render without the chain ran at no Level: null, as a target's tries give it.
    s += "  \"settings\": {\"level\": " + (r.chainRun ? jsonNumber (r.level, 3) : "null") + ", \"driveDb\": "
       + (r.chainRun ? jsonNumber (r.level * 18.0, 3) : "null") + ", \"maximised\": " + (r.chainRun ? "true" : "false")
       + ", \"enable\": " + (o.enable ? "true" : "false") + ", \"turbo\": " + (o.turbo ? "true" : "false")
       + ", \"safe\": " + (o.safe ? "true" : "false") + ", \"monitor\": " + (o.monitor ? "true" : "false")
       + ", \"blockSize\": " + std::to_string (o.blockSize) + "},\n";
    s += "  \"before\": " + jsonFigures (r.before) + ",\n";
    s += "  \"after\": " + jsonFigures (r.after) + ",\n";
    if (o.hasTarget)
    {
        // An album adds its integrated loudness, and way appears only when one was set.
        s += "  \"target\": {\"lufs\": " + jsonNumber (o.targetLufs, 2) + ", \"album\": " + (o.album ? "true" : "false")
           + (o.album ? ", \"albumIntegratedLufs\": " + jsonNumber (r.albumLufs, 3) : std::string())
           + (r.way.empty() ? std::string() : ", \"way\": " + jsonString (r.way)) + ", \"maximised\": " + (r.chainRun ? "true" : "false")
           + ", \"gainDb\": " + jsonNumber (r.gainDb, 3)
           + ", \"levelFound\": " + jsonNumber (r.level, 3) + ", \"passes\": " + std::to_string (r.passes) + ", \"trials\": [";
        // A try without the chain ran at no Level: null, not 0.
        for (size_t i = 0; i < r.tries.size(); ++i)
            s += std::string (i ? ", " : "") + "{\"level\": " + (r.tries[i].chain ? jsonNumber (r.tries[i].level, 3) : "null")
               + ", \"maximised\": " + (r.tries[i].chain ? "true" : "false") + ", \"gainDb\": "
               + jsonNumber (r.tries[i].gainDb, 3) + ", \"integratedLufs\": " + jsonNumber (r.tries[i].lufs, 3) + "}";
        s += "]";
        if (! r.targetNote.empty())
            s += ", \"note\": " + jsonString (r.targetNote);
        // Always present in a target object, as an empty array when nothing went unused.
        s += ", \"unusedSettings\": [";
        for (size_t i = 0; i < r.unusedSettings.size(); ++i)
            s += (i ? ", " : "") + jsonString (r.unusedSettings[i]);
        s += "]},\n";
    }
    if (r.hasCeiling)
        s += "  \"ceiling\": {\"dbtp\": " + jsonNumber (r.ceilingDb, 2) + ", \"stageDbtp\": " + jsonNumber (r.stageCeilingDb, 2)
           + ", \"deepestGainReductionDb\": "
           + jsonNumber (r.deepestReductionDb, 3) + "},\n";
    if (r.codecChecked)
        s += "  \"codec\": {\"decodedTruePeakDbtp\": " + jsonNumber (r.after.truePeakDbtp, 2)
           + (r.hasCeiling ? ", \"overshootDb\": " + jsonNumber (codecPushDb (r), 2) + ", \"stageCeilingDbtp\": "
                             + jsonNumber (r.stageCeilingDb, 2) : std::string())
           + ", \"renders\": " + std::to_string (r.codecRenders) + "},\n";
    if (! r.tagsCarried.empty())
        s += "  \"tags\": " + jsonString (r.tagsCarried) + ",\n";
    if (! r.plotPath.empty())
        s += "  \"plot\": " + jsonString (r.plotPath) + ",\n";
    // Always written, 0 included.
    s += "  \"clippedSamples\": " + std::to_string (r.clippedSamples) + ",\n";
    s += "  \"renderSeconds\": " + jsonNumber (r.renderSeconds, 3) + "\n";
    s += "}\n";
    return s;
}
