// peltorine.com: the console companion of peltorine.exe. An interactive Command Prompt does not
// wait for a GUI program, so a command typed there would lose its exit code, and its output would
// come after the prompt. Both cmd and PowerShell find "peltorine" as this file first (.COM comes
// before .EXE in PATHEXT); it runs peltorine.exe beside it with the same arguments, waits for it,
// and ends with its exit code. peltorine.exe writes to the redirected handles it is given, or to
// this program's console, which it attaches to.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "common/strings.h"
#include "platform/known_folder.h"
#include "platform/paths.h"
#include "platform/process_identity.h"
#include "settings/settings.h"

namespace {

// peltorine.exe in this program's own folder.
std::wstring programBeside()
{
    return joinPath(parentFolderOf(runningProgramPath()), L"peltorine.exe");
}

// The command line after the program's own name, as Windows splits the first argument: quoted up
// to the next quote, or up to the first blank.
std::wstring_view argumentsOf(std::wstring_view commandLine) noexcept
{
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const std::size_t close = commandLine.find(L'"', 1);
        i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
    } else {
        while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t')
            ++i;
    }
    while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t'))
        ++i;
    return commandLine.substr(i);
}

// A redirected handle is handed on; a console is not, so that the program attaches to it and writes
// text the console shows as it is.
HANDLE handOn(DWORD standardHandle) noexcept
{
    const HANDLE handle = GetStdHandle(standardHandle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode))
        return nullptr;
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

// peltorine.exe could not be started: the command went nowhere.
void complain() noexcept
{
    std::wstring localAppData;
    const std::uint32_t language =
        SUCCEEDED(knownFolderPath(FOLDERID_LocalAppData, localAppData)) ? storedLanguage(localAppData) : kEnglish;
    const std::wstring line = std::wstring(pick(kNoAnswer, language)) + L"\n";
    const wchar_t* text = line.c_str();
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        WriteConsoleW(error, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return;
    std::string bytes(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

int wmain()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    try {
        const std::wstring program = programBeside();
        std::wstring commandLine = L"\"" + program + L"\"";
        const std::wstring_view arguments = argumentsOf(GetCommandLineW());
        if (!arguments.empty())
            commandLine += L" " + std::wstring(arguments);

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.hStdInput = handOn(STD_INPUT_HANDLE);
        startup.hStdOutput = handOn(STD_OUTPUT_HANDLE);
        startup.hStdError = handOn(STD_ERROR_HANDLE);
        const bool redirected = startup.hStdInput || startup.hStdOutput || startup.hStdError;
        if (redirected)
            startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, redirected ? TRUE : FALSE, 0,
                            nullptr, nullptr, &startup, &process)) {
            complain();
            return 1;
        }
        CloseHandle(process.hThread);
        // Without a command it starts the program in the tray, which does not end: nothing to wait for.
        if (arguments.empty()) {
            CloseHandle(process.hProcess);
            return 0;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hProcess);
        return static_cast<int>(exitCode);
    } catch (...) {
        return 1;
    }
}
