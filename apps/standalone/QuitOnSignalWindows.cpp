#include "QuitOnSignal.h"

#include <juce_events/juce_events.h>

#include <windows.h>

namespace
{
// The one instance, touched only on the message thread.
QuitOnSignal* current = nullptr;

// Set once the instance is gone (the application has shut down), for a handler waiting on it.
HANDLE quitDone = nullptr;

BOOL WINAPI onConsoleEvent (DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }

    // Once is enough: a second event gets the default handling and ends a stuck program.
    SetConsoleCtrlHandler (onConsoleEvent, FALSE);

    juce::MessageManager::callAsync ([]
    {
        if (current != nullptr)
            current->deliver();
    });

    // After these Windows ends the process as soon as the handler returns.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject (quitDone, 4000);

    return TRUE;
}
} // namespace

QuitOnSignal::QuitOnSignal (std::function<void()> callback) : onSignal (std::move (callback))
{
    current = this;

    if (quitDone == nullptr)
        quitDone = CreateEventW (nullptr, TRUE, FALSE, nullptr);

    SetConsoleCtrlHandler (onConsoleEvent, TRUE);
}

QuitOnSignal::~QuitOnSignal()
{
    SetConsoleCtrlHandler (onConsoleEvent, FALSE);
    current = nullptr;

    if (quitDone != nullptr)
        SetEvent (quitDone);
}

void QuitOnSignal::deliver()
{
    if (onSignal != nullptr)
        onSignal();
}
