#pragma once

#include <string>

// Watches the samples a render reads. The processor silences any sample at or above
// +100 dBFS, and any NaN or infinity, as garbage; a file full of them would render as
// near-silence with no word said. Such input is refused instead.
class InputGuard
{
public:
    // False once a block held such a sample; problem() then says what was found.
    bool accept (const float* const* channels, int numChannels, int numFrames);
    bool accept (const double* const* channels, int numChannels, int numFrames);
    const std::string& problem() const { return found; }

private:
    template <typename Sample>
    bool check (const Sample* const* channels, int numChannels, int numFrames);
    std::string found;
};
