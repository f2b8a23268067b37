#pragma once

#include <string>

// Splits the path of a file to be written into its folder and its name in that folder, and
// opens the folder (read-only, close-on-exec) for the unfinished file and the rename.
// Returns an empty string, or why the file cannot be written there: the name is a folder
// ("", ".", ".."), the folder does not exist, or the system's reason. On success the caller
// owns `dirFd` and closes it.
std::string openTargetFolder (const std::string& path, std::string& dir, std::string& baseName, int& dirFd);
