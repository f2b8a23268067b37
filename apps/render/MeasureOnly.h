#pragma once

#include "CommandLine.h"

// --measure: each input's loudness report (integrated loudness, loudness range, sample and
// true peak, largest short-term and momentary loudness), as text or JSON (an array for
// several inputs), on `jobs` threads; nothing is written. A file that fails gets its error
// and the others go on. Returns the exit status: 0 when every file was measured, else 1.
int runMeasure (const CommandLine&);
