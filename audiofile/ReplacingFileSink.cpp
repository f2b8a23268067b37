#include "audiofile/ReplacingFileSink.h"

#include "audiofile/InputFile.h"
#include "audiofile/InterruptCleanup.h"
#include "audiofile/OggSerial.h"
#include "audiofile/TargetFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::string writeFailed (const std::string& why) { return "writing the output failed: " + why; }

// A render replacing a file keeps its owner and group where the system lets us (root may
// give any; a user may keep a group they belong to) and its permissions, but never the
// set-user-ID, set-group-ID or sticky bits: a sound file is not a program, and a render
// that is a set-user-ID file of someone else's would be a gift to an attacker. The owner
// is set before the mode, since a change of owner clears those bits anyway. While it is
// written the file is readable and writable by its owner beyond what the old one allowed,
// so the finished file can be read back; its own mode comes at the rename.
std::string keepOwnership (int fd, const struct stat& previous)
{
    struct stat now {};
    if (::fstat (fd, &now) != 0)
        return std::strerror (errno);
    if (now.st_uid != previous.st_uid || now.st_gid != previous.st_gid)
    {
        // Owner and group together where allowed, else the group alone; neither is an error.
        if (::fchown (fd, previous.st_uid, previous.st_gid) != 0)
            (void) ::fchown (fd, (uid_t) -1, previous.st_gid);
    }
    if (::fchmod (fd, (previous.st_mode & 0777) | S_IRUSR | S_IWUSR) != 0)
        return std::strerror (errno);
    return {};
}
} // namespace

ReplacingFileSink::~ReplacingFileSink() = default;

std::string ReplacingFileSink::open (const std::string& target, const OutputFormat& format, double sampleRate,
                                     int numChannels, const struct stat* input, std::shared_ptr<const CarriedTags> carried)
{
    tags = std::move (carried);
    formatName = format.name;
    path = target;
    const auto cannot = [&] (const std::string& why) { return "cannot write output " + quoted (path) + ": " + why; };

    std::string dir;
    int dirFd = -1;
    if (const auto error = openTargetFolder (path, dir, baseName, dirFd); ! error.empty())
        return cannot (error);

    struct stat existing {};
    bool replacing = false;
    if (::fstatat (dirFd, baseName.c_str(), &existing, 0) == 0)
    {
        const auto refuse = [&] (const std::string& why) { ::close (dirFd); return why; };
        if (S_ISDIR (existing.st_mode))
            return refuse (cannot ("it is a folder"));
        if (input != nullptr && existing.st_dev == input->st_dev && existing.st_ino == input->st_ino)
            return refuse ("output " + quoted (path) + " is the input file; choose another name");
        if (! S_ISREG (existing.st_mode))
            return refuse (cannot ("it is not a regular file"));
        replacing = true;
    }
    else if (errno != ENOENT)
    {
        const int e = errno;
        ::close (dirFd);
        return cannot (std::strerror (e));
    }

    {
        const auto error = part.create (dirFd, dir);
        ::close (dirFd);
        if (! error.empty())
            return cannot (error);
    }

    if (replacing)
    {
        if (auto error = keepOwnership (part.fd(), existing); ! error.empty())
            return cannot (error);
        finalMode = (int) (existing.st_mode & 0777);
    }

    if (auto error = writer.open (part.fd(), format.code, sampleRate, numChannels); ! error.empty())
        return cannot (error);
    if (format.lossy)
        if (auto error = writer.setLossyEncoder (format); ! error.empty())
            return cannot (error);
    if (tags != nullptr && ! format.lossy && format.name == "wav")
    {
        if (tags->broadcast)
            broadcast = std::make_unique<BroadcastChunk> (*tags->broadcast);
        if (auto error = writer.setChunks (broadcast.get(), tags->cues.get()); ! error.empty())
            return cannot (error);
    }
    return {};
}

bool ReplacingFileSink::write (const float* const* channels, int numFrames)
{
    return writer.write (channels, numFrames);
}

std::string ReplacingFileSink::failure() const
{
    const auto problem = writer.problem();
    return problem.empty() ? std::string() : writeFailed (problem);
}

void ReplacingFileSink::setOutputLoudness (double integratedLufs, double rangeLu, double truePeakDbtp,
                                           double maxMomentaryLufs, double maxShortTermLufs)
{
    if (broadcast == nullptr)
        return;
    setBroadcastLoudness (*broadcast, integratedLufs, rangeLu, truePeakDbtp, maxMomentaryLufs, maxShortTermLufs);
    if (auto error = writer.updateBroadcast (*broadcast); ! error.empty())
        chunkError = error;
}

std::string ReplacingFileSink::finish()
{
    if (! chunkError.empty())
        return writeFailed (chunkError);
    if (auto problem = writer.close(); ! problem.empty())
        return writeFailed (problem);
    // Tags go into the temporary: the output is never a file with half its tags.
    if (tags != nullptr)
        if (auto problem = writeCarriedTags (part.pathName(), formatName, *tags); ! problem.empty())
            return writeFailed (problem);
    // Last, once the tags' pages are in: the same render gives the same bytes.
    if (formatName == "ogg" || formatName == "opus")
        if (auto problem = serialFromContent (part.fd()); ! problem.empty())
            return writeFailed (problem);
    if (auto problem = part.close(); ! problem.empty())
        return writeFailed (problem);
    return {};
}

std::string ReplacingFileSink::commit()
{
    if (auto error = part.commit (baseName, finalMode); ! error.empty())
        return "cannot write output " + quoted (path) + ": renaming the finished file failed: " + error;
    return {};
}

int ReplacingFileSink::reopenFinished() const
{
    return part.reopen();
}
