#pragma once

// The search stops when a try is this close to the target (LU); that try's
// render is the file written.
constexpr double loudnessSearchTolerance = 0.05;

// A lossy output's decoded loudness may differ from the render's by this much (LU) before
// the render aims again.
constexpr double loudnessAfterCodecTolerance = 0.1;
