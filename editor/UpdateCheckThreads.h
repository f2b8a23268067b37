#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace juce
{
class WebInputStream;
}

// Lets the plug-in's shutdown stop a check whose request is still out. The check's thread
// attaches its stream while it waits on the network; cancel() aborts that wait.
class UpdateCheckCancel
{
public:
    // False when the check was cancelled before the stream could be attached: don't connect.
    bool attach (juce::WebInputStream& stream);
    void detach();

    void cancel();

private:
    std::mutex lock;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;
};

// Runs each check on a thread of its own that nobody who starts it waits for (the editor may
// close while its request is out), yet which this module owns. Every thread still running is
// cancelled and joined when JUCE shuts down (the last plug-in instance gone, or the LV2 file
// writer done) and, failing that, when the module is unloaded or the process exits: a thread
// left running would otherwise step into libraries (curl, its TLS stack) while they are being
// finalised, or return into unmapped code.
// False if no thread could be started.
bool runUpdateCheckThread (std::function<void (UpdateCheckCancel&)> check);

// Cancels every check still out and waits for their threads to end. Message thread.
void finishUpdateCheckThreads();

// Checks whose threads have not been joined yet (finished ones are joined at the next start).
int updateCheckThreadsOutstanding();
