#include "AlbumRender.h"

#include "CodecProbe.h"
#include "DecodedInput.h"
#include "FinishedTracks.h"
#include "JoinedReplay.h"
#include "Parallel.h"
#include "audiofile/AudioSink.h"
#include "mastering/GatingBlocks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace
{
std::string nameOf (const BatchFile& f) { return f.options.inputPath; }

std::string number (double v, const char* format)
{
    char s[32];
    std::snprintf (s, sizeof (s), format, v);
    return s;
}

// Spools for the decoded tracks, one per thread that decodes at the same moment: each is
// written by one decode at a time and read by any number of replays.
class SpoolPool
{
public:
    std::shared_ptr<DecodedSpool> take()
    {
        {
            std::lock_guard<std::mutex> hold (lock);
            if (! idle.empty())
            {
                auto s = idle.back();
                idle.pop_back();
                return s;
            }
        }
        auto s = std::make_shared<DecodedSpool>();
        if (! s->open().empty())
            return nullptr;  // no room: the tracks are decoded again for every pass
        return s;
    }

    void giveBack (std::shared_ptr<DecodedSpool> s)
    {
        if (s == nullptr)
            return;
        std::lock_guard<std::mutex> hold (lock);
        idle.push_back (std::move (s));
    }

    // Empties every spool for a new round of copies (none of the old ones is read again): the
    // disk holds one round's at a time. Between rounds, every spool is idle.
    void restart()
    {
        std::lock_guard<std::mutex> hold (lock);
        idle.erase (std::remove_if (idle.begin(), idle.end(), [] (const auto& s) { return ! s->restart(); }), idle.end());
    }

private:
    std::mutex lock;
    std::vector<std::shared_ptr<DecodedSpool>> idle;
};

// Gating blocks of several tracks, gathered from several threads.
class AlbumBlocks
{
public:
    void add (const GatingBlocks& b) { add (b.energies()); }
    void add (const std::vector<double>& energies)
    {
        std::lock_guard<std::mutex> hold (lock);
        all.insert (all.end(), energies.begin(), energies.end());
    }
    double loudness() const { return GatingBlocks::gatedLoudness ({ &all }); }

private:
    std::mutex lock;
    std::vector<double> all;
};

} // namespace

void refuseTracks (std::vector<BatchFile>& tracks, const std::string& why)
{
    for (auto& t : tracks)
        if (t.error.empty())
            t.error = "not rendered: " + why;
}

void tellAlbum (RenderOutcome& out, const AlbumResult& album, int track, int count)
{
    out.way = album.settings.way;
    out.targetNote = album.settings.targetNote;
    out.tries = album.settings.tries;
    out.albumLufs = album.afterLufs;
    out.albumTrack = track + 1;
    out.albumTracks = count;
}

void albumDone (AlbumResult& album, const std::vector<BatchFile>& tracks, const RenderRun& run)
{
    album.rendered = true;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        album.rendered = album.rendered && tracks[i].error.empty();
        if (run.observer != nullptr)
            run.observer->trackDone ((int) i, tracks[i].error);
    }
}

AlbumResult renderAlbum (const RenderOptions& o, std::vector<BatchFile>& tracks, int jobs, const RenderRun& run)
{
    AlbumResult album;
    const int count = (int) tracks.size();
    std::vector<std::unique_ptr<RenderJob>> open ((size_t) count);

    // Every track opened, read to its end and measured before anything is rendered: the
    // settings depend on all of them.
    {
        SpoolPool spools;
        AlbumBlocks input;
        forEachInParallel (count, jobs, [&] (int i)
        {
            auto& t = tracks[(size_t) i];
            auto job = std::make_unique<RenderJob> (t.options);
            job->run = run.forTrack (i);
            job->keepTryOutputs();
            t.error = job->open();
            if (! t.error.empty())
                return;
            std::vector<double> blocks;  // the input meter's, which measures the track anyway
            auto spool = spools.take();
            t.error = job->decodeInto (spool, nullptr, &blocks);
            spools.giveBack (std::move (spool));
            if (! t.error.empty())
                return;
            input.add (blocks);
            open[(size_t) i] = std::move (job);
        });
        for (const auto& t : tracks)
            if (! t.error.empty())
            {
                album.error = "the album is refused: " + nameOf (t) + ": " + t.error;
                refuseTracks (tracks, "the album is refused because of " + nameOf (t));
                return album;
            }
        album.beforeLufs = input.loudness();
    }

    // Tracks of one rate and layout are also measured joined end to end, as they will be
    // heard, and measured, one after another: the blocks that span two tracks, which gating
    // each track on its own leaves out, make the difference the tries carry. For tracks of
    // minutes it is thousandths of a LU; for tracks of seconds it is not.
    bool joinable = true;
    int64_t total = 0;
    for (const auto& job : open)
    {
        joinable = joinable && job->numChannels == open[0]->numChannels && job->sampleRate == open[0]->sampleRate;
        total += std::max<int64_t> (0, job->length);
    }
    double joinOffset = 0.0;
    if (joinable)
    {
        JoinedReplay joined (open, open[0]->numChannels, open[0]->sampleRate, total);
        const double lufs = joinedLoudness (joined, open[0]->numChannels, open[0]->sampleRate, album.error);
        if (! album.error.empty())
        {
            album.error = "the album is refused: " + album.error;
            refuseTracks (tracks, album.error);
            return album;
        }
        if (std::isfinite (lufs) && std::isfinite (album.beforeLufs))
            joinOffset = lufs - album.beforeLufs;
        album.beforeLufs = lufs;
    }
    run.note ("album: " + std::to_string (count) + " tracks read, " + number (album.beforeLufs, "%.2f")
              + " LUFS integrated as one programme\n");

    // A lossy album is held to its decoded tracks: where they miss the target by more than 0.1 LU,
    // the search aims again for what the codecs changed and the tracks render again, as a file does.
    const bool lossy = open[0]->writesLossy();
    constexpr int mostRenders = 5;
    double codecShift = 0.0;  // LU the codecs add to the album's loudness, as far as known: the aim is that much lower
    std::vector<LoudnessTry> earlier;  // the passes of the searches and renders that went again

    // The first try of a lossy album also hands each track's output to a probe of its codec, as
    // a file's does: a track whose excerpts pass the ceiling gets its ceiling stage lowered, and
    // the album aims off the target by what all the excerpts together lost or gained, before
    // anything is written. That costs one try more, where each track the codec pushed past the
    // ceiling would cost a render, an encode and a decode more.
    std::vector<std::unique_ptr<CodecProbe>> probes ((size_t) count);
    bool probing = lossy;
    if (lossy)
        for (int i = 0; i < count; ++i)
            probes[(size_t) i] = open[(size_t) i]->codecProbe();
    // Each track's ceiling stage allows for its own excerpts; the album's aim for all of theirs.
    bool ceilingsMoved = false;
    const auto allowForCodecs = [&] (std::string& notes)
    {
        std::vector<const CodecProbe*> read;
        for (int i = 0; i < count; ++i)
            if (const auto* p = probes[(size_t) i].get())
            {
                std::string note;
                ceilingsMoved = open[(size_t) i]->allowForCodec (*p, note, false) || ceilingsMoved;
                if (! note.empty())
                    notes += nameOf (tracks[(size_t) i]) + ": " + note;
                read.push_back (p);
            }
        bool changed = ceilingsMoved;
        const double loudness = CodecProbe::loudnessChangeLu (read);
        if (std::fabs (loudness) > loudnessAfterCodecTolerance)
        {
            codecShift += loudness;
            changed = true;
            notes += "codec: the tracks' excerpts through the encoder measure " + number (loudness, "%+.2f")
                   + " LU together; the album aims at " + number (o.targetLufs - codecShift, "%.2f") + " LUFS\n";
        }
        probes.clear();
        return changed;
    };
    CodecAllowance allowance;
    // A try already read at the ceilings the tracks now have (the probing try where only the aim
    // moved, or the settings just rendered, tried again at the ceilings the codec check lowered):
    // the search started again tries the same settings first, which would read the same.
    std::optional<LoudnessTry> knownTry;
    const auto know = [&knownTry] (double level, double gainDb, bool chain, double lufs)
    {
        knownTry.emplace();
        knownTry->level = level, knownTry->lufs = lufs, knownTry->gainDb = gainDb, knownTry->chain = chain;
    };

    // The tries: every track replayed from its copy at the try's settings, all their blocks
    // gated together. Each round of tries also keeps every track's signal as it enters the
    // ceiling stage, in spools shared as the decoded copies are (one per thread at work, so the
    // descriptors stay few however many tracks), the round before let go: the render of the
    // settings found, which are the last try's, starts there instead of running the chain again.
    double aim = o.targetLufs;
    SpoolPool trySpools;
    const auto estimate = [&] (double level, double gainDb, bool chain, std::string& error)
    {
        if (const auto t = std::exchange (knownTry, std::nullopt); t && t->level == level && t->gainDb == gainDb && t->chain == chain)
            return t->lufs;
        const bool probeNow = std::exchange (probing, false);
        for (auto& job : open)
            job->dropTryOutput();
        trySpools.restart();
        AlbumBlocks output;
        std::vector<std::string> errors ((size_t) count);
        forEachInParallel (count, jobs, [&] (int i)
        {
            auto& job = *open[(size_t) i];
            // A plain gain down that the ceiling stage would leave alone: the track's input
            // blocks, scaled, are what the try would read, as for a file.
            if (std::vector<double> scaled; ! chain && ! probeNow && job.plainGainBlocks (gainDb, scaled))
            {
                output.add (scaled);
                return;
            }
            GatingBlocks blocks (job.numChannels, job.outputRate);
            // Kept only where it spares the render work: a plain gain at the input's rate costs
            // less than writing and reading the copy. None (no room): the chain runs again.
            auto spool = chain || job.outputRate != job.sampleRate ? trySpools.take() : nullptr;
            const double lufs = job.estimateLoudness (level, gainDb, chain, errors[(size_t) i], &blocks,
                                                      probeNow ? probes[(size_t) i].get() : nullptr, spool);
            trySpools.giveBack (std::move (spool));
            if (std::isnan (lufs))
                return;
            output.add (blocks);
        });
        for (int i = 0; i < count; ++i)
            if (! errors[(size_t) i].empty())
            {
                error = nameOf (tracks[(size_t) i]) + ": " + errors[(size_t) i];
                return std::numeric_limits<double>::quiet_NaN();
            }
        const double lufs = output.loudness() + joinOffset;
        if (! probeNow)
            return lufs;
        std::string notes;
        if (allowForCodecs (notes))
        {
            if (! ceilingsMoved)
                know (level, gainDb, chain, lufs);
            return setAsideForCodec ("album search", level, gainDb, chain, lufs, aim, run, notes, earlier, allowance, error);
        }
        run.note (notes);
        return lufs;
    };
    std::vector<RenderAttempt> renders;
    auto& found = album.settings;
    for (int render = 1;; ++render)
    {
        found = found.startingAgain();
        aim = o.targetLufs - codecShift;
        const auto searchError = searchTargetSettings (o, aim, album.beforeLufs, estimate, "album search", found, run);
        if (std::exchange (allowance.made, false))
        {
            found.startLevel = allowance.restartLevel;
            --render;
            continue;
        }
        if (! searchError.empty())
        {
            album.error = "album: " + (codecShift != 0.0 ? "aiming " + number (-codecShift, "%+.2f") + " LU off the target for the codec: "
                                                         : std::string())
                        + searchError;
            refuseTracks (tracks, album.error);
            return album;
        }

        // The settings found, rendered once per track into unfinished files.
        std::vector<double> ceilings;
        for (const auto& job : open)
            ceilings.push_back (job->stageCeiling());
        renders = std::vector<RenderAttempt> ((size_t) count);
        AlbumBlocks output;
        // One track that fails fails the album: the tracks after it are not rendered.
        std::atomic<bool> failed { false };
        forEachInParallel (count, jobs, [&] (int i)
        {
            if (failed)
                return;
            auto& job = *open[(size_t) i];
            auto& a = renders[(size_t) i];
            a.gainDb = found.gainDb;
            a.chain = found.chain;
            // Tracks that join are measured joined from the finished files below, a lossy one
            // from its own decoded file.
            GatingBlocks blocks (job.numChannels, job.outputRate);
            a.afterBlocks = joinable || lossy ? nullptr : &blocks;
            auto& error = tracks[(size_t) i].error;
            error = job.attempt (found.level, RenderJob::Pass::only, "rendering", a);
            a.afterBlocks = nullptr;
            // A lossy output is decoded and held under the ceiling as a file's is.
            if (error.empty())
                error = job.holdThroughCodec (a);
            if (error.empty() && lossy && ! joinable)
                error = addGatingBlocks (*readFinishedTrack (a), blocks, job.numChannels);
            if (error.empty() && ! joinable)
                output.add (blocks);
            if (! error.empty())
            {
                // Its unfinished file goes now, and with it the descriptor it held: on a full
                // disk every track would fail, and a held descriptor each would end in
                // "too many open files" instead of the real cause.
                a = RenderAttempt();
                failed = true;
            }
        });
        for (const auto& t : tracks)
            if (! t.error.empty())
            {
                album.error = "album: " + nameOf (t) + ": " + t.error;
                refuseTracks (tracks, "the album failed at " + nameOf (t));
                return album;
            }
        album.afterLufs = output.loudness();
        if (joinable)
        {
            // The finished files themselves, joined: what the album is held to.
            const auto written = readFinishedTracks (renders);
            album.afterLufs = joinedLoudness (*written, open[0]->numChannels, open[0]->outputRate, album.error);
            if (! album.error.empty())
            {
                album.error = "album: " + album.error;
                refuseTracks (tracks, album.error);
                return album;
            }
        }
        const double miss = album.afterLufs - o.targetLufs;
        if (! lossy || ! std::isfinite (miss) || std::fabs (miss) <= loudnessAfterCodecTolerance || render >= mostRenders)
            break;
        found.tries.push_back (renderedInFull (found, album.afterLufs));
        earlier.insert (earlier.end(), found.tries.begin(), found.tries.end());
        found.startLevel = found.chain && found.gainDb == 0.0 ? found.level : std::numeric_limits<double>::quiet_NaN();
        // Tracks held under the ceiling went lower there, which took loudness off too; the next
        // search's tries see those ceilings. So the codec's own change is the decoded tracks
        // against a try at the settings rendered and the ceilings they have now, not the miss.
        bool held = false;
        for (int i = 0; i < count; ++i)
            held = held || open[(size_t) i]->stageCeiling() != ceilings[(size_t) i];
        double before = std::numeric_limits<double>::quiet_NaN();
        if (held)
        {
            std::string error;
            before = estimate (found.level, found.gainDb, found.chain, error);
            if (std::isfinite (before))
            {
                if (std::isnan (found.startLevel))
                    earlier.push_back (renderedInFull (found, before));  // the search starts elsewhere
                else
                    know (found.level, found.gainDb, found.chain, before);
            }
        }
        codecShift = std::isfinite (before) ? album.afterLufs - before : codecShift + miss;
        if (std::isfinite (before))
            run.note ("codec: the decoded tracks measure " + number (album.afterLufs, "%.2f") + " LUFS together, against "
                      + number (before, "%.2f") + " LUFS before the codec at their lower ceilings; the album aims at "
                      + number (o.targetLufs - codecShift, "%.2f") + " LUFS and renders again\n");
        else
            run.note ("codec: the decoded tracks measure " + number (album.afterLufs, "%.2f") + " LUFS together; the album aims at "
                      + number (o.targetLufs - codecShift, "%.2f") + " LUFS and renders again\n");
        found.slopeHint = slopeNearTarget (found.tries, aim);
    }
    found.tries.insert (found.tries.begin(), earlier.begin(), earlier.end());
    run.note ("album search: the settings found, rendered in full: " + number (album.afterLufs, "%.2f") + " LUFS\n");
    if (! (std::fabs (album.afterLufs - o.targetLufs) <= 0.1))
    {
        album.error = "album: the tracks landed at " + number (album.afterLufs, "%.2f")
                    + " LUFS together, more than 0.1 LU from the target";
        refuseTracks (tracks, album.error);
        return album;
    }

    album.settings.tries.push_back (renderedInFull (found, album.afterLufs));

    // Only now does any track become an output.
    forEachInParallel (count, jobs, [&] (int i)
    {
        auto& t = tracks[(size_t) i];
        tellAlbum (t.outcome, album, i, count);
        t.error = open[(size_t) i]->keep (renders[(size_t) i], t.outcome);
        renders[(size_t) i] = RenderAttempt();
        open[(size_t) i].reset();
    });
    albumDone (album, tracks, run);
    return album;
}
