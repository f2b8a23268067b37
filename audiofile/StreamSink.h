#pragma once

#include "audiofile/AudioSink.h"
#include "audiofile/OutputFormat.h"
#include "audiofile/SoundFileWriter.h"

#include <cstdint>
#include <sys/stat.h>

// WAV on standard output, for a pipe. The length is not known when the header goes out,
// so its size fields hold 0xFFFFFFFF, the usual mark of a stream; readers take what
// arrives. Where standard output is a regular file it can seek in (`> out.wav`, not `>>`),
// the sizes are written in at the end, so the file is an ordinary WAV. Nothing can be taken
// back once written: a failure part-way is reported and the exit status says so.
class StreamSink : public AudioSink
{
public:
    std::string open (const OutputFormat&, int bitDepth, double sampleRate, int numChannels, const struct stat* input);

    bool write (const float* const* channels, int numFrames) override;
    std::string failure() const override;
    std::string finish() override;
    std::string commit() override { return {}; }

private:
    std::string writeSizes();

    SoundFileWriter writer;
    int64_t headerAt = -1;  // where the header went in a regular file; -1: a pipe, or appending
    int64_t headerBytes = 0;
};
