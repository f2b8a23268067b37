#pragma once

#include "audiofile/InterruptCleanup.h"

#include <string>
#include <sys/types.h>

// The unfinished version of a file: `.velmor-XXXXXXXX.part` in the target's folder (short
// and fixed in length, so any target name fits), watched by InterruptCleanup, removed when
// dropped, renamed over the target by commit(). Between close() and commit() it holds no
// descriptor, so a run may keep any number finished but not yet committed (an album
// commits its tracks together).
class PartFile
{
public:
    PartFile() = default;
    ~PartFile();
    PartFile (const PartFile&) = delete;
    PartFile& operator= (const PartFile&) = delete;

    // Creates the file in the folder `dirFd`, whose name (absolute, or relative to the
    // current folder) is `folder`. Returns an empty string or the system's reason.
    std::string create (int dirFd, const std::string& folder);

    int fd() const noexcept { return handle; }
    const std::string& pathName() const noexcept { return path; }

    // Flushes the file to disk and closes it; the name stays, still watched.
    std::string close();

    // After close(): a new read-only descriptor of the file, or -1.
    int reopen() const;

    // After close(): gives the file `mode` (-1: as created) and renames it over `baseName`
    // in its folder.
    std::string commit (const std::string& baseName, int mode);

    bool exists() const noexcept { return ! path.empty() && ! committed; }

private:
    void removeNow();

    std::string folder;  // absolute
    std::string path;    // absolute, empty before create()
    int handle = -1;
    bool committed = false;
    InterruptCleanup::Entry* watched = nullptr;
};
