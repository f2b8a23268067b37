#pragma once

#include <csignal>

// What happens when the user interrupts a render (Ctrl-C, kill, a closed terminal): the
// unfinished output file is removed and the program exits with 128 + the signal's number,
// the previous output left as it was. The handler only unlinks a name prepared in advance
// and calls _exit, both safe inside a signal handler.
namespace InterruptCleanup
{
// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE and SIGXFSZ so
// that a closed pipe or a file-size limit comes back from write() as an error to report.
void install();

// The file `name` (short, no slash) in the folder `dirFd` is removed on interruption.
// Call with signals held (see Held), together with the step that creates the file.
// Several files can be watched at once (a batch writes several); watch() returns the
// slot to hand to forget(), or -1 when all slots are taken (the file is then not watched).
int watch (int dirFd, const char* name);
void forget (int slot);

// Holds the interrupting signals for its lifetime, so creating, renaming or removing the
// unfinished file and recording that happen as one step.
class Held
{
public:
    Held();
    ~Held();
    Held (const Held&) = delete;
    Held& operator= (const Held&) = delete;

private:
    sigset_t previous;
};
}
