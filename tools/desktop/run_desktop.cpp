/*
 * Runs the development desktop's message loop on the calling thread, one at a time per session
 * through a named mutex, and can also start it on a background thread of the current process when
 * an environment variable asks for it. runDesktop creates the DevDesktop, pumps messages until
 * WM_QUIT, lets the desktop's windows be destroyed as it leaves its scope, and only then releases
 * the mutex. startInProcessDesktopIfAsked passes its arguments to desktopThread in a heap block
 * and waits a short while for a "Progman" window to appear.
 */
#include "tools/desktop/run_desktop.h"

#include <objbase.h>

#include <atomic>
#include <cwchar>

#include "platform/unique_handle.h"

int runDesktop(HINSTANCE instance, DesktopLayout layout, bool prepareWorker) noexcept
{
    const HANDLE single = CreateMutexW(nullptr, FALSE, L"Local\\PeltorineDevDesktop.Desktop");
    // The mutex already existed, so another desktop holds it: close this handle and return 3. A
    // null handle from a failed creation does not stop the run.
    if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
        sayLine(L"a development desktop already runs in this prefix");
        CloseHandle(single);
        return 3;
    }
    int exitCode = 1;
    {
        DevDesktop desktop(layout);
        if (const HRESULT hr = desktop.create(instance); FAILED(hr)) {
            sayLine(L"cannot create the desktop (0x%08lX)", static_cast<unsigned long>(hr));
        } else {
            // Inside the program the worker is made at once, so that it is mapped and settled
            // behind "Progman" before the first video looks for it.
            if (prepareWorker)
                PostMessageW(FindWindowW(L"Progman", nullptr), 0x052C, 0x0D, 1);
            MSG message{};
            // GetMessageW returns 0 on WM_QUIT, which the desktop's WM_CLOSE handlers post, and -1
            // on error; either ends the loop.
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            exitCode = 0;
        }
    }
    if (single)
        CloseHandle(single);
    return exitCode;
}

namespace {

struct DesktopThreadStart {
    HINSTANCE instance;
    DesktopLayout layout;
};

DWORD WINAPI desktopThread(void* parameter) noexcept
{
    // Copied before the delete: from here on this thread owns the block that the starter
    // allocated.
    const DesktopThreadStart start = *static_cast<DesktopThreadStart*>(parameter);
    delete static_cast<DesktopThreadStart*>(parameter);
    const ComScope com;
    return static_cast<DWORD>(runDesktop(start.instance, start.layout, true));
}

} // namespace

void startInProcessDesktopIfAsked(HINSTANCE instance) noexcept
{
    static std::atomic<bool> started{false};
    wchar_t value[16] = {};
    // A result of 16 or more means the value does not fit the buffer, since the call then returns
    // the size it needs; such a value is ignored, as is an unset variable.
    const DWORD length = GetEnvironmentVariableW(L"PELTORINE_DEVDESKTOP_IN_PROCESS", value, 16);
    if (length == 0 || length >= 16)
        return;
    DesktopLayout layout = DesktopLayout::Windows10;
    if (std::wcscmp(value, L"win11") == 0)
        layout = DesktopLayout::Windows11;
    else if (std::wcscmp(value, L"win10") != 0)
        return;
    // Only the first call with an accepted value goes on, and later calls return even when that
    // first thread could not be started.
    if (started.exchange(true))
        return;
    auto* start = new (std::nothrow) DesktopThreadStart{instance, layout};
    if (!start)
        return;
    const HANDLE thread = CreateThread(nullptr, 0, desktopThread, start, 0, nullptr);
    if (!thread) {
        // No thread took the block, so it is freed here.
        delete start;
        return;
    }
    // Closing the handle leaves the thread running on its own; the wait below lasts at most about
    // 200 × 10 ms, two seconds.
    CloseHandle(thread);
    // The desktop's windows exist before the caller goes on to look for them.
    for (int i = 0; i < 200 && !FindWindowW(L"Progman", nullptr); ++i)
        Sleep(10);
}
