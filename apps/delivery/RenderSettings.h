#pragma once

#include "RenderOptions.h"

#include <string>

// The checks every front end gives a render's settings, with the command line's words: a
// value is refused as velmor-render refuses its option, and a whole request as it refuses
// the whole line. The command line's parser and the app's mastering window both use them.

// Sets the option `longName` ("--target-lufs") from `value` as typed; `writtenName` is the
// option as the user wrote it (a short name on the command line), for the message. Returns
// an empty string, or the one-line reason the value is refused. An option that is not a
// render setting (or has no value, as --album) is refused as unknown.
std::string applyRenderSetting (const std::string& longName, const std::string& writtenName, const std::string& value,
                                RenderOptions&);

// Whether `longName` is one applyRenderSetting takes.
bool isRenderSetting (const std::string& longName);

// What a whole request must not combine, once every value is set (and a preset applied);
// empty when it is consistent.
std::string checkRenderCombination (const RenderOptions&);
