#pragma once

#include "RenderPass.h"  // ChainSettings

namespace juce
{
class AudioProcessor;
}

// The plug-in's chain as it is set now (Level, on/off, Turbo, Safe, Monitor), read from its
// parameters: what you hear is what the mastering window renders.
ChainSettings chainOf (juce::AudioProcessor&);
