#include "ShowInFolder.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cstring>
 #include <spawn.h>
 #include <sys/wait.h>

 #include <thread>

extern char** environ;
#endif

juce::String showInFolder (const juce::File& file)
{
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    if (! folder.isDirectory())
        return "the folder " + folder.getFullPathName() + " is gone";

   #if JUCE_LINUX || JUCE_BSD
    // JUCE's reveal goes through `sh -c` with the path in double quotes, which a name with '"',
    // '$' or '`' breaks; xdg-open is started here with the path as its own argument.
    const auto path = folder.getFullPathName().toStdString();
    char program[] = "xdg-open";
    char* argv[] = { program, const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;
    if (const int error = posix_spawnp (&pid, program, nullptr, nullptr, argv, environ); error != 0)
        return "xdg-open could not be started (" + juce::String (std::strerror (error)) + "): is xdg-utils installed?";
    // xdg-open hands the folder to the file manager and ends; its exit is collected so that
    // no zombie is left, away from the message thread.
    std::thread ([pid] { int status = 0; waitpid (pid, &status, 0); }).detach();
    return {};
   #else
    file.revealToUser();
    return {};
   #endif
}
