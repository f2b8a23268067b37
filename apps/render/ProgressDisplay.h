#pragma once

#include <cstdint>
#include <cstdio>

// Progress on stderr: a redrawn bar when stderr is a terminal, otherwise one
// plain line per tenth of the work so logs stay readable.
class ProgressDisplay
{
public:
    ProgressDisplay (int64_t totalSamples, double sampleRate, bool enabled, const char* label = "rendering");

    void update (int64_t samplesDone);
    void finish();

private:
    int64_t total;
    double rate;
    bool enabled;
    bool terminal;
    const char* label;
    int lastShown = -1;  // percent on a terminal, tenths otherwise
};
