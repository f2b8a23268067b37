#pragma once

#include <juce_core/juce_core.h>

// Opens the folder that holds `file` in the desktop's file manager: `xdg-open FOLDER` on Linux,
// started without a shell (a folder's name may hold quotes, '$' or spaces), the system's own
// reveal elsewhere. Returns an empty string, or why nothing could be opened.
juce::String showInFolder (const juce::File& file);
