#include "audiofile/TargetFolder.h"

#include "audiofile/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace
{
// The file a name stands for once its symbolic links are followed, as open(2) would for
// writing: a link's target, relative to the link's own folder, and so on; a dangling link
// gives the name of the file to create.
std::string followLinks (const std::string& name, std::string& followed)
{
    followed = name;
    for (int hops = 0;; ++hops)
    {
        struct stat st {};
        if (::lstat (followed.c_str(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return {};
        if (hops == 40)
            return std::strerror (ELOOP);
        std::vector<char> target ((size_t) std::max<off_t> (st.st_size, 255) + 1);
        const auto n = ::readlink (followed.c_str(), target.data(), target.size());
        if (n < 0)
            return std::strerror (errno);
        if ((size_t) n == target.size() || n == 0)
            return "its symbolic link cannot be read";
        const std::string to (target.data(), (size_t) n);
        const auto slash = followed.find_last_of ('/');
        followed = to[0] == '/' || slash == std::string::npos ? to : followed.substr (0, slash + 1) + to;
    }
}
} // namespace

std::string openTargetFolder (const std::string& name, std::string& dir, std::string& baseName, int& dirFd)
{
    // Written through a link: the link stays, and its target is replaced where it lives.
    std::string path;
    if (auto error = followLinks (name, path); ! error.empty())
        return error;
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
