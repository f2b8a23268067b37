#include "audiofile/TargetFolder.h"

#include "audiofile/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

std::string openTargetFolder (const std::string& path, std::string& dir, std::string& baseName, int& dirFd)
{
    const auto slash = path.find_last_of ('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr (0, slash);
    baseName = slash == std::string::npos ? path : path.substr (slash + 1);
    if (baseName.empty() || baseName == "." || baseName == "..")
        return "it is a folder";

    dirFd = ::open (dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
    {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return "folder " + quoted (dir) + " does not exist";
        return std::strerror (e);
    }
    return {};
}
