#pragma once

#include "RenderObserver.h"
#include "RenderOutcome.h"

#include <string>
#include <vector>

// One input read to its end and measured, nothing written.
struct MeasuredInput
{
    std::string name;  // the path, or "standard input"
    InputMeasurement m;
    double sampleRate = 0.0;
    int channels = 0;
    std::string error;  // empty when it was measured
};

// Measures each input, `jobs` at a time: one that fails gets its error and the others go on.
std::vector<MeasuredInput> measureInputs (const std::vector<std::string>& paths, int jobs, const RenderRun& run = {});
