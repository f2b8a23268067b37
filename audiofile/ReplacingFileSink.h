#pragma once

#include "audiofile/AudioSink.h"
#include "audiofile/OutputFormat.h"
#include "audiofile/PartFile.h"
#include "audiofile/SoundFileWriter.h"

#include <sys/stat.h>

// Writes a temporary file beside the target and renames it over the target only after
// every write, the flush to disk and the close succeeded; until then the previous file
// stays as it was, and an abandoned temporary is removed (on interruption too). The
// temporary's name is short and fixed in length, so any name the target may have fits.
// Once finished it holds no descriptor until commit().
class ReplacingFileSink : public AudioSink
{
public:
    ReplacingFileSink() = default;
    ~ReplacingFileSink() override;

    // `input` identifies the input file (device and inode), or is null: an output that is
    // the same file under another name, a symbolic or a hard link, is refused.
    std::string open (const std::string& path, const OutputFormat&, double sampleRate, int numChannels,
                      const struct stat* input);

    bool write (const float* const* channels, int numFrames) override;
    std::string failure() const override;
    std::string finish() override;
    std::string commit() override;
    int reopenFinished() const override;

private:
    std::string path, baseName;
    PartFile part;
    int finalMode = -1;  // the replaced file's permissions, given at the rename
    SoundFileWriter writer;
};
