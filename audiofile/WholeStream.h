#pragma once

#include "audiofile/AudioSource.h"

#include <cstdint>
#include <memory>
#include <string>

// libsndfile reads only the first part of a chained Ogg stream (Vorbis or Opus streams one
// after another, as `cat a.ogg b.ogg` makes them). Such a file is read whole here, each part
// with the codec library, one after another.
//
// `fd` is a regular file; `sndfileFormat` is what libsndfile made of it.
// Returns a source for the whole file when libsndfile would have stopped early; null with an
// empty `error` when libsndfile reads the file whole; null with `error` set when the file
// cannot be read whole (its parts differ in channels or rate, say).
std::unique_ptr<AudioSource> openWholeStream (int fd, const std::string& subject, int sndfileFormat, std::string& error);
