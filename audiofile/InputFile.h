#pragma once

#include <sys/stat.h>

#include <string>

// The input opened for reading: a regular file by name, or standard input for "-".
// Anything else with a name (a folder, a FIFO, a device) is refused before a byte is
// read, so a FIFO without a writer cannot hang the renderer and /dev/zero cannot feed
// it forever.
class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;

    // Returns an empty string on success, else a one-line description of the problem.
    std::string open (const std::string& path);

    int fd() const noexcept { return handle; }
    bool isStandardInput() const noexcept { return standardInput; }
    bool isRegularFile() const noexcept { return S_ISREG (status.st_mode); }
    const struct stat& identity() const noexcept { return status; }

private:
    int handle = -1;
    bool standardInput = false;
    struct stat status {};
};

// Quotes a file name for a message; the bytes are kept as given.
std::string quoted (const std::string& name);
