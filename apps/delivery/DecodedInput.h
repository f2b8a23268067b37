#pragma once

#include "audiofile/AudioSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A temporary file that has no name (the system removes it when it is closed, whatever
// ends the program), holding decoded inputs one after another: an album's tracks share
// one per thread that decodes them, so the descriptors do not grow with the tracks.
class DecodedSpool
{
public:
    DecodedSpool() = default;
    ~DecodedSpool();
    DecodedSpool (const DecodedSpool&) = delete;
    DecodedSpool& operator= (const DecodedSpool&) = delete;

    // Makes the file in $TMPDIR (else /tmp); an empty string or why not.
    std::string open();

    int fd = -1;
    int64_t end = 0;  // bytes written; the next input starts here
    std::string folder;

    // Empties the file for copies made afresh: none of those written so far may be read again.
    bool restart();
};

// The input decoded once, kept as 32-bit floats in a spool (a kept stage input as doubles), so
// a search's tries replay it instead of decoding the file again. Memory stays bounded however long the input; the
// page cache keeps a typical track in memory.
class DecodedInput
{
public:
    DecodedInput() = default;
    ~DecodedInput() = default;
    DecodedInput (const DecodedInput&) = delete;
    DecodedInput& operator= (const DecodedInput&) = delete;

    // Reads `source` to its end into the temporary file, handing each block to `seen`
    // (the input's meters). Returns an empty string, or why the copy could not be made; the
    // input is then still read to its end and measured, and the caller decodes the file
    // again for every try. Without a spool the input gets one of its own; a spool is
    // written by one decode at a time.
    std::string decode (AudioSource& source, const std::function<void (const float* const*, int)>& seen,
                        std::shared_ptr<DecodedSpool> spool = nullptr);

    // The same kept block by block from a render instead of read from a source: start()
    // (again for the next render: the file is reused), then add() each block in order.
    // add() returns false once a write failed; the copy is then dropped (replay() gives null).
    // `doubles` keeps them as doubles (what goes into the ceiling stage), not as floats.
    // With `into` (a spool other copies share), the copy goes at that spool's end instead.
    std::string start (int numChannels, double rate, bool doubles = false, std::shared_ptr<DecodedSpool> into = nullptr);
    bool add (const float* const* channels, int n);
    bool add (const double* const* channels, int n);

    int64_t frames() const noexcept { return total; }

    // A source that reads the decoded samples from their start; any number may be made,
    // each reads on its own.
    std::unique_ptr<AudioSource> replay() const;

private:
    // Interleaves a block into the spool at its end; false when the write failed.
    template <typename Sample>
    bool append (const Sample* const* channels, int n);

    std::shared_ptr<DecodedSpool> spool;
    bool sharedSpool = false;  // others' copies are in it too: never started again from its start
    int64_t first = 0;  // byte offset of the first sample in the spool
    std::vector<float> interleaved;  // add()'s block as written
    std::vector<double> interleavedDoubles;
    bool wide = false;  // the spool holds doubles
    int numChannels = 0;
    double rate = 0.0;
    int64_t total = 0;
};
