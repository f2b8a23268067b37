#pragma once

#include <string>

// A read-write file in `folder` that no name reaches (O_TMPFILE where the file system has
// it, else a name removed at once), so the system removes it when the last descriptor
// closes, whatever ends the program. Returns the descriptor, or -1 with errno set.
int makeUnnamedFile (const std::string& folder);

// The folder for temporary files: $TMPDIR when set, else /tmp.
std::string temporaryFolder();

// Opens the file behind `fd` again, with an offset of its own (a dup would share one, and
// two readers of the same input would move each other's place). -1 with errno on failure.
int reopenForReading (int fd);
