#pragma once

#include <csignal>

// What happens when the user interrupts a render (Ctrl-C, kill, a closed terminal): every
// unfinished file of the run is removed and the program exits with 128 + the signal's
// number, previous outputs left as they were. The handler only unlinks names prepared in
// advance and calls _exit, both safe inside a signal handler.
namespace InterruptCleanup
{
// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE and SIGXFSZ so
// that a closed pipe or a file-size limit comes back from write() as an error to report.
void install();

struct Entry;

// The file at `path` (absolute, so that no descriptor has to stay open for it) is removed
// on interruption until forget() is called. Call with signals held (see Held), together
// with the step that creates the file. Any number of files can be watched at once (an
// album has one unfinished file per track until the last is done); the memory is that of
// the most files watched at one time. Null only when the path is too long to unlink or
// memory ran out: the file is then not watched.
Entry* watch (const char* path);
void forget (Entry*);

// Marks the creation of a file to watch, from before it is made until watch() returned: the
// handler, which may run on another thread meanwhile, first stops new creations and waits
// for those under way, so no file is made after it looked or left between making and
// watching. Create the file only when allowed() (false once an interruption began).
class Creating
{
public:
    Creating();
    ~Creating();
    Creating (const Creating&) = delete;
    Creating& operator= (const Creating&) = delete;
    bool allowed() const noexcept { return permitted; }

private:
    bool permitted;
};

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
