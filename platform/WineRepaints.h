#pragma once

// JUCE 7.0.5 on Windows hands a window's repaints to the system on the display's vertical
// blank, which it waits for through DXGI. Wine 8 does not implement that wait, so under Wine
// every window would keep its first picture. Called on each editor tick (message thread): under
// Wine it hands the pending repaints of every window over itself; elsewhere it does nothing.
#if defined (_WIN32)
void flushRepaintsUnderWine();
#else
inline void flushRepaintsUnderWine() {}
#endif
