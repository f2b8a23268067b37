#pragma once

#include "RenderOptions.h"

#include <string>

// Output name used when -o is not given: "<input stem>-velmor.wav" beside the
// input (in -O's folder when given), or "velmor-demo.wav" for the demo.
std::string defaultOutputPath (const RenderOptions&);

// The picture's name for one input of a batch: "<folder of --plot>/<input stem>-<--plot name>".
std::string batchPlotPath (const RenderOptions&, const std::string& inputPath);
