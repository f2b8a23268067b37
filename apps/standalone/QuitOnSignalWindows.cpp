#include "QuitOnSignal.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <cwchar>

namespace
{
// The one instance, touched only on the message thread.
QuitOnSignal* current = nullptr;

// Set once the instance is gone (the application has shut down), for a handler waiting on it.
HANDLE quitDone = nullptr;

// The framework's hidden message window is a top-level window like the program's own. A close
// message sent to every window of the program (taskkill, an installer asking programs to close)
// would let Windows' default handling destroy it, and every message posted to the program
// afterwards, the quit itself included, would be lost: the program would stay open with its
// window up. It takes the close message as a request to quit instead.
HWND messageWindow = nullptr;
WNDPROC messageWindowProc = nullptr;

LRESULT CALLBACK guardedMessageWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        if (current != nullptr)
            current->deliver();

        return 0;
    }

    return CallWindowProcW (messageWindowProc, window, message, wParam, lParam);
}

BOOL CALLBACK findMessageWindow (HWND window, LPARAM)
{
    wchar_t title[16] = {};
    GetWindowTextW (window, title, 16);

    if (std::wcscmp (title, L"JUCEWindow") != 0 || IsWindowVisible (window))
        return TRUE;

    messageWindow = window;
    return FALSE;
}

void guardMessageWindow()
{
    EnumThreadWindows (GetCurrentThreadId(), findMessageWindow, 0);

    if (messageWindow != nullptr)
        messageWindowProc = reinterpret_cast<WNDPROC> (
            SetWindowLongPtrW (messageWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (guardedMessageWindowProc)));
}

void releaseMessageWindow()
{
    if (messageWindow != nullptr && messageWindowProc != nullptr && IsWindow (messageWindow))
        SetWindowLongPtrW (messageWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (messageWindowProc));

    messageWindow = nullptr;
    messageWindowProc = nullptr;
}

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
    guardMessageWindow();
}

QuitOnSignal::~QuitOnSignal()
{
    SetConsoleCtrlHandler (onConsoleEvent, FALSE);
    releaseMessageWindow();
    current = nullptr;

    if (quitDone != nullptr)
        SetEvent (quitDone);
}

void QuitOnSignal::deliver()
{
    if (onSignal != nullptr)
        onSignal();
}
