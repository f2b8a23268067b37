/*
 * Writes a byte buffer into a PartFile in the target's folder and renames it over the target on
 * commit(). commit() refuses to rename unless write() succeeded first.
 */
#include "audiofile/ReplacingFile.h"

#include "audiofile/InputFile.h"
#include "audiofile/TargetFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ReplacingFile::write (const std::string& target, const char* kind, const void* data, size_t size)
{
    path = target;
    what = kind;
    const auto cannot = [&] (const std::string& why) { return "cannot write " + what + " " + quoted (path) + ": " + why; };

    std::string dir;
    int dirFd = -1;
    if (const auto error = openTargetFolder (path, dir, baseName, dirFd); ! error.empty())
        return cannot (error);
    struct stat existing {};
    // A folder under the target's name is refused before any temporary exists.
    if (::fstatat (dirFd, baseName.c_str(), &existing, 0) == 0 && S_ISDIR (existing.st_mode))
    {
        ::close (dirFd);
        return cannot ("it is a folder");
    }
    const auto error = part.create (dirFd, dir);
    ::close (dirFd);
    if (! error.empty())
        return cannot (error);

    const auto* bytes = static_cast<const char*> (data);
    // A write may store fewer bytes than asked, so the loop resumes at `done`. EINTR retries, and
    // a zero return counts as EIO so the loop cannot spin.
    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (part.fd(), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return cannot (std::strerror (n < 0 ? errno : EIO));
        done += (size_t) n;
    }
    if (auto problem = part.close(); ! problem.empty())
        return cannot (problem);
    written = true;
    return {};
}

std::string ReplacingFile::commit()
{
    if (! written)
        return "cannot write " + what + " " + quoted (path) + ": nothing was written";
    // A mode of -1 keeps the permissions the temporary was created with.
    if (auto error = part.commit (baseName, -1); ! error.empty())
        return "cannot write " + what + " " + quoted (path) + ": renaming the finished file failed: " + error;
    return {};
}
