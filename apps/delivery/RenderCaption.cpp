/*
 * Builds the picture's caption from the options and the outcome: a title naming the input, the
 * output file and its format, a settings line telling what was done to the signal, and a figures
 * line with the before and after loudness, plus plain values copied for the picture to use.
 */
#include "RenderCaption.h"

#include "ChainGain.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

PlotCaption plotCaption (const RenderOptions& o, const RenderOutcome& r)
{
    // Non-finite values print as "-inf" when negative and "n/a" otherwise, so a NaN never reaches
    // snprintf.
    auto f = [] (double v, const char* format)
    {
        if (! std::isfinite (v))
            return std::string (v < 0 ? "-inf" : "n/a");
        char s[32];
        std::snprintf (s, sizeof (s), format, v);
        return std::string (s);
    };
    PlotCaption c;
    // Any format other than mp3, ogg, opus and wav is named FLAC; lossy formats show their
    // encoding and the rest a bit depth, as in "WAV 24-bit, 48000 Hz from 44100 Hz".
    std::string output = r.outputFormat == "mp3" ? "MP3 " + r.encoding + ", "
                       : r.outputFormat == "ogg" ? "Ogg Vorbis " + r.encoding + ", "
                       : r.outputFormat == "opus" ? "Opus " + r.encoding + ", "
                       : (r.outputFormat == "wav" ? "WAV " : "FLAC ") + std::to_string (r.bitDepth) + (r.bitDepth == 32 ? "-bit float, " : "-bit, ");
    output += f (r.sampleRate, "%.0f") + " Hz";
    if (r.inputRate > 0.0 && r.inputRate != r.sampleRate)
        output += " from " + f (r.inputRate, "%.0f") + " Hz";
    // Only TPDF and shaped dither are named; any other dither value adds nothing.
    if (r.dither == "tpdf" || r.dither == "shaped")
        output += r.dither == "tpdf" ? ", TPDF dither" : ", shaped dither";
    const std::string place = r.albumTracks > 0 ? "track " + std::to_string (r.albumTrack) + " of " + std::to_string (r.albumTracks)
                                                  + (o.album ? " of the album" : " of the programme") + ": "
                                                : std::string();
    c.title = "Velmor render: " + place + r.inputName + "  ->  " + juce::File (r.outputPath).getFileName().toStdString() + "  (" + output + ")";
    // What was done to the signal: the chain at its Level and any gain after it, or the gain alone.
    const std::string gain = r.gainDb != 0.0 ? f (r.gainDb, "%+.2f") + " dB" : std::string();
    // Drive is the Level times 18 dB, so Level 0.500 shows drive +9.0 dB; Turbo, Safe, Enable off
    // and Monitor are listed only when the chain ran.
    c.settings = (r.chainRun ? "Level " + f (r.level, "%.3f") + " (drive " + f (r.level * 18.0, "%+.1f") + " dB)"
                               + (gain.empty() ? std::string() : ", then gain " + gain)
                             : "chain not run: gain " + (gain.empty() ? std::string ("0.00 dB") : gain))
               + (o.turbo && r.chainRun ? ", Turbo" : "") + (o.safe && r.chainRun ? ", Safe" : "")
               + (! o.enable && r.chainRun ? ", Enable off" : "") + (o.monitor && r.chainRun ? ", Monitor" : "")
               + (o.hasCeiling ? ", ceiling " + f (o.ceilingDb, "%.1f") + " dBTP (stage's final " + f (r.stageCeilingDb, "%.2f") + ")"
                               : ", no ceiling stage")
               + (o.hasTarget ? (o.album ? ", album target " : ", target ") + f (o.targetLufs, "%.1f") + " LUFS (" + std::to_string (r.passes) + (r.passes == 1 ? " pass)" : " passes)") : "")
               + (o.preset.empty() ? "" : ", preset " + o.preset);
    c.figures = "before: " + f (r.before.integratedLufs, "%.1f") + " LUFS, " + f (r.before.truePeakDbtp, "%.1f")
              + " dBTP, LRA " + f (r.before.rangeLu, "%.1f") + " LU     after: " + f (r.after.integratedLufs, "%.1f")
              + " LUFS, " + f (r.after.truePeakDbtp, "%.1f") + " dBTP, LRA " + f (r.after.rangeLu, "%.1f") + " LU";
    // A lossy output: what the codec did to the peaks (the after figures are the decoded file's).
    if (r.codecChecked)
        c.figures += r.hasCeiling ? " (decoded: " + f (r.after.truePeakDbtp - r.stageCeilingDb, "%+.2f")
                                        + " dB from the ceiling stage's final " + f (r.stageCeilingDb, "%.2f") + " dBTP)"
                                  : std::string (" (decoded)");
    c.hasCeiling = o.hasCeiling;
    c.ceilingDb = o.hasCeiling ? o.ceilingDb : 0.0;
    c.hasTarget = o.hasTarget;
    c.targetLufs = o.targetLufs;
    c.albumTarget = o.album;
    c.trackLufs = r.after.integratedLufs;
    c.albumLufs = r.albumLufs;
    c.albumTrack = r.albumTrack;
    c.albumTracks = r.albumTracks;
    // The chain's quiet gain is zero when the chain did not run.
    c.chainGainDb = r.chainRun ? chainQuietGainDb (r.level, o.enable, o.turbo, o.safe, o.monitor) : 0.0;
    return c;
}
