#pragma once
// The test thread's own message loop, for tests whose program answers through posted messages.
#include <windows.h>

#include <functional>

// Handles every message that is waiting now.
inline void handlePostedMessages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Handles messages as they come until done holds. It waits for messages, not for time; the limit
// only keeps a broken build from hanging the run.
inline bool handleMessagesUntil(const std::function<bool()>& done)
{
    const ULONGLONG end = GetTickCount64() + 30000;
    handlePostedMessages();
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        handlePostedMessages();
    }
    return true;
}
