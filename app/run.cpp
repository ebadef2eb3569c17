/*
 * Parses the command line, then either starts the tray program, prints help, or hands the request
 * to a running copy through forwardCommand. Starting the tray program first lets go of the
 * standard handles. It then takes a named mutex so that a second copy exits at once, and opens
 * OLE. Next it builds the Application in the order COM objects, settings, windows, each step
 * running only if the one before succeeded. A start failure shows a message box in the settings'
 * language; otherwise the message loop runs until WM_QUIT, and shutdown is called in both cases.
 */
#include "app/application.h"
#include "app/command_client.h"
#include "platform/unique_handle.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

void showStartFailure(std::uint32_t language, HRESULT hr) noexcept
{
    MessageBoxW(nullptr, startFailureMessage(language, hr).c_str(), kProductName, MB_ICONERROR);
}

int runMessageLoop() noexcept
{
    MSG message{};
    for (;;) {
        const BOOL result = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 only for WM_QUIT, whose wParam carries the code given to
        // PostQuitMessage.
        if (result == 0)
            return static_cast<int>(static_cast<std::uint32_t>(message.wParam));
        // -1 means the call itself failed rather than a message arriving; it ends the loop with
        // exit code 1.
        if (result == -1)
            return 1;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The arguments after the program's name.
std::vector<std::wstring> commandLineArguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    // If CommandLineToArgvW fails, the list stays empty and parsing sees no arguments at all.
    const UniqueArgumentList list(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!list)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(list.get()[i]);
    return arguments;
}

int runProgram(HINSTANCE instance) noexcept;

// The tray program writes nothing: the standard handles a caller gave it go, so that a caller
// reading them to their end does not wait for as long as Peltorine runs.
void releaseStandardHandles() noexcept
{
    HANDLE released[3] = {};
    const DWORD kinds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    // A handle shared by two kinds is closed once: with output and error on one pipe, output
    // closes and records it, and error then finds it in released and skips it.
    for (int i = 0; i < 3; ++i) {
        const HANDLE handle = GetStdHandle(kinds[i]);
        SetStdHandle(kinds[i], nullptr);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
            std::find(std::begin(released), std::end(released), handle) != std::end(released))
            continue;
        released[i] = handle;
        CloseHandle(handle);
    }
}

} // namespace

std::wstring startFailureMessage(std::uint32_t language, HRESULT hr)
{
    wchar_t message[128] = {};
    // The HRESULT is printed as an unsigned decimal through the localized format.
    swprintf(message, 128, pick(kStartFailedFormat, language), static_cast<unsigned long>(hr));
    return message;
}

int runPeltorine(HINSTANCE instance) noexcept
{
    ParsedCommandLine parsed;
    try {
        parsed = parseCommandLine(commandLineArguments());
    } catch (...) {
        // Nothing could be parsed, not even enough to write a usage message, so it ends with the
        // code a refused command gets.
        return kCommandRefused;
    }
    if (!parsed.request) {
        writeToConsole(STD_ERROR_HANDLE, parsed.usageError + L"\n\n" + commandLineHelp(userLanguage()));
        return kCommandUsageError;
    }
    switch (parsed.request->kind) {
    case CommandKind::Run:
        return runProgram(instance);
    case CommandKind::Help:
        writeToConsole(STD_OUTPUT_HANDLE, commandLineHelp(userLanguage()));
        return kCommandSucceeded;
    default:
        return forwardCommand(instance, *parsed.request);
    }
}

namespace {

int runProgram(HINSTANCE instance) noexcept
{
    releaseStandardHandles();
    const UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
    if (!mutex)
        return 1;
    // This relies on the last error that CreateMutexW left: another copy already holds the mutex,
    // so this one leaves with success.
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;

    const OleScope ole;
    if (!ole.started())
        return 1;

    int exitCode = 1;
    {
        Application app(instance);
        HRESULT hr = app.createComObjects();
        if (SUCCEEDED(hr))
            hr = app.loadSettings();
        if (SUCCEEDED(hr))
            hr = app.initializeWindows();
        if (FAILED(hr))
            showStartFailure(app.settings().language(), hr);
        else
            exitCode = runMessageLoop();
        app.shutdown();
    } // the Application releases its COM objects here, before OLE goes
    return exitCode;
}

} // namespace
