// peltorine.com: the console companion of peltorine.exe. An interactive Command Prompt does not
// wait for a GUI program, so a command typed there would lose its exit code, and its output would
// come after the prompt. Both cmd and PowerShell find "peltorine" as this file first (.COM comes
// before .EXE in PATHEXT); it runs peltorine.exe beside it with the same arguments, waits for it,
// and ends with its exit code. peltorine.exe writes to the redirected handles it is given, or to
// this program's console, which it attaches to.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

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

// Starts peltorine.exe. A command gets the redirected standard handles and nothing else this program
// holds; the program itself (no arguments) gets none: it stays in the tray, and a caller that reads
// our output to its end must not wait for it.
bool startProgram(const std::wstring& program, std::wstring& commandLine, bool command, PROCESS_INFORMATION& process)
{
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    std::vector<HANDLE> handed;
    if (command) {
        startup.StartupInfo.hStdInput = handOn(STD_INPUT_HANDLE);
        startup.StartupInfo.hStdOutput = handOn(STD_OUTPUT_HANDLE);
        startup.StartupInfo.hStdError = handOn(STD_ERROR_HANDLE);
        for (const HANDLE handle :
             {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError}) {
            if (handle && std::find(handed.begin(), handed.end(), handle) == handed.end())
                handed.push_back(handle);
        }
    }
    if (handed.empty())
        return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup.StartupInfo, &process) != FALSE;

    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::uint8_t> attributes(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size))
        return false;
    bool started = UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             handed.data(), handed.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    if (started)
        started =
            CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, nullptr, &startup.StartupInfo, &process) != FALSE;
    DeleteProcThreadAttributeList(startup.lpAttributeList);
    return started;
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

        PROCESS_INFORMATION process{};
        if (!startProgram(program, commandLine, !arguments.empty(), process)) {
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
