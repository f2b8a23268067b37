#pragma once

#include "audiofile/AudioSink.h"
#include "audiofile/CarriedTags.h"
#include "audiofile/OutputFormat.h"
#include "audiofile/PartFile.h"
#include "audiofile/SoundFileWriter.h"

#include <memory>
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
    // the same file under another name, a symbolic or a hard link, is refused. `tags` (or
    // null) travel to the output as far as its format holds them: the chunks with the
    // samples, the text tags and pictures once the encoder is done, before the rename.
    std::string open (const std::string& path, const OutputFormat&, double sampleRate, int numChannels,
                      const struct stat* input, std::shared_ptr<const CarriedTags> tags = nullptr);

    bool write (const float* const* channels, int numFrames) override;
    std::string failure() const override;
    void setOutputLoudness (double integratedLufs, double rangeLu, double truePeakDbtp, double maxMomentaryLufs,
                            double maxShortTermLufs) override;
    std::string finish() override;
    std::string commit() override;
    int reopenFinished() const override;

private:
    std::string path, baseName;
    std::string formatName;
    std::shared_ptr<const CarriedTags> tags;
    std::unique_ptr<BroadcastChunk> broadcast;
    std::string chunkError;  // as written, its loudness fields set before close
    PartFile part;
    int finalMode = -1;  // the replaced file's permissions, given at the rename
    SoundFileWriter writer;
};
