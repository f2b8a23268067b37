/*
 * Manages a uniquely named temporary beside a target. create() opens it exclusively and registers
 * it with InterruptCleanup, close() flushes it and releases the descriptor, and commit() sets its
 * mode and renames it over the target. Until a commit succeeds, destruction closes any descriptor
 * and unlinks the file.
 */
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
    // An absolute name is kept as it is, while "" and "." become the working directory and any
    // other name is appended to it. An empty result reports getcwd's failure.
    if (! folder.empty() && folder[0] == '/')
        return folder;
    char here[PATH_MAX];
    if (::getcwd (here, sizeof (here)) == nullptr)
        return {};
    return std::string (here) + (folder.empty() || folder == "." ? std::string() : "/" + folder);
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
    // exists() is false once committed, so a renamed file is never unlinked; clearing path makes a
    // second call do nothing.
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
    // O_EXCL never opens an existing file. A clash (EEXIST) draws a new random name, up to 100
    // times, while any other error stops at once with its errno.
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt)
    {
        std::snprintf (name, sizeof (name), ".velmor-%08x.part", (unsigned) random());
        // Read and write: a finished Ogg file's pages are read back to settle their serial number.
        handle = ::openat (dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0)
        return std::strerror (errno);
    // The path is set only after a successful open, so a failed create leaves exists() false.
    path = folder + "/" + name;
    watched = InterruptCleanup::watch (path.c_str());
    return {};
}

std::string PartFile::close()
{
    // fsync comes first so the data is on disk before commit() can rename it over the target.
    if (::fsync (handle) != 0)
        return std::strerror (errno);
    const int descriptor = handle;
    // Cleared before close, so even a failed close is never followed by a second close of the same
    // number.
    handle = -1;
    if (::close (descriptor) != 0)
        return std::strerror (errno);
    return {};
}

int PartFile::reopen() const
{
    // Returns -1 before create(), after commit(), or while the write descriptor is open.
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
            // Set only after the rename, so a failed chmod or rename leaves the temporary for
            // removeNow() to delete.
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
