// How long the program takes from its process start to its widget on screen: the program is
// started, its widget waited for (a visible "Peltorine.Widget" window of that process), and the
// program asked to close as "Exit Peltorine" does; so many times, and the median printed with the
// fastest and slowest run.
//
//   peltorine_bench_startup PROGRAM RUNS
//
// The program keeps what it shows between runs, as it does between sign-ins: scripts/bench leaves a
// slideshow or a video in its data folder first.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Search {
    DWORD process;
    const wchar_t* className;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK findWindow(HWND window, LPARAM data) noexcept
{
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    if (process != search.process || !GetClassNameW(window, name, 64) || std::wstring(name) != search.className)
        return TRUE;
    if (search.visibleOnly && !IsWindowVisible(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND windowOf(DWORD process, const wchar_t* className, bool visibleOnly)
{
    Search search{process, className, visibleOnly, nullptr};
    EnumWindows(findWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

double secondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds from the process start to its widget on screen; a negative number when it failed.
double timeStart(const std::wstring& program)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    LARGE_INTEGER start{};
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return -1.0;
    CloseHandle(started.hThread);
    double shown = -1.0;
    while (secondsSince(start) < 30.0) {
        if (windowOf(started.dwProcessId, L"Peltorine.Widget", true)) {
            shown = secondsSince(start) * 1000.0;
            break;
        }
        if (WaitForSingleObject(started.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    // "Exit Peltorine": the control window closes and the program saves what it shows and ends.
    for (int i = 0; i < 200 && WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT; ++i) {
        if (const HWND control = windowOf(started.dwProcessId, L"Peltorine.Control", false)) {
            PostMessageW(control, WM_CLOSE, 0, 0);
            break;
        }
        Sleep(50);
    }
    if (WaitForSingleObject(started.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(started.hProcess, 1);
        WaitForSingleObject(started.hProcess, 5000);
    }
    CloseHandle(started.hProcess);
    return shown;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::printf("usage: peltorine_bench_startup PROGRAM RUNS\n");
        return 2;
    }
    const std::wstring program = argv[1];
    const int runs = std::max(1, _wtoi(argv[2]));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = timeStart(program);
        if (ms < 0.0) {
            std::printf("run %d: the widget did not show\n", i + 1);
            return 1;
        }
        times.push_back(ms);
        // The program's last threads and the desktop settle before the next start.
        Sleep(1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("runs=%d median_ms=%.1f fastest_ms=%.1f slowest_ms=%.1f\n", runs, times[times.size() / 2], times.front(),
                times.back());
    return 0;
}
