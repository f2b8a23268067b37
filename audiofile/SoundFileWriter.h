#pragma once

#include "audiofile/CarriedTags.h"
#include "audiofile/Mp3Encoder.h"
#include "audiofile/OutputFormat.h"

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

// libsndfile encoding into a file descriptor the caller owns (MP3 through LAME itself). Every byte goes through
// this class's own write call, so a failed write is seen even where the encoder would
// swallow it (FLAC's encoder does, and so does the header update on close).
class SoundFileWriter
{
public:
    SoundFileWriter() = default;
    ~SoundFileWriter();
    SoundFileWriter (const SoundFileWriter&) = delete;
    SoundFileWriter& operator= (const SoundFileWriter&) = delete;

    // `format` is a libsndfile format code. Returns an empty string on success.
    std::string open (int fd, int format, double sampleRate, int numChannels);

    // Right after open, before the first write: a lossy encoder's settings (an MP3 encoder
    // starts here, once it knows them).
    std::string setLossyEncoder (const OutputFormat&);

    // Right after open, before the first write: the broadcast chunk (a WAV or RF64 file)
    // and the cue points (WAV, RF64, AIFF). Either may be null.
    std::string setChunks (const BroadcastChunk* broadcast, const CuePoints* cues);

    // Before close: the broadcast chunk again, the same but for its loudness fields (its
    // size stays, so the header written on close still fits).
    std::string updateBroadcast (const BroadcastChunk&);

    // Returns false once anything failed; problem() says what.
    bool write (const float* const* channels, int numFrames);

    // Completes the file (header, last frames). Returns the first problem of the whole
    // write, or an empty string.
    std::string close();

    std::string problem() const;

private:
    static sf_count_t fileLength (void* self);
    static sf_count_t seek (sf_count_t offset, int whence, void* self);
    static sf_count_t readBytes (void* into, sf_count_t count, void* self);
    static sf_count_t writeBytes (const void* from, sf_count_t count, void* self);
    static sf_count_t tell (void* self);

    int fd = -1;
    int writeErrno = 0;       // the first failed write(2)
    std::string encoderError; // what libsndfile reported
    SNDFILE* file = nullptr;
    std::unique_ptr<Mp3Encoder> mp3;  // MP3 instead of `file`, from setLossyEncoder on
    bool isMp3 = false;
    double rate = 0.0;
    int channels = 0;
    int integerBits = 0; // 16 or 24 for integer PCM, 0 for floating point
    std::vector<float> interleaved;
    std::vector<int> interleavedInts;
};
