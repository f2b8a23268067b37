#pragma once

#include "RenderOptions.h"

#include <string>
#include <vector>

// Every name one input of a run writes.
struct PlannedNames
{
    std::string input;   // as given; empty for the demo
    std::string output;  // as given or derived, for messages; "-" for standard output
    std::string plot;    // empty without --plot
    // The same names resolved once (resolvedName): what the run checks and writes.
    std::string outputFile, plotFile;
};

// Decides every name a run will write, before anything is read or written, and checks them
// as a set: no output or picture may be an input (or another input's output), no two may be
// the same file, and no input may be listed twice. Files that exist are compared by device
// and inode, so links and other spellings count; names that do not exist yet by their
// resolved path. Returns an empty string, or the one-line reason the run is refused.
std::string planRunNames (const RenderOptions&, std::vector<PlannedNames>&);

// A name to be written, from the root, its folders resolved as the system follows them (links
// and "..", folder by folder; past a folder that does not exist yet, as written). The last
// name stays as written. Planning and writing both use this one resolution.
std::string resolvedName (const std::string& path);
