#include "GaplessRender.h"

#include "DecodedInput.h"
#include "CodecProbe.h"
#include "FinishedTracks.h"
#include "FileRender.h"
#include "JoinedReplay.h"
#include "PassProgress.h"
#include "InputGuard.h"
#include "MeasuringThread.h"
#include "audiofile/AudioSink.h"
#include "audiofile/InputFile.h"
#include "mastering/SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace
{
std::string number (double v, const char* format)
{
    char s[32];
    std::snprintf (s, sizeof (s), format, v);
    return s;
}

std::string describe (int channels, double rate)
{
    return number (rate, "%.0f") + " Hz " + (channels == 1 ? "mono" : "stereo");
}


// Where the tracks end in the output: each boundary of the joined input converted to the
// output's rate as a whole (not each track's length on its own), so the pieces add up to
// the converted programme and every cut lands where the converted inputs meet. The lengths
// of the pieces, in output frames.
std::vector<int64_t> outputLengths (const std::vector<int64_t>& inputLengths, double inputRate, double outputRate)
{
    std::vector<int64_t> out;
    int64_t end = 0, convertedEnd = 0;
    for (auto n : inputLengths)
    {
        end += n;
        const int64_t next = SampleRateConverter::outputLength (end, inputRate, outputRate);
        out.push_back (next - convertedEnd);
        convertedEnd = next;
    }
    return out;
}

// The final render's output cut at the inputs' boundaries (at the output's rate): each piece
// goes to its track's unfinished file, its meter and its picture.
class SplitOutput
{
public:
    SplitOutput (const RenderOptions& options, std::vector<std::unique_ptr<RenderJob>>& jobs,
                 std::vector<RenderAttempt>& renders, std::vector<int64_t> inputFrames, std::vector<int64_t> frames)
        : o (options), tracks (jobs), attempts (renders), inputLengths (std::move (inputFrames)), lengths (std::move (frames)) {}

    ~SplitOutput() { meterThread.reset(); }

    // The ceiling stage's gains come a block at a time, before the block's samples.
    void stage (const float* gains, const float* peaks, int n)
    {
        size_t t = track;
        int64_t at = stagePos;
        for (int i = 0; i < n; ++i, ++at)
        {
            while (t < lengths.size() && at >= stageEnds (t))
                ++t;
            if (t >= lengths.size())
                break;
            lowestGain[t] = std::min (lowestGain[t], (double) gains[i]);
            if (auto* plot = attempts[t].plot.get())
                plot->addStage (gains + i, peaks + i, 1);
        }
        stagePos += n;
    }

    // The chain's peaks come at the input's rate, which is the output's throughout.
    void chain (const double* in, const double* out, int n, double quietGainDb)
    {
        for (int done = 0; done < n && chainTrack < lengths.size();)
        {
            if (chainPos >= stageEnds (chainTrack))
            {
                ++chainTrack;
                continue;
            }
            const int take = (int) std::min<int64_t> (n - done, stageEnds (chainTrack) - chainPos);
            if (auto* plot = attempts[chainTrack].plot.get())
                plot->addChain (in + done, out + done, take, quietGainDb);
            done += take;
            chainPos += take;
        }
    }

    bool write (const float* const* src, int n)
    {
        int done = 0;
        while (done < n || (track < lengths.size() && lengths[track] == 0))
        {
            if (track >= lengths.size())
                return false;  // more output than input: cannot happen
            if (! opened && ! begin())
                return false;
            const int take = (int) std::min<int64_t> (n - done, lengths[track] - written);
            const float* piece[2] = { src[0] + done, src[channels() - 1] + done };
            if (take > 0 && ! put (piece, take))
                return false;
            done += take;
            written += take;
            if (written == lengths[track] && ! end())
                return false;
        }
        return true;
    }

    const std::string& problem() const { return error; }
    bool complete() const { return track == lengths.size(); }

    void setLevel (double level) { heldLevel = level; }

private:
    int channels() const { return tracks[track]->numChannels; }

    int64_t stageEnds (size_t t)
    {
        while (ends.size() <= t)
            ends.push_back ((ends.empty() ? 0 : ends.back()) + lengths[ends.size()]);
        return ends[t];
    }

    bool begin()
    {
        auto& a = attempts[track];
        auto& job = *tracks[track];
        if (error = job.openOutput (a); ! error.empty())
            return false;
        meter = std::make_unique<LoudnessMeter> (job.numChannels, job.outputRate);
        auto* plot = a.plot.get();
        auto* m = meter.get();
        const int nch = job.numChannels;
        meterThread = std::make_unique<MeasuringThread> (nch, [plot, m, nch] (const float* const* ch, int k)
        {
            if (plot != nullptr)
                plot->addAfter (ch, nch, k, *m);
            else
                m->add (ch, k);
        });
        written = 0;
        opened = true;
        return true;
    }

    bool put (const float* const* piece, int n)
    {
        // Integer outputs come quantised from the pass: the meter reads them as written.
        meterThread->add (piece, n);
        if (! attempts[track].sink->write (piece, n))
        {
            error = attempts[track].sink->failure();
            return false;
        }
        return true;
    }

    bool end()
    {
        auto& a = attempts[track];
        meterThread->finish();
        meterThread.reset();
        if (error = a.sink->finish(); ! error.empty())
            return false;
        a.after = meter->figures();
        a.afterTruePeakMeasured = true;
        a.lufs = a.after.integratedLufs;
        a.pass.level = heldLevel;
        a.pass.frames = inputLengths[track];
        a.pass.outputFrames = lengths[track];
        a.pass.deepestReductionDb = 20.0 * std::log10 (lowestGain[track]);
        meter.reset();
        opened = false;
        ++track;
        return true;
    }

public:
    std::vector<double> lowestGain = std::vector<double> (0);

private:
    const RenderOptions& o;
    std::vector<std::unique_ptr<RenderJob>>& tracks;
    std::vector<RenderAttempt>& attempts;
    std::vector<int64_t> inputLengths;
    std::vector<int64_t> lengths;  // at the output's rate
    std::vector<int64_t> ends;
    size_t track = 0, chainTrack = 0;
    int64_t written = 0, stagePos = 0, chainPos = 0;
    bool opened = false;
    double heldLevel = 0.0;
    std::unique_ptr<LoudnessMeter> meter;
    std::unique_ptr<MeasuringThread> meterThread;
    std::string error;
};
} // namespace

AlbumResult renderGapless (const RenderOptions& o, std::vector<BatchFile>& tracks, const RenderRun& run)
{
    AlbumResult album;
    const int count = (int) tracks.size();
    std::vector<std::unique_ptr<RenderJob>> jobs ((size_t) count);

    // Read one after another into one spool, the programme's loudness measured across the
    // boundaries as a meter reading the joined file would.
    auto spool = std::make_shared<DecodedSpool>();
    if (! spool->open().empty())
        spool = nullptr;
    int channels = 0;
    double rate = 0.0;
    int64_t total = 0;
    std::vector<int64_t> lengths;
    std::unique_ptr<LoudnessMeter> programme;
    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t) i];
        auto job = std::make_unique<RenderJob> (t.options);
        job->run = run.forTrack (i);
        t.error = job->open();
        if (t.error.empty() && i > 0 && (job->numChannels != channels || job->sampleRate != rate))
            t.error = "--gapless needs every track at one rate and channel count: this one is "
                    + describe (job->numChannels, job->sampleRate) + ", " + tracks[0].options.inputPath + " "
                    + describe (channels, rate);
        if (t.error.empty() && i == 0)
        {
            channels = job->numChannels;
            rate = job->sampleRate;
            programme = std::make_unique<LoudnessMeter> (channels, rate, LoudnessMeter::TruePeak::skipped);
        }
        if (t.error.empty())
            t.error = job->decodeInto (spool, [&] (const float* const* ch, int n) { programme->add (ch, n); });
        if (! t.error.empty())
        {
            album.error = "the album is refused: " + t.options.inputPath + ": " + t.error;
            refuseTracks (tracks, "the album is refused because of " + t.options.inputPath);
            return album;
        }
        lengths.push_back (std::max<int64_t> (0, job->length));
        total += lengths.back();
        jobs[(size_t) i] = std::move (job);
    }
    album.beforeLufs = programme->figures().integratedLufs;
    // Every track at the one output rate (--rate, or Opus' 48 kHz): the cuts are converted.
    const double outRate = jobs[0]->outputRate;
    const auto outLengths = outputLengths (lengths, rate, outRate);

    // The programme as one job: its renders replay the tracks joined. A lossy album is decoded
    // once written; where a track's decoded peaks pass the ceiling (or the codec moved the
    // loudness), the whole programme renders again, every track's ceiling stage at the lowest
    // any of them needed, so the boundaries stay seamless.
    RenderJob whole (o);
    whole.run = run;
    whole.replayProgramme ([&] { return std::make_unique<JoinedReplay> (jobs, channels, rate, total); }, *jobs[0], total);
    // The programme's ceiling stage, and each track's (their reports and checks read it).
    const auto holdEveryStageAt = [&] (double db)
    {
        whole.setStageCeiling (db);
        for (auto& job : jobs)
            job->setStageCeiling (db);
    };
    const bool lossy = jobs[0]->writesLossy();
    // The settings found, rendered once through every boundary and cut into the tracks; the
    // programme's loudness goes to the album, the Level the pass held to the tracks and `found`.
    const auto renderProgramme = [&] (TargetSettings& found, std::vector<RenderAttempt>& renders) -> std::string
    {
        renders = std::vector<RenderAttempt> ((size_t) count);
        if (gathersPlot (o))
            for (int i = 0; i < count; ++i)
                renders[(size_t) i].plot = std::make_unique<PlotData> (lengths[(size_t) i], rate, outRate);
        SplitOutput split (o, jobs, renders, lengths, outLengths);
        split.lowestGain.assign ((size_t) count, 1.0);
        JoinedReplay source (jobs, channels, rate, total);
        LoudnessMeter after (channels, outRate, LoudnessMeter::TruePeak::skipped);
        auto r = whole.request (found.level, source);
        r.runChain = found.chain;
        r.gain = std::pow (10.0, found.gainDb / 20.0);
        r.after = &after;
        InputGuard guard;
        r.read = [&guard, read = r.read, channels] (float* const* dest, int n)
        {
            const int got = read (dest, n);
            return got > 0 && ! guard.accept (dest, channels, got) ? 0 : got;
        };
        r.write = [&split] (const float* const* src, int n) { return split.write (src, n); };
        r.stage = [&split] (const float* g, const float* p, int n) { split.stage (g, p, n); };
        if (! o.plotPath.empty())
            r.chainPeaks = [&split] (const double* in, const double* out, int n, double quietGainDb)
            {
                split.chain (in, out, n, quietGainDb);
            };
        PassProgress progress (run, "gapless album", total, rate, PassProgress::Kind::render);
        r.progress = &progress;
        PassResult result;
        split.setLevel (o.level);
        auto error = runRenderPass (r, result);
        if (error == renderPassWriteFailed)
            error = split.problem();
        if (error.empty())
            error = guard.problem();
        if (error.empty())
            error = source.endError();
        if (error.empty() && ! split.complete())
            error = "the render ended before the last track";
        if (! error.empty())
            return error;
        album.afterLufs = after.figures().integratedLufs;
        for (auto& a : renders)
            a.pass.level = result.level;
        found.level = result.level;
        return {};
    };

    auto& found = album.settings;
    std::vector<LoudnessTry> earlier;   // the passes of the searches and renders that went again
    std::vector<RenderAttempt> renders;
    constexpr int mostRenders = 5;
    if (o.hasTarget)
        run.note ("album: " + std::to_string (count) + " tracks read, " + number (album.beforeLufs, "%.2f")
                  + " LUFS integrated as one programme\n");
    for (int render = 1;; ++render)
    {
        found = found.startingAgain();
        found.level = o.level;
        // The loudness the render aims at: the target, less what the codec adds.
        const double aim = o.targetLufs - whole.codecLoudnessShift;
        if (o.hasTarget)
        {
            // The first try carries a probe of the codec, as a file's does.
            auto probe = lossy ? whole.codecProbe() : nullptr;
            CodecProbe* probing = probe.get();
            CodecAllowance allowance;
            const auto error = searchTargetSettings (o, aim, album.beforeLufs,
                                                     probingEstimate (whole, probing, "album search", aim, earlier, allowance),
                                                     "album search", found, run);
            if (allowance.made)
            {
                holdEveryStageAt (whole.stageCeiling());
                found.startLevel = allowance.restartLevel;
                --render;
                continue;
            }
            if (! error.empty())
            {
                // After the codec's allowance the target may be out of reach for that.
                album.error = "album: " + (whole.codecAdjusted() ? whole.codecAdjustment() + ": " : std::string()) + error;
                refuseTracks (tracks, album.error);
                return album;
            }
        }

        auto error = renderProgramme (found, renders);
        if (! error.empty())
        {
            album.error = "album: " + error;
            refuseTracks (tracks, album.error);
            return album;
        }
        if (! lossy)
            break;

        // Each track decoded; the programme's loudness is the decoded tracks' joined.
        bool again = false;
        double lowest = whole.stageCeiling();
        for (int i = 0; i < count && error.empty(); ++i)
        {
            bool passed = false;
            error = jobs[(size_t) i]->checkCodec (renders[(size_t) i], passed, false);
            again = again || passed;
            lowest = std::min (lowest, jobs[(size_t) i]->stageCeiling());
        }
        if (error.empty())
        {
            const auto written = readFinishedTracks (renders);
            album.afterLufs = joinedLoudness (*written, channels, outRate, error);
        }
        if (! error.empty())
        {
            album.error = "album: " + error;
            refuseTracks (tracks, album.error);
            return album;
        }
        const double miss = o.hasTarget ? album.afterLufs - o.targetLufs : 0.0;
        const bool missed = std::isfinite (miss) && std::fabs (miss) > loudnessAfterCodecTolerance;
        if (! again && ! missed)
            break;
        if (render >= mostRenders)
        {
            album.error = "album: after " + std::to_string (render) + " renders the decoded tracks still do not hold "
                        + (again ? "the ceiling" : "the target") + "; a higher bitrate or quality may";
            refuseTracks (tracks, album.error);
            return album;
        }
        holdEveryStageAt (lowest);
        if (missed)
            whole.codecLoudnessShift += miss;
        run.note ("codec: the album renders again " + whole.codecAdjustment() + "\n");
        if (o.hasTarget)
        {
            found.tries.push_back (renderedInFull (found, album.afterLufs));
            earlier.insert (earlier.end(), found.tries.begin(), found.tries.end());
            found.startLevel = found.chain && found.gainDb == 0.0 ? found.level : std::numeric_limits<double>::quiet_NaN();
            found.slopeHint = slopeNearTarget (found.tries, aim);
        }
    }

    if (o.hasTarget)
    {
        run.note ("album search: the settings found, rendered in full: " + number (album.afterLufs, "%.2f") + " LUFS\n");
        if (std::fabs (album.afterLufs - o.targetLufs) > 0.1)
        {
            album.error = "album: the render landed at " + number (album.afterLufs, "%.2f")
                        + " LUFS, more than 0.1 LU from the target";
            refuseTracks (tracks, album.error);
            return album;
        }
        found.tries.push_back (renderedInFull (found, album.afterLufs));
        found.tries.insert (found.tries.begin(), earlier.begin(), earlier.end());
    }

    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t) i];
        tellAlbum (t.outcome, album, i, count);
        renders[(size_t) i].chain = found.chain;
        renders[(size_t) i].gainDb = found.gainDb;
        t.error = jobs[(size_t) i]->keep (renders[(size_t) i], t.outcome);
        renders[(size_t) i] = RenderAttempt();
    }
    albumDone (album, tracks, run);
    return album;
}
