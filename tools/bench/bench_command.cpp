// How long a command takes beyond starting the program: `peltorine.exe status` answered by the
// running copy, against `peltorine.exe` alone, which finds the copy running and ends at once (the
// same image, its libraries loaded, nothing done), and against a program that does nothing; each
// started and waited for 20 times. Then `status` while the copy checks 2,000 pictures that a `set`
// gave it, and once their slideshow runs. Run while a copy of Peltorine runs (scripts/bench does).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring ownPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

constexpr int kPictures = 2000;

// A 1x1 grey PNG.
constexpr unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00,
    0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xCD, 0x72,
    0xB6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

double timeRun(const std::wstring& commandLine);

// 2,000 pictures in folders of 250 under folder (Wine looks through a whole folder before it makes a
// file); their names relative to it, so that all of them fit one command line.
bool makePictures(const std::wstring& folder, std::wstring& names)
{
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    for (int i = 0; i < kPictures; ++i) {
        const std::wstring part = std::to_wstring(i / 250);
        CreateDirectoryW((folder + L"\\" + part).c_str(), nullptr);
        const std::wstring name = part + L"\\" + std::to_wstring(i) + L".png";
        const HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                        nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        const bool whole = WriteFile(file, kTinyPng, sizeof(kTinyPng), &written, nullptr) && written == sizeof(kTinyPng);
        CloseHandle(file);
        if (!whole)
            return false;
        names += L" " + name;
    }
    return true;
}

// Status commands while a `set` of 2,000 pictures runs (its check under way), then with their
// slideshow running. Returns false when a command did not start.
bool measureLargeSlideshow(const std::wstring& program, std::vector<double>& whileChecked,
                           std::vector<double>& ofSlideshow, int runs)
{
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring folder = std::wstring(temporary) + L"peltorine-bench-pictures";
    std::wstring names;
    if (!makePictures(folder, names))
        return false;
    std::wstring line = L"\"" + program + L"\" set" + names;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION set{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &set))
        return false;
    CloseHandle(set.hThread);
    // Only the commands that began and ended while the set still waited for its check.
    while (WaitForSingleObject(set.hProcess, 0) == WAIT_TIMEOUT) {
        const double time = timeRun(L"\"" + program + L"\" status");
        if (time < 0)
            break;
        if (WaitForSingleObject(set.hProcess, 0) == WAIT_TIMEOUT)
            whileChecked.push_back(time);
    }
    WaitForSingleObject(set.hProcess, INFINITE);
    DWORD setExit = 1;
    GetExitCodeProcess(set.hProcess, &setExit);
    CloseHandle(set.hProcess);
    if (setExit != 0) {
        std::fwprintf(stderr, L"the set of %d pictures was refused (exit code %lu)\n", kPictures, setExit);
        return false;
    }
    for (int i = 0; i < runs; ++i)
        ofSlideshow.push_back(timeRun(L"\"" + program + L"\" status"));
    return std::find_if(ofSlideshow.begin(), ofSlideshow.end(), [](double time) { return time < 0; }) ==
           ofSlideshow.end();
}

// Milliseconds from CreateProcessW to the end of the process; negative when it did not start.
double timeRun(const std::wstring& commandLine)
{
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(nul);
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    QueryPerformanceCounter(&end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nul);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--nothing")
        return 0;
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: peltorine_bench_command PELTORINE_EXE\n");
        return 2;
    }
    constexpr int kRuns = 20;
    std::vector<double> command, second, nothing;
    for (int i = 0; i < kRuns; ++i) {
        nothing.push_back(timeRun(L"\"" + ownPath() + L"\" --nothing"));
        second.push_back(timeRun(L"\"" + std::wstring(argv[1]) + L"\""));
        command.push_back(timeRun(L"\"" + std::wstring(argv[1]) + L"\" status"));
    }
    for (const auto* runs : {&command, &second, &nothing}) {
        if (*std::min_element(runs->begin(), runs->end()) < 0)
            return 1;
    }
    std::wprintf(L"  a program that does nothing   %7.1f ms (median of %d)\n", median(nothing), kRuns);
    std::wprintf(L"  peltorine.exe, a second copy  %7.1f ms (median of %d)\n", median(second), kRuns);
    std::wprintf(L"  peltorine.exe status          %7.1f ms (median of %d)\n", median(command), kRuns);
    std::wprintf(L"  the command's own time        %7.1f ms (beyond the second copy; goal under 100 ms)\n",
                 median(command) - median(second));

    std::vector<double> whileChecked, ofSlideshow;
    if (!measureLargeSlideshow(argv[1], whileChecked, ofSlideshow, kRuns))
        return 1;
    if (whileChecked.empty()) {
        std::wprintf(L"  status while %d pictures are checked: the check ended before a status did\n", kPictures);
    } else {
        std::wprintf(L"  status while %d pictures are checked   %7.1f ms (median of %zu), own time %7.1f ms\n", kPictures,
                     median(whileChecked), whileChecked.size(), median(whileChecked) - median(second));
    }
    std::wprintf(L"  status of a %d-picture slideshow       %7.1f ms (median of %d), own time %7.1f ms\n", kPictures,
                 median(ofSlideshow), kRuns, median(ofSlideshow) - median(second));
    return 0;
}
