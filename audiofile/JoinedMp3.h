#pragma once

#include <string>

// MP3 files joined one after another (`cat a.mp3 b.mp3`) keep the first file's Xing header,
// whose frame count libsndfile obeys: it would render the first file only. Decoders disagree
// on what the later files' header frames and encoder delays become at each join (silence,
// or nothing), so such a file is refused rather than rendered with a guess at the joins.
//
// `fd` is a regular file. Returns an empty string, or the refusal (which starts with
// `subject`). Looked at before libsndfile opens the file, whose decoder would otherwise
// print its own warning about the header.
std::string checkJoinedMp3 (int fd, const std::string& subject);
