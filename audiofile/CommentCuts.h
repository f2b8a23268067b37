#pragma once

#include <string>
#include <vector>

// A Vorbis comment is counted, not terminated: a value may hold a NUL byte. TagLib's strings
// end at the first NUL, and so do ID3 text frames (it separates their values) and RIFF INFO
// fields, so such a value travels cut there. These say which: for a FLAC, Ogg Vorbis or Opus
// file, one line for each comment cut, naming it and what of it is kept.
std::vector<std::string> commentsCutAtNul (const std::string& path);

// The same for a Vorbis comment block as it stands (vendor string, count, comments).
std::vector<std::string> commentsCutAtNul (const char* block, size_t size);
