#include "platform/WineRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

namespace
{
bool runningUnderWine()
{
    // Wine's ntdll exports its version; Windows' does not.
    static const bool underWine = []
    {
        const auto ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}
} // namespace

void flushRepaintsUnderWine()
{
    if (! runningUnderWine())
        return;

    // Painting may close a window; count again each time round.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
