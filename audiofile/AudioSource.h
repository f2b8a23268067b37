#pragma once

#include <cstdint>
#include <string>

// Where the renderer's samples come from: a file, a pipe or the built-in demo.
// Reads are sequential; a source never hands out a frame its input does not hold.
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    virtual int numChannels() const = 0;
    virtual double sampleRate() const = 0;

    // Frames the input says it holds; -1 when it cannot know (a stream).
    virtual int64_t declaredLength() const = 0;

    // Fills the first `numFrames` samples of each of the numChannels() arrays. Returns the
    // frames read; fewer than asked only at the end, 0 once everything was read or on failure.
    virtual int read (float* const* channels, int numFrames) = 0;

    // After the last read: empty when the whole input arrived intact, else what went wrong.
    virtual std::string endError() const = 0;
};
