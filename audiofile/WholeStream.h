#pragma once

#include "audiofile/AudioSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// libsndfile reads only the first part of a chained Ogg stream (Vorbis or Opus streams one
// after another, as `cat a.ogg b.ogg` makes them), and stops where the last page's granule
// position says. Ogg is read here, each part with the codec library to its last packet, one
// after another; Opus at 48 kHz, as other readers decode it (libsndfile picks the encoder's
// input rate). MP3 is read here too, with libmpg123 quiet and
// to the end of its frames (libsndfile stops where a header's estimate says, and lets the
// decoder print to the terminal), and FLAC in Ogg, with libFLAC (libsndfile does not read it;
// SoundFileSource then says SF_FORMAT_FLAC with the one Ogg link).
//
// `fd` is a regular file; `sndfileFormat` is what libsndfile made of it; `links` the byte
// ranges of the Ogg streams it chains (as its check found them).
// Returns a source for the whole file for Ogg (Ogg FLAC too) and MP3; null with an empty `error` for the
// formats libsndfile reads whole itself; null with `error` set when the file cannot be read
// whole (its parts differ in channels or rate, say).
std::unique_ptr<AudioSource> openWholeStream (int fd, const std::string& subject, int sndfileFormat,
                                              const std::vector<std::pair<int64_t, int64_t>>& links, std::string& error);
