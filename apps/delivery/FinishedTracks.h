#pragma once

#include "RenderJob.h"

#include "audiofile/AudioSource.h"
#include "mastering/GatingBlocks.h"

#include <memory>
#include <string>
#include <vector>

// The finished tracks of an album read back from their unfinished files, joined one after
// another, each as an input of its format is read (MP3 and Ogg by their own decoders, gapless):
// what the album is held to.
std::unique_ptr<AudioSource> readFinishedTracks (const std::vector<RenderAttempt>&);
// One finished track, read back the same way.
std::unique_ptr<AudioSource> readFinishedTrack (const RenderAttempt&);

// Reads a signal to its end into `blocks`; empty, or what failed.
std::string addGatingBlocks (AudioSource&, GatingBlocks& blocks, int channels);

// The integrated loudness of a signal read to its end, gated as one programme.
double joinedLoudness (AudioSource&, int channels, double rate, std::string& error);
