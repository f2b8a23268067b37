#pragma once

#include <mutex>

// libsndfile reports why an open failed through one process-wide slot (sf_strerror of
// no file). A batch opens files on several threads, so each open and the reading of its
// reason happen under this lock, or one file could be given another's reason.
inline std::mutex& soundFileOpenLock()
{
    static std::mutex lock;
    return lock;
}
