#pragma once

#include "RenderJob.h"
#include "TargetSearch.h"

#include <string>
#include <vector>

// One input of a batch or album: its options, and what became of it.
struct BatchFile
{
    RenderOptions options;
    RenderOutcome outcome;
    std::string error;
};

// What an album as a whole came to: its loudness as one programme before and after, the
// settings every track was rendered with, and why it was refused, if it was.
struct AlbumResult
{
    bool rendered = false;
    std::string error;
    double beforeLufs = 0.0, afterLufs = 0.0;
    TargetSettings settings;
};

// --album: every track at the same settings, found so that all tracks gated together
// reach the target, by the ways a single file has (a plain gain down, the Level search, a
// gain up, Level 1 with gain into the ceiling). Each track is decoded once; the tries
// estimate from the decoded copies; the settings found are rendered once per track and
// the tracks become the outputs together, only when the album landed on the target. A
// member that cannot be read or is refused refuses the album before anything is rendered.
// Descriptors stay the same however many tracks; `jobs` tracks are worked on at a time.
// `run` hears of the album as a whole (track -1) and of each track (its index), and may cancel it.
AlbumResult renderAlbum (const RenderOptions&, std::vector<BatchFile>& tracks, int jobs, const RenderRun& run = {});

// Every track that has not failed on its own gets `why` ("not rendered: ..."): an album is
// rendered or refused as a whole.
void refuseTracks (std::vector<BatchFile>& tracks, const std::string& why);

// The album is rendered when every track was; each track's end is told to the run.
void albumDone (AlbumResult&, const std::vector<BatchFile>& tracks, const RenderRun&);

// What a track's outcome tells of its album: the way and passes of the album's search, its
// loudness, and where the track sits (`track` from 0, of `count`).
void tellAlbum (RenderOutcome&, const AlbumResult&, int track, int count);
