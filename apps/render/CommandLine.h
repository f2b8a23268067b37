#pragma once

#include "RenderOptions.h"

#include <string>
#include <vector>

// The command line: what to render, and how the program reports it.
struct CommandLine : RenderOptions
{
    bool measureOnly = false;  // --measure: report each input's loudness, write nothing
    bool json = false;
    bool quiet = false;        // no progress output
    bool help = false;
};

struct ParseResult
{
    CommandLine options;
    std::string error;  // empty when the command line was good
};

// Parses argv (without the program name).
ParseResult parseRenderOptions (const std::vector<std::string>& args);

// The help text, made from the same table the parser reads.
const char* renderUsageText();
