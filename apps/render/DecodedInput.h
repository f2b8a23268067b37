#pragma once

#include "audiofile/AudioSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The input decoded once, kept as 32-bit floats in a temporary file that has no
// name (the system removes it when it is closed, whatever ends the program), so a
// search's tries replay it instead of decoding the file again. Memory stays bounded
// however long the input; the page cache keeps a typical track in memory.
class DecodedInput
{
public:
    DecodedInput() = default;
    ~DecodedInput();
    DecodedInput (const DecodedInput&) = delete;
    DecodedInput& operator= (const DecodedInput&) = delete;

    // Reads `source` to its end into the temporary file, handing each block to `seen`
    // (the input's meters). Returns an empty string, or why the copy could not be made; the
    // input is then still read to its end and measured, and the caller decodes the file
    // again for every try.
    std::string decode (AudioSource& source, const std::function<void (const float* const*, int)>& seen);

    int64_t frames() const noexcept { return total; }

    // A source that reads the decoded samples from their start; any number may be made,
    // each reads on its own.
    std::unique_ptr<AudioSource> replay() const;

private:
    int fd = -1;
    int numChannels = 0;
    double rate = 0.0;
    int64_t total = 0;
};
