#include "audiofile/ReplacingFile.h"

#include "audiofile/InputFile.h"
#include "audiofile/InterruptCleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::~ReplacingFile()
{
    removeTemporary();
    if (dirFd >= 0)
        ::close (dirFd);
}

void ReplacingFile::removeTemporary()
{
    if (tempName[0] == '\0')
        return;
    InterruptCleanup::Held held;
    ::unlinkat (dirFd, tempName, 0);
    InterruptCleanup::forget (watchSlot);
    watchSlot = -1;
    tempName[0] = '\0';
}

std::string ReplacingFile::write (const std::string& target, const char* kind, const void* data, size_t size)
{
    path = target;
    what = kind;
    const auto cannot = [&] (const std::string& why) { return "cannot write " + what + " " + quoted (path) + ": " + why; };

    const auto slash = path.find_last_of ('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr (0, slash);
    baseName = slash == std::string::npos ? path : path.substr (slash + 1);
    if (baseName.empty() || baseName == "." || baseName == "..")
        return cannot ("it is a folder");

    dirFd = ::open (dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
    {
        const int e = errno;
        return cannot (e == ENOENT || e == ENOTDIR ? "folder " + quoted (dir) + " does not exist" : std::strerror (e));
    }
    struct stat existing {};
    if (::fstatat (dirFd, baseName.c_str(), &existing, 0) == 0 && S_ISDIR (existing.st_mode))
        return cannot ("it is a folder");

    int fd = -1;
    {
        InterruptCleanup::Held held;
        std::random_device random;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            std::snprintf (tempName, sizeof (tempName), ".velmor-%08x.part", (unsigned) random());
            fd = ::openat (dirFd, tempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
        {
            const int e = errno;
            tempName[0] = '\0';
            return cannot (std::strerror (e));
        }
        watchSlot = InterruptCleanup::watch (dirFd, tempName);
    }

    const auto* bytes = static_cast<const char*> (data);
    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int e = n < 0 ? errno : EIO;
            ::close (fd);
            removeTemporary();
            return cannot (std::strerror (e));
        }
        done += (size_t) n;
    }
    int problem = ::fsync (fd) != 0 ? errno : 0;
    if (::close (fd) != 0 && problem == 0)
        problem = errno;
    if (problem != 0)
    {
        removeTemporary();
        return cannot (std::strerror (problem));
    }
    return {};
}

std::string ReplacingFile::commit()
{
    if (tempName[0] == '\0')
        return "cannot write " + what + " " + quoted (path) + ": nothing was written";
    {
        InterruptCleanup::Held held;
        if (::renameat (dirFd, tempName, dirFd, baseName.c_str()) != 0)
            return "cannot write " + what + " " + quoted (path) + ": renaming the finished file failed: " + std::strerror (errno);
        InterruptCleanup::forget (watchSlot);
        watchSlot = -1;
        tempName[0] = '\0';
    }
    ::fsync (dirFd);  // best effort, as for the output
    return {};
}
