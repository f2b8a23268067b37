#pragma once

#include <cstdint>
#include <string>

// A FLAC file decoded whole before it is rendered: every frame must decode with its checksum,
// the frames must hold exactly the length the header declares (libsndfile stops at the
// declared length and skips a frame it cannot decode), nothing but a tag may follow the last
// frame, and the decoded audio must match the header's MD5 signature when it has one.
//
// `fd` is a regular file whose audio lies in [start, end) (tags around it left out).
// Returns an empty string when the file is not FLAC or is sound, else the fault (which starts
// with `subject`). `frames` is set to the frames the file holds when it is sound.
std::string checkFlac (int fd, int64_t start, int64_t end, const std::string& subject, int64_t& frames);
