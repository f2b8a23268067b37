#pragma once

#include "audiofile/PartFile.h"

#include <cstddef>
#include <string>

// A small file (a picture) written whole to a temporary beside its target, flushed to disk and
// closed, and put in place only by commit(): a run that fails before then leaves the previous
// file as it was. An uncommitted temporary is removed when the object goes, or on interruption.
class ReplacingFile
{
public:
    // `what` names the file in messages ("plot"). Empty string, or the one-line problem.
    std::string write (const std::string& path, const char* what, const void* data, size_t size);
    std::string commit();

private:
    std::string path, baseName, what;
    PartFile part;
    bool written = false;
};
