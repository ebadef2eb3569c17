#include "app/control_window.h"

#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "common/strings.h"
#include "platform/product_names.h"
#include "platform/win32_error.h"
#include "tray/banner.h"

namespace {

// The top-level window events after which a window may cover, or stop covering, a display.
constexpr DWORD kCoverEventRanges[][2] = {
    {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},         {EVENT_SYSTEM_MOVESIZEEND, EVENT_SYSTEM_MOVESIZEEND},
    {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},     {EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE},
    {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE}, {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED},
};
static_assert(std::size(kCoverEventRanges) == kCoverHookCount);
static_assert(std::size(kFollowedPowerSettings) == kFollowedPowerSettingCount);

// Every installed hook with the control window that installed it. WinEvent callbacks get the
// hook's handle and no context, so this is how they find their window. An out-of-context callback
// runs on the thread that installed the hook, where its window also ends, so the owner found stays
// valid for the callback; the map itself is shared by the control windows of every thread and is
// therefore guarded.
struct HookOwners {
    std::mutex lock;
    std::map<HWINEVENTHOOK, ControlWindow*> owners;
};

HookOwners& hookOwners() noexcept
{
    static HookOwners registry;
    return registry;
}

} // namespace

ControlWindow::~ControlWindow()
{
    stopFollowingTheSystem();
    destroy();
}

HRESULT ControlWindow::create(HINSTANCE instance) noexcept
{
    if (const HRESULT hr = windowClass_.registerClass(instance, {kControlWindowClass, 0, nullptr}); FAILED(hr))
        return hr;
    window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, kControlWindowClass, kProductName, WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, this));
    if (!window_)
        return failureFromLastError();

    registerSystemNotifications();
    fileCheckWindow_ = window_.get();
    unhook(foregroundHook_);
    foregroundHook_ = hook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, onForegroundEvent,
                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    return S_OK;
}

void ControlWindow::stopFollowingTheSystem() noexcept
{
    unhook(foregroundHook_);
    forgetWindows();
    // The notifications end before the window that receives them.
    unregisterSystemNotifications();
}

void ControlWindow::destroy() noexcept
{
    fileCheckWindow_ = nullptr;
    window_.reset();
    armedSlideshowPeriod_ = 0;
    armedVideoPeriod_ = 0;
    windowClass_.unregisterClass();
}

LRESULT ControlWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (LRESULT answer = 0;
        tray_.handleMessage(message, wParam, lParam) || handleBannerOwnerDraw(message, lParam, answer))
        return answer;

    switch (message) {
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_DESTROY:
        unregisterSystemNotifications();
        forgetWindows();
        break;
    case WM_NCDESTROY:
        unhook(foregroundHook_);
        break;
    case WM_QUERYENDSESSION:
        events_.sessionEnding();
        return TRUE;
    case WM_ENDSESSION:
        if (!wParam)
            break;
        events_.sessionEnding();
        return 0;
    case WM_WTSSESSION_CHANGE:
        if (const std::optional<PauseChange> change = pauseChangeOfSession(wParam))
            events_.sessionPauseChanged(*change);
        return 0;
    case WM_POWERBROADCAST:
        events_.powerChanged(wParam, pauseChangeOfPower(wParam, lParam));
        return TRUE;
    case WM_SETTINGCHANGE:
        events_.settingsChanged();
        return 0;
    case WM_DISPLAYCHANGE:
    case WM_THEMECHANGED:
        requestRelayout();
        return 0;
    case WM_TIMER:
        onTimer(wParam);
        return 0;
    case WM_COPYDATA:
        return events_.commandReceived(reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam))
                   ? TRUE
                   : FALSE;
    case FilesDroppedMessage:
        events_.filesDropped();
        return 0;
    case FileCheckFinishedMessage:
        events_.fileCheckFinished();
        return 0;
    case ForegroundChangedMessage:
        events_.foregroundChanged();
        return 0;
    case WindowsChangedMessage:
        windowsChangePosted_ = false;
        events_.windowsChanged();
        return 0;
    case NextCommandMessage:
        events_.nextCommandDue();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ControlWindow::onTimer(UINT_PTR id) noexcept
{
    switch (id) {
    case SlideshowTimer:
        events_.slideshowDue();
        break;
    case VideoTimer:
        events_.videoTick();
        break;
    case RelayoutTimer:
        onRelayoutTimer();
        break;
    case ErrorFlashTimer:
        system_.killTimer(window_.get(), ErrorFlashTimer);
        events_.errorFlashEnded();
        break;
    case CoverCheckTimer:
        system_.killTimer(window_.get(), CoverCheckTimer);
        events_.coverCheckDue();
        break;
    default:
        break;
    }
}

void ControlWindow::setSlideshowPeriod(UINT period, bool restart) noexcept
{
    setPeriod(SlideshowTimer, armedSlideshowPeriod_, period, restart);
}

void ControlWindow::setVideoPeriod(UINT period) noexcept
{
    setPeriod(VideoTimer, armedVideoPeriod_, period, false);
}

void ControlWindow::setPeriod(UINT_PTR timer, UINT& armed, UINT period, bool restart) noexcept
{
    if (period == 0) {
        if (armed != 0)
            system_.killTimer(window_.get(), timer);
    } else if (restart || period != armed) {
        system_.setTimer(window_.get(), timer, period);
    }
    armed = period;
}

void ControlWindow::startErrorFlash() noexcept
{
    system_.setTimer(window_.get(), ErrorFlashTimer, kErrorFlashMs);
}

// A burst of display, theme or taskbar events ends in one relayout kRelayoutDelayMs after the
// last. While the shell's windows are missing (Explorer restarting), what needs them is tried
// again every kRelayoutDelayMs until kRelayoutRetryMs after the last event.
void ControlWindow::requestRelayout() noexcept
{
    relayoutDue_ = true;
    awaitShellWindows();
}

void ControlWindow::awaitShellWindows() noexcept
{
    relayoutDeadline_ = system_.tickCount() + kRelayoutRetryMs;
    system_.setTimer(window_.get(), RelayoutTimer, kRelayoutDelayMs);
}

void ControlWindow::onRelayoutTimer() noexcept
{
    system_.killTimer(window_.get(), RelayoutTimer);
    const bool missing =
        events_.relayoutDue(std::exchange(relayoutDue_, false) ? Relayout::Whole : Relayout::WhatIsMissing);
    if (missing && system_.tickCount() < relayoutDeadline_)
        system_.setTimer(window_.get(), RelayoutTimer, kRelayoutDelayMs);
}

// A system that refuses a registration (or lacks it) only misses those notifications.
void ControlWindow::registerSystemNotifications() noexcept
{
    const HWND window = window_.get();
    sessionRegistered_ = system_.registerSessionNotification(window);
    for (std::size_t i = 0; i < std::size(kFollowedPowerSettings); ++i)
        powerRegistrations_[i] = PowerSettingRegistration(system_, system_.registerPowerSetting(window, *kFollowedPowerSettings[i]));
}

void ControlWindow::unregisterSystemNotifications() noexcept
{
    for (PowerSettingRegistration& registration : powerRegistrations_)
        registration.reset();
    if (sessionRegistered_)
        system_.unregisterSessionNotification(window_.get());
    sessionRegistered_ = false;
}

// The hooks run only while they are wanted (a video is shown): otherwise no window event wakes
// the program.
void ControlWindow::followWindows(bool on) noexcept
{
    const bool wanted = on && window_;
    if (wanted == coverHooksInstalled_)
        return;
    coverHooksInstalled_ = wanted;
    if (!wanted) {
        forgetWindows();
        system_.killTimer(window_.get(), CoverCheckTimer);
        return;
    }
    windowsChangePosted_ = false;
    for (std::size_t i = 0; i < coverHooks_.size(); ++i)
        coverHooks_[i] = hook(kCoverEventRanges[i][0], kCoverEventRanges[i][1], onWindowEvent, WINEVENT_OUTOFCONTEXT);
}

void ControlWindow::forgetWindows() noexcept
{
    coverHooksInstalled_ = false;
    for (UniqueWinEventHook& coverHook : coverHooks_)
        unhook(coverHook);
    windowsChangePosted_ = false;
}

// Each call restarts the one-shot timer: the windows are looked at once, a short while after the
// last change of a burst.
void ControlWindow::checkCoverSoon() noexcept
{
    system_.setTimer(window_.get(), CoverCheckTimer, kCoverCheckDelayMs);
}

void ControlWindow::postFilesDropped() noexcept
{
    PostMessageW(window_.get(), FilesDroppedMessage, 0, 0);
}

void ControlWindow::postNextCommand() noexcept
{
    PostMessageW(window_.get(), NextCommandMessage, 0, 0);
}

void ControlWindow::postFileCheckFinished() noexcept
{
    if (const HWND window = fileCheckWindow_.load())
        PostMessageW(window, FileCheckFinishedMessage, 0, 0);
}

UniqueWinEventHook ControlWindow::hook(DWORD firstEvent, DWORD lastEvent, WINEVENTPROC callback, DWORD flags) noexcept
{
    UniqueWinEventHook installed(SetWinEventHook(firstEvent, lastEvent, nullptr, callback, 0, 0, flags));
    if (!installed)
        return installed;
    HookOwners& registry = hookOwners();
    try {
        const std::lock_guard<std::mutex> lock(registry.lock);
        registry.owners[installed.get()] = this;
    } catch (...) {
        // Out of memory: a hook whose window cannot be found would tell nobody.
        installed.reset();
    }
    return installed;
}

void ControlWindow::unhook(UniqueWinEventHook& hook) noexcept
{
    if (!hook)
        return;
    HookOwners& registry = hookOwners();
    {
        const std::lock_guard<std::mutex> lock(registry.lock);
        registry.owners.erase(hook.get());
    }
    hook.reset();
}

ControlWindow* ControlWindow::ownerOf(HWINEVENTHOOK hook) noexcept
{
    HookOwners& registry = hookOwners();
    const std::lock_guard<std::mutex> lock(registry.lock);
    const auto found = registry.owners.find(hook);
    return found == registry.owners.end() ? nullptr : found->second;
}

void CALLBACK ControlWindow::onForegroundEvent(HWINEVENTHOOK hook, DWORD, HWND, LONG, LONG, DWORD, DWORD) noexcept
{
    if (ControlWindow* owner = ownerOf(hook))
        PostMessageW(owner->window_.get(), ForegroundChangedMessage, 0, 0);
}

void CALLBACK ControlWindow::onWindowEvent(HWINEVENTHOOK hook, DWORD, HWND window, LONG object, LONG child, DWORD,
                                           DWORD) noexcept
{
    if (!window || object != OBJID_WINDOW || child != CHILDID_SELF)
        return;
    ControlWindow* owner = ownerOf(hook);
    if (!owner || owner->windowsChangePosted_)
        return;
    // Only top-level windows: a child moves with its window, and a caret or a control changes nothing.
    if (GetAncestor(window, GA_PARENT) != GetDesktopWindow())
        return;
    owner->windowsChangePosted_ = PostMessageW(owner->window_.get(), WindowsChangedMessage, 0, 0) != FALSE;
}
