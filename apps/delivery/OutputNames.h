#pragma once

#include "RenderOptions.h"

#include <string>

// Output name used when -o is not given: "<input stem>-velmor.wav" (the options' suffix) beside the
// input (in -O's folder when given), or "velmor-demo.wav" for the demo; --format's
// extension in place of .wav.
std::string defaultOutputPath (const RenderOptions&);

// The picture's name for an input: --plot's name, in -O's folder when --plot names no folder;
// in a batch, "<input stem>-<--plot name>" there.
std::string plotPathFor (const RenderOptions&, const std::string& inputPath, bool several);

// The path from the root, for reports and for telling files apart; the bytes of the name
// stay as given. A relative path stays relative when the current folder cannot be read.
std::string absolutePath (const std::string& path);
