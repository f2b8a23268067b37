#pragma once

#include <string>

// Splits the path of a file to be written into its folder and its name in that folder, and
// opens the folder (read-only, close-on-exec) for the unfinished file and the rename.
// Returns an empty string, or why the file cannot be written there: the name is a folder
// ("", ".", ".."), the folder does not exist, or the system's reason. On success the caller
// owns `dirFd` and closes it. A name that is a symbolic link stands for the link's target
// (followed as far as it goes, and created if missing), so the link stays a link.
std::string openTargetFolder (const std::string& path, std::string& dir, std::string& baseName, int& dirFd);
