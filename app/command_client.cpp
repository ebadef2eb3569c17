#include "app/command_client.h"

// Before the shell's interfaces: <shellapi.h> makes ShellExecute a macro, and IShellDispatch2's
// method must be declared under the name that calls to it are given.
#include <shellapi.h>

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "platform/known_folder.h"
#include "platform/process_identity.h"
#include "platform/unique_handle.h"
#include "platform/window_class.h"

namespace {

constexpr const wchar_t* kReplyWindowClass = L"Peltorine.CommandReply";
// A copy just started has its control window within a few seconds; a video may take the 12 s
// of its opening, and a long list of pictures its check, before the answer comes.
constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kRequestTimeoutMs = 10000;
constexpr DWORD kAnswerTimeoutMs = 120000;

bool consoleAttached = false;

HANDLE outputHandle(DWORD standardHandle) noexcept
{
    HANDLE handle = GetStdHandle(standardHandle);
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) && !consoleAttached) {
        // A GUI program has no console of its own: the one it was started from, if any.
        consoleAttached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
        handle = GetStdHandle(standardHandle);
    }
    return handle;
}

// The window the running copy answers to; it lives only for one command.
class ReplyWindow {
public:
    explicit ReplyWindow(HINSTANCE instance) noexcept
    {
        if (FAILED(windowClass_.registerClass(instance, {kReplyWindowClass})))
            return;
        window_.reset(
            CreateWindowExW(0, windowClass_.name(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
        // From an elevated prompt, the running copy (not elevated) may still answer. Any process of a
        // lower level may then send here too: only a message with this command's nonce is taken.
        if (window_)
            ChangeWindowMessageFilterEx(window_.get(), WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    }
    ReplyWindow(const ReplyWindow&) = delete;
    ReplyWindow& operator=(const ReplyWindow&) = delete;

    [[nodiscard]] HWND get() const noexcept { return window_.get(); }
    [[nodiscard]] const std::optional<CommandReply>& reply() const noexcept { return reply_; }

    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        if (message != WM_COPYDATA)
            return DefWindowProcW(window, message, wParam, lParam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || nonce_.empty() || answered())
            return FALSE;
        // The running copy asks whether this window's process sent the request it got.
        if (data->dwData == kCommandConfirmTag)
            return confirmsNonce(data->lpData, data->cbData, nonce_) ? TRUE : FALSE;
        if (data->dwData != kCommandReplyTag || reinterpret_cast<HWND>(wParam) != expectedSender_)
            return FALSE;
        try {
            // An answer to another request, or with a nonce guessed wrong, is no answer.
            const std::optional<std::wstring> nonce = nonceOfCommandReply(data->lpData, data->cbData);
            if (nonce && *nonce != nonce_)
                return FALSE;
            reply_ = decodeCommandReply(data->lpData, data->cbData, nonce_);
        } catch (...) {
            reply_.reset();
        }
        // The one answer came and cannot be read: no other comes, nothing to wait for.
        unreadable_ = !reply_;
        return reply_ ? TRUE : FALSE;
    }

    [[nodiscard]] bool answered() const noexcept { return reply_ || unreadable_; }

    void expectFrom(HWND sender, const std::wstring& nonce)
    {
        expectedSender_ = sender;
        nonce_ = nonce;
    }

private:
    WindowClass<ReplyWindow> windowClass_; // outlives window_
    UniqueWindow window_;
    HWND expectedSender_ = nullptr;
    std::wstring nonce_;
    std::optional<CommandReply> reply_;
    bool unreadable_ = false;
};


// A command typed at an elevated prompt while the user's shell is not elevated: a copy it started
// would be elevated too, and Explorer, which is not, could not drop files on its widget.
bool elevatedAboveTheShell() noexcept
{
    DWORD shellProcessId = 0;
    if (const HWND shell = GetShellWindow())
        GetWindowThreadProcessId(shell, &shellProcessId);
    if (shellProcessId == 0)
        return false;
    const UniqueKernelHandle shell(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellProcessId));
    if (!shell)
        return false;
    const std::optional<bool> self = processElevated(GetCurrentProcess());
    const std::optional<bool> shellElevated = processElevated(shell.get());
    return self && shellElevated && *self && !*shellElevated;
}

// Has the shell start the program, as it starts the user's own: through its desktop's folder view.
HRESULT startThroughTheShell(const std::wstring& program) noexcept
{
    using Microsoft::WRL::ComPtr;
    const ComScope com;
    ComPtr<IShellWindows> windows;
    if (const HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&windows));
        FAILED(hr))
        return hr;
    VARIANT none{};
    long desktopWindow = 0;
    ComPtr<IDispatch> desktop;
    if (const HRESULT hr = windows->FindWindowSW(&none, &none, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, &desktop);
        hr != S_OK || !desktop)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    ComPtr<IServiceProvider> services;
    ComPtr<IShellBrowser> browser;
    ComPtr<IShellView> view;
    ComPtr<IDispatch> background;
    ComPtr<IShellFolderViewDual> folderView;
    ComPtr<IDispatch> application;
    ComPtr<IShellDispatch2> shell;
    HRESULT hr = desktop.As(&services);
    if (SUCCEEDED(hr))
        hr = services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser));
    if (SUCCEEDED(hr))
        hr = browser->QueryActiveShellView(&view);
    if (SUCCEEDED(hr))
        hr = view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background));
    if (SUCCEEDED(hr))
        hr = background.As(&folderView);
    if (SUCCEEDED(hr))
        hr = folderView->get_Application(&application);
    if (SUCCEEDED(hr))
        hr = application.As(&shell);
    if (FAILED(hr))
        return hr;
    const UniqueBstr file(SysAllocString(program.c_str()));
    if (!file)
        return E_OUTOFMEMORY;
    VARIANT show{};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    return shell->ShellExecute(file.get(), none, none, none, show);
}

// A copy holds the single-instance mutex from its first moment, before its window exists.
bool copyRuns() noexcept
{
    return static_cast<bool>(UniqueKernelHandle(OpenMutexW(SYNCHRONIZE, FALSE, kSingleInstanceMutex)));
}

// The control window once it is there, within a start's time; nothing once stillComing, which
// waits a moment between looks, says it will not come.
template <typename StillComing>
HWND waitForControlWindow(StillComing stillComing) noexcept
{
    const ULONGLONG deadline = GetTickCount64() + kStartTimeoutMs;
    for (;;) {
        if (const HWND control = FindWindowW(kControlWindowClass, nullptr))
            return control;
        if (GetTickCount64() >= deadline || !stillComing())
            return nullptr;
    }
}

bool pauseBetweenLooks() noexcept
{
    Sleep(50);
    return true;
}

// The running copy's control window; a copy is started first when none runs and start is true.
HWND findRunningCopy(bool start) noexcept
{
    // A copy that is starting has no window yet (at sign-in, "Start with Windows" and a scheduled
    // command start together): its window is coming, and a second copy would only end at once.
    if (const HWND control = waitForControlWindow([] { return copyRuns() && pauseBetweenLooks(); }))
        return control;
    if (!start)
        return nullptr;
    try {
        const std::wstring program = runningProgramPath();
        if (elevatedAboveTheShell() && SUCCEEDED(startThroughTheShell(program)))
            return waitForControlWindow(pauseBetweenLooks);
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return nullptr;
        const UniqueKernelHandle processHandle(process.hProcess);
        const UniqueKernelHandle threadHandle(process.hThread);
        // The copy started here may end at once: another command started one at the same moment
        // and that one holds the single-instance mutex; its window is the one to wait for. A copy
        // that ended with no other running failed to start: no window comes.
        return waitForControlWindow([&processHandle] {
            return WaitForSingleObject(processHandle.get(), 50) == WAIT_TIMEOUT || (copyRuns() && pauseBetweenLooks());
        });
    } catch (...) {
    }
    return nullptr;
}

// Pumps this thread's messages until the answer is in or the time is up.
void waitForReply(const ReplyWindow& window, HWND control) noexcept
{
    const ULONGLONG deadline = GetTickCount64() + kAnswerTimeoutMs;
    while (!window.answered() && IsWindow(control)) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 250)),
                                  QS_ALLINPUT);
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

// Relative file names mean the folder the command was started in, not the running copy's.
std::vector<std::wstring> absolutePaths(const std::vector<std::wstring>& files)
{
    std::vector<std::wstring> paths;
    for (const std::wstring& file : files) {
        const DWORD length = GetFullPathNameW(file.c_str(), 0, nullptr, nullptr);
        std::wstring full(length, L'\0');
        if (length == 0 || GetFullPathNameW(file.c_str(), length, full.data(), nullptr) == 0) {
            paths.push_back(file);
            continue;
        }
        full.resize(wcslen(full.c_str()));
        paths.push_back(std::move(full));
    }
    return paths;
}

// A refusal of this side, in the language Peltorine speaks; read only when it is needed.
int refuse(const LocalizedText& message) noexcept
{
    writeToConsole(STD_ERROR_HANDLE, std::wstring(pick(message, userLanguage())) + L"\n");
    return kCommandRefused;
}

int noAnswer() noexcept
{
    return refuse(kNoAnswer);
}

int finish(const CommandReply& reply) noexcept
{
    if (!reply.text.empty())
        writeToConsole(reply.exitCode == kCommandSucceeded ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, reply.text + L"\n");
    return reply.exitCode;
}

} // namespace

std::uint32_t userLanguage() noexcept
{
    std::wstring localAppData;
    return SUCCEEDED(knownFolderPath(FOLDERID_LocalAppData, localAppData)) ? storedLanguage(localAppData) : kEnglish;
}

void writeToConsole(DWORD standardHandle, const std::wstring& text) noexcept
{
    const HANDLE handle = outputHandle(standardHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty())
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // Redirected to a file or a pipe: UTF-8.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int forwardCommand(HINSTANCE instance, const CommandRequest& request) noexcept
{
    try {
        CommandRequest forwarded = request;
        forwarded.files = absolutePaths(request.files);
        forwarded.nonce = newCommandNonce();
        if (forwarded.nonce.empty())
            return noAnswer();
        const std::vector<std::uint8_t> bytes = encodeCommandRequest(forwarded);

        // Exit needs no copy started to end it.
        const HWND control = findRunningCopy(request.kind != CommandKind::Exit);
        if (!control)
            return request.kind == CommandKind::Exit ? kCommandSucceeded : noAnswer();

        ReplyWindow window(instance);
        if (!window.get())
            return noAnswer();
        window.expectFrom(control, forwarded.nonce);
        COPYDATASTRUCT data{kCommandRequestTag, static_cast<DWORD>(bytes.size()),
                            const_cast<std::uint8_t*>(bytes.data())};
        DWORD_PTR accepted = FALSE;
        if (!SendMessageTimeoutW(control, WM_COPYDATA, reinterpret_cast<WPARAM>(window.get()),
                                 reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kRequestTimeoutMs, &accepted) ||
            !accepted)
            return noAnswer();
        waitForReply(window, control);
        if (!window.reply())
            return window.answered() ? refuse(kAnswerUnreadable) : noAnswer();
        return finish(*window.reply());
    } catch (...) {
        return noAnswer();
    }
}
