#include "MessagePump.h"

#include <juce_events/juce_events.h>

// The platform's one-step message dispatch. The public loop runners need modal loops, which
// the plug-in is built without; JUCE's own plug-in message thread drives the loop this way.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace guitest
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

void pumpMessages (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}
} // namespace guitest
