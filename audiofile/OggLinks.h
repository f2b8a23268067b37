#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The byte ranges of the logical streams an Ogg file chains one after another, found by
// walking its pages from `start` to `end` (tags around the file left out). A link begins at
// a beginning-of-stream page that follows an end-of-stream page or a page of the link before
// (a writer that left out the end mark); two links of one serial number (`cat a.ogg a.ogg`)
// count as two, which the codec libraries' own link detection misses.
//
// The walk is also the file's check: every byte must belong to a page, every page's checksum
// must hold (the codec libraries skip a damaged page without a word, and its audio with it),
// each stream's pages must follow in sequence and the last must carry the end-of-stream mark,
// and streams side by side (multiplexed) are refused: the decoders read one of them only.
// Returns an empty string when the file is not Ogg or is sound, else the fault (after
// `subject`). Work is bounded by the number of pages; nothing is allocated by a size the file
// claims.
std::string findOggLinks (int fd, int64_t start, int64_t end, const std::string& subject,
                          std::vector<std::pair<int64_t, int64_t>>& links);
