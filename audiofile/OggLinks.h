#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The byte ranges of the logical streams an Ogg file chains one after another, found by
// walking its page headers: a link begins at a beginning-of-stream page that follows an
// end-of-stream page. Two links of one serial number (`cat a.ogg a.ogg`) count as two, which
// the codec libraries' own link detection misses. Empty when the pages do not walk cleanly
// to the end of the file (the decoder is then left to make what it can of it). Work is
// bounded by the number of pages; nothing is allocated by a size the file claims.
std::vector<std::pair<int64_t, int64_t>> findOggLinks (int fd, int64_t fileSize);
