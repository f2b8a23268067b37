#pragma once

#include <cstdint>
#include <string>

// Where the rendered samples go. Nothing becomes the user's output until commit().
class AudioSink
{
public:
    virtual ~AudioSink() = default;

    // Returns false once anything failed; failure() says what.
    virtual bool write (const float* const* channels, int numFrames) = 0;
    virtual std::string failure() const = 0;

    // Before finish(): the output's loudness, for a broadcast chunk's loudness fields (NaN
    // where a figure is not known). Sinks without such a chunk ignore it.
    virtual void setOutputLoudness (double /*integratedLufs*/, double /*rangeLu*/, double /*truePeakDbtp*/,
                                    double /*maxMomentaryLufs*/, double /*maxShortTermLufs*/) {}

    // Every byte written, flushed and closed: an empty string, else what failed.
    virtual std::string finish() = 0;

    // Makes the finished file the output. A sink dropped before this leaves nothing behind.
    virtual std::string commit() = 0;

    // After finish() and before commit(): a new read-only descriptor of the finished file,
    // which the caller closes; -1 where there is none to read (a stream) or it cannot be opened.
    virtual int reopenFinished() const { return -1; }
};
