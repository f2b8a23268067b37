/*
 * Opens the program's input, a named regular file or standard input given as "-", keeping the
 * descriptor in handle and its stat in status. open returns an empty string on success, else a
 * message naming the input. Standard input is refused when it is a terminal and otherwise handed
 * to openStandardInputCopy with the spool folder, whose descriptor is used instead. The destructor
 * closes any handle set, including one left open by a failed check.
 */
#include "audiofile/InputFile.h"

#include "audiofile/StandardInputSpool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string quoted (const std::string& name) { return "'" + name + "'"; }

InputFile::~InputFile()
{
    if (handle >= 0)
        ::close (handle);
}

std::string InputFile::open (const std::string& path, const std::string& spoolFolder)
{
    if (path == "-")
    {
        standardInput = true;
        if (::fstat (STDIN_FILENO, &status) != 0)
            return std::string ("cannot read standard input: ") + std::strerror (errno);
        if (::isatty (STDIN_FILENO))
            return "standard input is a terminal; pipe audio into it or give a file name";
        std::string error;
        handle = openStandardInputCopy (spoolFolder, error);
        return error;
    }

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    handle = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0)
    {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return "input file " + quoted (path) + " does not exist";
        if (e == EACCES || e == EPERM)
            return "input file " + quoted (path) + " is not readable (permission denied)";
        return "input file " + quoted (path) + " could not be opened: " + std::strerror (e);
    }

    if (::fstat (handle, &status) != 0)
        return "input file " + quoted (path) + " could not be examined: " + std::strerror (errno);
    if (S_ISDIR (status.st_mode))
        return "input " + quoted (path) + " is a folder, not an audio file";
    // FIFOs, devices and sockets are refused here; a stream must come in through "-".
    if (! S_ISREG (status.st_mode))
        return "input " + quoted (path) + " is not a regular file (to read a stream, pipe it into '-')";

    // The file is known to be regular, so the nonblocking flag is cleared and later reads block as
    // usual.
    const int flags = ::fcntl (handle, F_GETFL);
    if (flags < 0 || ::fcntl (handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return "input file " + quoted (path) + " could not be opened: " + std::strerror (errno);
    return {};
}
