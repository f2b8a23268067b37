#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where the renderer's samples come from: a file, a pipe or the built-in demo.
// Reads are sequential; a source never hands out a frame its input does not hold.
class AudioSource
{
public:
    virtual ~AudioSource() = default;

    virtual int numChannels() const = 0;
    virtual double sampleRate() const = 0;

    // Frames the input says it holds; -1 when it cannot know (a stream).
    virtual int64_t declaredLength() const = 0;

    // Fills the first `numFrames` samples of each of the numChannels() arrays. Returns the
    // frames read; fewer than asked only at the end, 0 once everything was read or on failure.
    virtual int read (float* const* channels, int numFrames) = 0;

    // The same as doubles, for a source whose samples hold more than a float does (a 64-bit
    // float or 32-bit integer file): a 24-bit output rounded from a float copy of them would
    // be rounded twice. Others widen their floats, which is exact.
    virtual int readDouble (double* const* channels, int numFrames)
    {
        const int numChannels = this->numChannels();
        std::vector<float> block ((size_t) numChannels * (size_t) (numFrames > 0 ? numFrames : 0));
        std::vector<float*> at ((size_t) numChannels);
        for (int ch = 0; ch < numChannels; ++ch)
            at[(size_t) ch] = block.data() + (size_t) ch * (size_t) numFrames;
        const int got = read (at.data(), numFrames);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < got; ++i)
                channels[ch][i] = at[(size_t) ch][i];
        return got;
    }

    // After the last read: empty when the whole input arrived intact, else what went wrong.
    virtual std::string endError() const = 0;

    // Which speaker each channel feeds, in libsndfile's names (SF_CHANNEL_MAP_*), where the
    // file says or its format fixes it (more than two channels); empty otherwise.
    const std::vector<int>& speakers() const { return speakerMap; }
    void setSpeakers (std::vector<int> map) { speakerMap = std::move (map); }

private:
    std::vector<int> speakerMap;
};
