#pragma once

#include <sys/stat.h>

#include <string>

// The input opened for reading: a regular file by name, or standard input for "-", which is
// read through a copy of it in a temporary file (StandardInputSpool), so every input is a
// regular file to the readers and checks. Anything else with a name (a folder, a FIFO, a
// device) is refused before a byte is read, so a FIFO without a writer cannot hang the
// renderer and /dev/zero cannot feed it forever.
class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;

    // Returns an empty string on success, else a one-line description of the problem.
    // `spoolFolder`: where standard input's copy may go when the temporary folder cannot
    // take it (the output's folder); empty for none.
    std::string open (const std::string& path, const std::string& spoolFolder = {});

    // A regular file: the named one, or standard input's copy.
    int fd() const noexcept { return handle; }
    bool isRegularFile() const noexcept { return handle >= 0; }
    bool isStandardInput() const noexcept { return standardInput; }
    // What was named (for standard input, what it is connected to), so an output can be
    // refused when it is the input.
    const struct stat& identity() const noexcept { return status; }

private:
    int handle = -1;
    bool standardInput = false;
    struct stat status {};
};

// Quotes a file name for a message; the bytes are kept as given.
std::string quoted (const std::string& name);
