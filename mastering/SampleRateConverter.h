#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct soxr;

// Streaming sample-rate conversion over libsoxr at its very-high quality, planar doubles in
// and out (its filter works in doubles: a float output would round an integer output twice).
// The output starts at the input's first sample (the filter's delay is taken out)
// and, once finish() is called, holds exactly outputLength (frames in) frames: the tail the
// filter still holds is flushed, any extra sample trimmed, any missing one made up with
// silence, so a file keeps its length in time to the nearest sample.
class SampleRateConverter
{
public:
    // Takes a piece of the output; false stops the conversion (the caller's write failed).
    using Output = std::function<bool (const double* const* channels, int numFrames)>;

    SampleRateConverter (int numChannels, double inputRate, double outputRate);
    ~SampleRateConverter();
    SampleRateConverter (const SampleRateConverter&) = delete;
    SampleRateConverter& operator= (const SampleRateConverter&) = delete;

    // Empty when the converter was set up; else what libsoxr said.
    const std::string& error() const noexcept { return problem; }

    // Converts n frames, handing on whatever output is ready (possibly none). False when
    // `take` refused a piece or libsoxr failed (error()).
    bool process (const double* const* channels, int n, const Output& take);

    // Ends the stream: hands on the rest of the output.
    bool finish (const Output& take);

    // Frames out for `inputFrames` frames in: the input's length times the ratio, rounded.
    static int64_t outputLength (int64_t inputFrames, double inputRate, double outputRate);

    // The most frames handed on at once.
    static constexpr int largestPiece = 8192;

    double inputRate() const noexcept { return rateIn; }
    double outputRate() const noexcept { return rateOut; }

private:
    bool drain (const double* const* in, int n, bool last, const Output& take);
    bool hand (int frames, const Output& take);

    soxr* resampler = nullptr;
    std::string problem;
    int numChannels;
    double rateIn, rateOut;
    int64_t framesIn = 0, framesOut = 0;
    int capacity = 0;
    std::vector<std::vector<double>> out;
    std::vector<double*> outPointers;
};
