#pragma once

#include "AlbumRender.h"

// --gapless: the inputs are one continuous programme (a live record, a mix, movements of
// a work). The tracks are decoded once, one after another, into one spool and replayed as
// one signal, so the chain and the ceiling stage run through every boundary as through
// any other sample; the output is cut exactly where the inputs meet, each piece written as
// that input's output. Joined end to end the outputs are, sample for sample, the joined
// input rendered as one file with the same options (a target is searched on the programme
// as a whole, as for that one file). The tracks must share rate and channel count.
// `run` hears of the programme (track -1) and of each track (its index), and may cancel it.
AlbumResult renderGapless (const RenderOptions&, std::vector<BatchFile>& tracks, const RenderRun& run = {});
