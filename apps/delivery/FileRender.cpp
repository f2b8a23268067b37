#include "FileRender.h"

#include "CodecProbe.h"
#include "SearchTolerances.h"
#include "TargetSearch.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::string number (double v, const char* format)
{
    char s[32];
    std::snprintf (s, sizeof (s), format, v);
    return s;
}
} // namespace

TargetEstimate probingEstimate (RenderJob& job, CodecProbe*& probing, const char* label, double target,
                                std::vector<LoudnessTry>& earlier, CodecAllowance& allowance)
{
    return [&job, &probing, label, target, &earlier, &allowance] (double level, double gainDb, bool chain, std::string& why)
    {
        CodecProbe* p = std::exchange (probing, nullptr);
        const double lufs = job.estimateLoudness (level, gainDb, chain, why, nullptr, p);
        if (p == nullptr || std::isnan (lufs))
            return lufs;
        std::string note;
        if (job.allowForCodec (*p, note))
            return setAsideForCodec (label, level, gainDb, chain, lufs, target, job.run, note, earlier, allowance, why);
        job.run.note (note);
        return lufs;
    };
}

std::string renderToTarget (RenderJob& job, RenderOutcome& out, RenderAttempt& kept)
{
    const auto& o = job.options();
    if (auto error = job.decodeInput(); ! error.empty())
        return error;

    // A lossy output's first try also sends excerpts through the encoder: where they show the
    // codec pushing past the ceiling (or moving the loudness), the ceiling stage allows for it
    // and the search starts again from that try's settings, before anything is written. That
    // costs a try where a second render would cost a render, an encode and a decode.
    auto probe = job.codecProbe();
    job.keepTryOutputs();
    TargetSettings found;
    found.startLevel = job.levelFound;
    found.slopeHint = job.levelSlope;
    std::vector<LoudnessTry> earlier;
    double target = 0.0;
    double restartLevel = job.levelFound;
    double stageShift = 0.0;  // what the render's full ceiling stage moved the loudness past the tries'
    for (int aims = 0;; ++aims)
    {
        for (bool again = true; again;)
        {
            again = false;
            // The loudness the render aims at: the target, less what the codec and the full stage add.
            target = o.targetLufs - job.codecLoudnessShift - stageShift;
            found = found.startingAgain();
            found.tolerance = job.searchTolerance;
            CodecProbe* probing = probe.get();
            CodecAllowance allowance;
            const auto estimate = probingEstimate (job, probing, "search", target, earlier, allowance);
            // A plain gain down the ceiling stage would leave alone needs no try; the probe then
            // reads the input times the gain, as such a try would have handed it over.
            auto turnedDown = [&] (double, double gainDb, bool, std::string& why)
            {
                const double lufs = job.plainGainLoudness (gainDb);
                CodecProbe* p = std::isnan (lufs) ? nullptr : std::exchange (probing, nullptr);
                if (p == nullptr)
                    return lufs;
                if ((why = job.probePlainGain (gainDb, *p)); ! why.empty())
                    return std::numeric_limits<double>::quiet_NaN();
                std::string note;
                const bool changed = job.allowForCodec (*p, note);
                job.run.note (note);
                if (! changed)
                    return lufs;
                restartLevel = job.levelFound;
                again = true;
                why = "the search starts again for the codec";
                return std::numeric_limits<double>::quiet_NaN();
            };
            const auto error = searchTargetSettings (o, target, job.inputLoudness(), estimate, "search", found, job.run, turnedDown);
            probe.reset();
            if (allowance.made)
            {
                restartLevel = std::isfinite (allowance.restartLevel) ? allowance.restartLevel : job.levelFound;
                again = true;
            }
            if (again)
            {
                found.startLevel = restartLevel;
                continue;
            }
            if (! error.empty())
                return error;
        }
        // Read before the tries at the ceiling the probe changed are put in front.
        const double slope = slopeNearTarget (found.tries, target);
        found.tries.insert (found.tries.begin(), earlier.begin(), earlier.end());
        out.way = found.way;
        out.targetNote = found.targetNote;
        const double level = found.level, gainDb = found.gainDb;
        const bool chain = found.chain;
        auto& tries = found.tries;

        // The settings found, rendered in full and written.
        kept.gainDb = gainDb;
        kept.chain = chain;
        if (auto error = job.attempt (level, RenderJob::Pass::only, "rendering", kept); ! error.empty())
            return error;
        // A lossy render's loudness is read from the decoded file, and checked there.
        job.run.note (std::isnan (kept.lufs) ? std::string ("search: the settings found, rendered in full and encoded\n")
                                             : "search: the settings found, rendered in full: " + number (kept.lufs, "%.2f") + " LUFS\n");
        // The try at these settings, whose stage read with the quick detector.
        double tried = std::numeric_limits<double>::quiet_NaN();
        for (const auto& t : tries)
            if (t.level == level && t.gainDb == gainDb && t.chain == chain)
                tried = t.lufs;
        // The tries' ceiling stage reads peaks with its quick detector, which misses energy
        // close to Nyquist that the render's full stage holds down: where that takes the
        // render out of the search's window, the search aims again once, by the difference.
        const double aim = o.targetLufs - job.codecLoudnessShift;
        if (aims == 0 && std::isfinite (kept.lufs) && std::isfinite (tried) && std::fabs (kept.lufs - aim) > loudnessSearchTolerance)
        {
            stageShift = kept.lufs - tried;
            job.run.note ("search: the full ceiling stage moved the loudness " + number (stageShift, "%+.3f")
                          + " LU past the try's; aiming again\n");
            earlier = tries;
            earlier.push_back (renderedInFull (found, kept.lufs));
            found = found.startingAgain();
            found.startLevel = chain && gainDb == 0.0 ? level : found.startLevel;
            found.slopeHint = slope;
            restartLevel = found.startLevel;
            continue;
        }
        if (! std::isnan (kept.lufs) && std::fabs (kept.lufs - aim) > 0.1)
            return "the render landed at " + number (kept.lufs, "%.2f") + " LUFS, more than 0.1 LU from the target";

        if (chain && gainDb == 0.0)
        {
            job.levelFound = level;
            job.levelSlope = slope;
        }
        tries.push_back (renderedInFull (found, kept.lufs));
        out.tries = tries;
        return {};
    }
}

std::string runRender (const RenderOptions& o, RenderOutcome& out, const ReportDelivery& deliver, const RenderRun& run)
{
    RenderJob job (o);
    job.run = run;
    if (auto error = job.open(); ! error.empty())
        return error;

    RenderAttempt best;
    if (! o.hasTarget)
    {
        // A preset that sets no target (cd) keeps the sound as it is under the preset's
        // ceiling: no Level was asked for, so the chain is left out (Level 0 would still compress).
        if (! o.preset.empty() && ! o.levelGiven)
            best.chain = false;
        if (auto error = job.attempt (o.level, RenderJob::Pass::only, "rendering", best); ! error.empty())
            return error;
        if (auto error = job.holdThroughCodec (best); ! error.empty())
            return error;
        return job.keep (best, out, deliver);
    }

    // A lower ceiling for the codec's sake changes the loudness too: the search runs again.
    // The report lists every pass, the earlier searches' too.
    std::vector<LoudnessTry> earlier;
    for (;;)
    {
        best = RenderAttempt();
        if (auto error = renderToTarget (job, out, best); ! error.empty())
            return ! job.codecAdjusted() ? error : job.codecAdjustment() + ": " + error;
        out.tries.insert (out.tries.begin(), earlier.begin(), earlier.end());
        bool again = false;
        if (auto error = job.checkCodec (best, again, true); ! error.empty())
            return error;
        // A lossy render is measured once decoded: that is the loudness its pass lists.
        if (best.decodedMeasured && ! out.tries.empty() && std::isnan (out.tries.back().lufs))
            out.tries.back().lufs = best.decoded.integratedLufs;
        if (! again)
            return job.keep (best, out, deliver);
        earlier = out.tries;
    }
}

