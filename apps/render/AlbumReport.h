#pragma once

#include "AlbumRender.h"

#include <string>
#include <vector>

// An album's report after its tracks' own: one table (track, integrated loudness before
// and after, true peak, the Level or gain, the output) and the album's line (its loudness
// as one programme before and after, the way to the target, the passes).
std::string formatAlbumText (const RenderOptions&, const std::vector<BatchFile>&, const AlbumResult&);

// The same as one JSON object: "album" (the album's line), "summary" (the table's rows)
// and "tracks" (each track's full report, or its error).
std::string formatAlbumJson (const RenderOptions&, const std::vector<BatchFile>&, const AlbumResult&);
