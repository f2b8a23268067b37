/*
 * Makes temporary files that vanish with their last descriptor, picks the folder for them, and
 * reopens a descriptor with its own read offset.
 */
#include "audiofile/UnnamedFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int makeUnnamedFile (const std::string& folder)
{
#ifdef O_TMPFILE
    const int fd = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string path = folder + "/.velmor-temporary-XXXXXX";
    // The named fallback removes its name right after creating it, so from then on only the
    // descriptor reaches the file.
    const int named = ::mkostemp (path.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink (path.c_str());
    return named;
}

std::string temporaryFolder()
{
    const char* dir = std::getenv ("TMPDIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

int reopenForReading (int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string (fd);
    return ::open (self.c_str(), O_RDONLY | O_CLOEXEC);
}
