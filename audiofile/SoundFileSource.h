#pragma once

#include "audiofile/AudioSource.h"
#include "audiofile/ContainerCheck.h"

#include <sndfile.h>

#include <vector>

// An audio file or stream read through libsndfile. The decoder's own length is trusted
// only as far as the file backs it up: a header that declares more than the file holds
// is an error, not a shorter render, and a stream that stops early is an error too.
class SoundFileSource : public AudioSource
{
public:
    SoundFileSource() = default;
    ~SoundFileSource() override;
    SoundFileSource (const SoundFileSource&) = delete;
    SoundFileSource& operator= (const SoundFileSource&) = delete;

    // Reads from `fd`, which stays the caller's; `regularFile` says it can be examined
    // and seeked; `name` is how messages call it. Returns an empty string on success.
    std::string open (int fd, bool regularFile, const std::string& name);

    // libsndfile's format code, as it read the header.
    int format() const { return info.format; }

    int numChannels() const override { return info.channels; }
    double sampleRate() const override { return info.samplerate; }
    int64_t declaredLength() const override { return expected; }
    int read (float* const* channels, int numFrames) override;
    std::string endError() const override;

private:
    std::string describeOpenFailure (const ContainerFacts&, bool regularFile, const std::string& reason) const;
    std::string seconds (int64_t frames) const;
    std::string decoderComplaint() const;

    SNDFILE* file = nullptr;
    int pipeFd = -1;            // a stream's descriptor, to see whether more follows an Ogg stream's end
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
};
