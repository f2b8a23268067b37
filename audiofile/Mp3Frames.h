#pragma once

#include <cstdint>
#include <string>

// An MP3 (MPEG audio) file walked frame by frame before it is rendered: every byte between
// the tags must belong to a frame, every frame must have the first one's rate, channels and
// layer, the last must be whole, and a Xing/Info or VBRI header's frame count must match the
// frames the file holds. Decoders disagree on what becomes of damage, of a second file glued on
// (its header frame and encoder delay: silence, or nothing) and of frames past a count, and
// libsndfile obeys the count, so such files are refused with what was found and where.
// A file without such a header (`lame -t`) is read whole: nothing declares its length.
//
// What the walk found of a sound file, for the reader: 0 channels when it is no MPEG audio.
struct Mp3Stream
{
    int channels = 0;
    int rate = 0;
    int layer = 0;
};

// `fd` is a regular file whose audio lies in [start, end) (tags around it left out).
// Returns an empty string when the file is not MPEG audio or is sound, else the fault (which
// starts with `subject`).
std::string checkMp3Frames (int fd, int64_t start, int64_t end, const std::string& subject, Mp3Stream& found);
