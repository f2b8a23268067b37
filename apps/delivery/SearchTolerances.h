#pragma once

// The search stops when a try is this close to the target (LU); that try's
// render is the file written.
constexpr double loudnessSearchTolerance = 0.05;

// A lossy output's decoded loudness may differ from the target by this much (LU) once the
// renders are spent; an excerpt probe's loudness change moves the aim where it passes it.
constexpr double loudnessAfterCodecTolerance = 0.1;

// A lossy output whose decoded loudness is further than this (LU) from the target aims again
// by the miss (the excerpts foretell the whole file's change only to a tenth of a LU), so it
// lands as close as a WAV.
constexpr double loudnessAfterCodecAim = 0.03;
