#include "audiofile/PartFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string absoluteFolder (const std::string& folder)
{
    if (! folder.empty() && folder[0] == '/')
        return folder;
    char here[PATH_MAX];
    if (::getcwd (here, sizeof (here)) == nullptr)
        return {};
    return std::string (here) + (folder.empty() || folder == "." ? std::string() : "/" + folder);
}

bool writeAll (int fd, const void* data, size_t bytes)
{
    const char* p = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const ssize_t n = ::write (fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= (size_t) n;
    }
    return true;
}
} // namespace

PartFile::~PartFile() { removeNow(); }

void PartFile::removeNow()
{
    if (handle >= 0)
    {
        ::close (handle);
        handle = -1;
    }
    if (exists())
    {
        InterruptCleanup::Held held;
        ::unlink (path.c_str());
        InterruptCleanup::forget (watched);
        watched = nullptr;
        path.clear();
    }
}

std::string PartFile::create (int dirFd, const std::string& folderName)
{
    folder = absoluteFolder (folderName);
    if (folder.empty())
        return std::string ("the current folder cannot be named: ") + std::strerror (errno);

    InterruptCleanup::Held held;
    InterruptCleanup::Creating creating;
    if (! creating.allowed())
        return "interrupted";
    std::random_device random;
    char name[32] {};
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt)
    {
        std::snprintf (name, sizeof (name), ".velmor-%08x.part", (unsigned) random());
        handle = ::openat (dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0)
        return std::strerror (errno);
    path = folder + "/" + name;
    watched = InterruptCleanup::watch (path.c_str());
    return {};
}

std::string PartFile::close()
{
    if (::fsync (handle) != 0)
        return std::strerror (errno);
    const int descriptor = handle;
    handle = -1;
    if (::close (descriptor) != 0)
        return std::strerror (errno);
    return {};
}

int PartFile::reopen() const
{
    if (! exists() || handle >= 0)
        return -1;
    return ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
}

std::string PartFile::commit (const std::string& baseName, int mode)
{
    const int dirFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::strerror (errno);
    const auto slash = path.find_last_of ('/');
    const std::string name = path.substr (slash + 1);
    std::string error;
    {
        InterruptCleanup::Held held;
        // The mode comes last: a previous output of mode 0200 or 0000 is still replaced
        // (the unfinished file stayed readable for the checks before this).
        if (mode >= 0 && ::fchmodat (dirFd, name.c_str(), (mode_t) mode, 0) != 0)
            error = std::strerror (errno);
        else if (::renameat (dirFd, name.c_str(), dirFd, baseName.c_str()) != 0)
            error = std::strerror (errno);
        else
        {
            committed = true;
            InterruptCleanup::forget (watched);
            watched = nullptr;
        }
    }
    // The rename is done; making it durable is best effort (not every file system can).
    if (committed)
        ::fsync (dirFd);
    ::close (dirFd);
    return error;
}

std::string replaceFileWith (const std::string& target, const void* data, size_t size)
{
    const auto slash = target.find_last_of ('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr (0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr (slash + 1);
    const auto cannot = [&] (const std::string& why) { return "cannot write '" + target + "': " + why; };

    const int dirFd = ::open (dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return cannot (std::strerror (errno));
    struct stat existing {};
    const bool replacing = ::fstatat (dirFd, base.c_str(), &existing, 0) == 0;
    PartFile part;
    auto error = part.create (dirFd, dir);
    ::close (dirFd);
    if (! error.empty())
        return cannot (error);
    if (! writeAll (part.fd(), data, size))
        return cannot (std::strerror (errno));
    if (auto e = part.close(); ! e.empty())
        return cannot (e);
    const int mode = replacing ? (int) (existing.st_mode & 0777) : -1;
    if (auto e = part.commit (base, mode); ! e.empty())
        return cannot ("renaming the finished file failed: " + e);
    return {};
}
