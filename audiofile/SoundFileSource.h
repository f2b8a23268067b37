#pragma once

#include "audiofile/AudioSource.h"
#include "audiofile/ContainerCheck.h"
#include "audiofile/FileReader.h"

#include <sndfile.h>

#include <utility>
#include <vector>

// An audio file read through libsndfile, after the whole file was checked (chunks, FLAC
// frames, Ogg pages, MP3 frames): a file whose bytes are not all accounted for as audio,
// metadata or a tag is refused before a sample is read. The decoder's own length is trusted
// only as far as the file backs it up: a header that declares more than the file holds is an
// error, not a shorter render, and a decode that stops early is an error too.
class SoundFileSource : public AudioSource
{
public:
    SoundFileSource() = default;
    ~SoundFileSource() override;
    SoundFileSource (const SoundFileSource&) = delete;
    SoundFileSource& operator= (const SoundFileSource&) = delete;

    // Reads the regular file `fd`, which stays the caller's (read with pread only); `name` is
    // how messages call it ("-": standard input). Returns an empty string on success.
    // MPEG audio is only checked here, not opened: openWholeStream reads it (format() says so).
    std::string open (int fd, const std::string& name);

    // How messages name the input: "input file 'x'" or "standard input".
    const std::string& subjectName() const { return subject; }

    // The Ogg streams the file chains, as its check found them (empty for other formats).
    const std::vector<std::pair<int64_t, int64_t>>& oggLinks() const { return links; }

    // libsndfile's format code, as it read the header.
    int format() const { return info.format; }

    int numChannels() const override { return info.channels; }
    double sampleRate() const override { return info.samplerate; }
    int64_t declaredLength() const override { return expected; }
    int read (float* const* channels, int numFrames) override;
    int readDouble (double* const* channels, int numFrames) override;
    std::string endError() const override;

private:
    std::string describeOpenFailure (const ContainerFacts&, const std::string& reason) const;
    std::string seconds (int64_t frames) const;
    std::string partOf (int64_t have, int64_t declared) const;
    std::string decoderComplaint() const;
    template <typename Sample>
    int readAs (Sample* const* channels, int numFrames, std::vector<Sample>& buffer);

    SNDFILE* file = nullptr;
    FileReader reader;          // the checked stretch of the file, as libsndfile reads it
    std::vector<std::pair<int64_t, int64_t>> links;
    SF_INFO info {};
    std::string name;
    std::string subject;        // how messages start: "input file 'x'" or "standard input"
    int64_t expected = -1;     // frames the header declares; -1 when unknown
    bool lengthIsExact = false; // a short read is a fault (not for lossy formats' estimates)
    int64_t framesRead = 0;
    bool ended = false;
    std::string failure;
    std::string damage;         // a decoder's complaint about the data it skipped
    std::vector<float> interleaved;
    std::vector<double> interleavedDoubles;
};
