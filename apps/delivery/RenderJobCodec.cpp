// A lossy output's codec: probed before the render is kept, checked once the file is
// written, and the renders again that hold the ceiling through it.
#include "RenderJob.h"

#include "CodecProbe.h"
#include "JobFiles.h"

#include <cmath>
#include <cstdio>
#include <memory>

std::string RenderJob::checkCodec (RenderAttempt& a, bool& again, bool aimsAtTarget)
{
    again = false;
    if (! format.lossy || outputPath == "-")
        return {};

    int64_t frames = 0;
    if (auto error = measureDecoded (*a.sink, a.decoded, frames); ! error.empty())
        return error;
    a.decodedMeasured = true;
    a.renders = ++codecRenders;
    // Every sample rendered is in the file: the encoder's delay and padding are marked for
    // the decoder to take off (the LAME tag, Opus' pre-skip, the Ogg pages' granule positions).
    if (frames != a.pass.outputFrames)
        return "the encoded output decodes to " + std::to_string (frames) + " frames, not the "
             + std::to_string (a.pass.outputFrames) + " rendered";
    // A codec's low-pass takes off loudness (K-weighting counts the top octave): a target
    // render aims again, lower or higher by what the codec changed.
    const double loudnessMiss = aimsAtTarget ? a.decoded.integratedLufs - o.targetLufs : 0.0;
    const bool loudnessMissed = std::isfinite (loudnessMiss) && std::fabs (loudnessMiss) > loudnessAfterCodecAim;
    const bool peakPassed = o.hasCeiling && a.decoded.truePeakDbtp > o.ceilingDb;
    if (! loudnessMissed && ! peakPassed)
        return {};

    // The codec pushed the peaks past the ceiling: the stage aims lower by the excess and a
    // margin, since what the encoder adds moves by a tenth of a dB or two from one render to
    // the next; a margin that did not do grows.
    constexpr int mostRenders = 5;
    const double marginDb = 0.15 * codecRenders;
    const double excess = peakPassed ? a.decoded.truePeakDbtp - o.ceilingDb : 0.0;
    char text[200];
    if (codecRenders - holdFrom >= mostRenders)
    {
        // As close as the renders got, within the check's tolerance.
        if (! peakPassed && std::fabs (loudnessMiss) <= loudnessAfterCodecTolerance)
            return {};
        if (peakPassed)
            std::snprintf (text, sizeof (text), "after %d renders the decoded %s still peaks at %.2f dBTP, over the ceiling"
                           " of %.1f dBTP (the ceiling stage at %.2f); a higher bitrate or quality may hold it",
                           codecRenders, format.name.c_str(), a.decoded.truePeakDbtp, o.ceilingDb, stageCeilingDb);
        else
            std::snprintf (text, sizeof (text), "after %d renders the decoded %s measures %.2f LUFS, more than %.1f LU"
                           " from the target", codecRenders, format.name.c_str(), a.decoded.integratedLufs,
                           loudnessAfterCodecTolerance);
        return text;
    }
    if (peakPassed)
    {
        stageCeilingDb -= excess + marginDb;
        std::snprintf (text, sizeof (text), "codec: the decoded %s peaks at %.2f dBTP, %.2f dB over the ceiling; the ceiling"
                       " stage renders again at %.2f dBTP\n", format.name.c_str(), a.decoded.truePeakDbtp, excess, stageCeilingDb);
        run.note (text);
    }
    if (loudnessMissed)
    {
        codecLoudnessShift += loudnessMiss;
        searchTolerance = loudnessAfterCodecAim / 2.0;
        std::snprintf (text, sizeof (text), "codec: the decoded %s measures %.2f LUFS; the render aims at %.2f LUFS\n",
                       format.name.c_str(), a.decoded.integratedLufs, o.targetLufs - codecLoudnessShift);
        run.note (text);
    }
    again = true;
    return {};
}

std::unique_ptr<CodecProbe> RenderJob::codecProbe()
{
    if (! format.lossy || outputPath == "-" || codecProbed)
        return nullptr;
    codecProbed = true;
    // Peaks well under the ceiling need no exact reading.
    return std::make_unique<CodecProbe> (format, outputRate, numChannels, o.hasCeiling ? stageCeilingDb - 0.5 : HUGE_VAL);
}

bool RenderJob::allowForCodec (const CodecProbe& probe, std::string& note, bool aimsAtTarget)
{
    char text[300];
    if (! probe.usable())
    {
        if (! probe.problem().empty())
            note += "codec: the excerpts could not be encoded (" + probe.problem() + "); the written file is checked alone\n";
        return false;
    }
    // The excerpts are a fifth of the signal: the whole file's highest push is often a
    // little more than theirs (by up to 0.15 dB on released music at MP3 320), so excerpts
    // that come within the margin of the ceiling count as passing it.
    constexpr double marginDb = 0.2;
    bool changed = false;
    const double excess = probe.decodedTruePeakDb() - stageCeilingDb;
    if (o.hasCeiling && excess + marginDb > 0.0)
    {
        stageCeilingDb -= excess + marginDb;
        changed = true;
        std::snprintf (text, sizeof (text), "codec: excerpts through the %s encoder peak at %.2f dBTP, %+.2f dB from the ceiling;"
                       " the ceiling stage works at %.2f dBTP\n", format.name.c_str(), probe.decodedTruePeakDb(), excess,
                       stageCeilingDb);
        note += text;
    }
    const double loudness = probe.loudnessChangeLu();
    if (aimsAtTarget && o.hasTarget && std::fabs (loudness) > loudnessAfterCodecTolerance)
    {
        codecLoudnessShift += loudness;
        changed = true;
        std::snprintf (text, sizeof (text), "codec: excerpts through the %s encoder measure %+.2f LU; the render aims at %.2f LUFS\n",
                       format.name.c_str(), loudness, o.targetLufs - codecLoudnessShift);
        note += text;
    }
    return changed;
}

std::string RenderJob::codecAdjustment() const
{
    char text[200];
    std::string s = "for the " + format.name + " encoder's changes";
    if (stageCeilingDb != o.ceilingDb)
    {
        std::snprintf (text, sizeof (text), " (the ceiling stage at %.2f dBTP)", stageCeilingDb);
        s += text;
    }
    if (codecLoudnessShift != 0.0)
    {
        std::snprintf (text, sizeof (text), " (aiming %+.2f LU off the target)", -codecLoudnessShift);
        s += text;
    }
    return s;
}

std::string RenderJob::holdThroughCodec (RenderAttempt& a)
{
    // An album renders its tracks again at new settings: each time a track gets the renders a
    // file gets, while its margin keeps growing with every render it had.
    holdFrom = codecRenders;
    for (;;)
    {
        bool again = false;
        if (auto error = checkCodec (a, again, false); ! error.empty() || ! again)
            return error;
        RenderAttempt next;
        next.gainDb = a.gainDb;
        next.chain = a.chain;
        if (auto error = attempt (a.level, Pass::only, "rendering", next); ! error.empty())
            return error;
        a = std::move (next);
    }
}
