#pragma once
// The hidden control window: a real top-level window, never shown (message-only windows miss the
// broadcasts). It owns what arrives through it — the window hooks, the session and power
// registrations, the timers and the debounced relayout — and reports what happened through
// ControlWindowEvents. The tray icon's messages and the menu banner's drawing go to tray/.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/system_pauses.h"
#include "platform/desktop_host.h"
#include "platform/system_services.h"
#include "platform/unique_handle.h"
#include "platform/window_class.h"
#include "tray/tray_icon.h"

// Private messages of the control window.
inline constexpr UINT TrayCallbackMessage = 0x8001;
inline constexpr UINT FilesDroppedMessage = 0x8002;
inline constexpr UINT ForegroundChangedMessage = 0x8004;
// Posted from a checking thread: the newest check of dropped or chosen pictures has a result.
inline constexpr UINT FileCheckFinishedMessage = 0x8005;
// A top-level window was shown, hidden, moved, minimized, cloaked or came to the foreground.
inline constexpr UINT WindowsChangedMessage = 0x8006;
// The command in progress has its answer: the next one that waits its turn may run.
inline constexpr UINT NextCommandMessage = 0x8007;

// Timers of the control window.
inline constexpr UINT_PTR SlideshowTimer = 1;
inline constexpr UINT_PTR VideoTimer = 2;
inline constexpr UINT_PTR RelayoutTimer = 3;
inline constexpr UINT_PTR ErrorFlashTimer = 4;
inline constexpr UINT_PTR CoverCheckTimer = 5;

inline constexpr UINT kRelayoutDelayMs = 400;
inline constexpr std::uint64_t kRelayoutRetryMs = kShellWaitMs;
inline constexpr UINT kErrorFlashMs = 2200;
// How long after the last window event the windows above the desktop are looked at.
inline constexpr UINT kCoverCheckDelayMs = 30;
// The window-event hooks that follow the windows above a video.
inline constexpr std::size_t kCoverHookCount = 6;
// The power settings whose changes the control window registers for (app/system_pauses.h).
inline constexpr std::size_t kFollowedPowerSettingCount = 3;

// What the relayout timer asks for.
enum class Relayout {
    // A display, theme or taskbar event came: everything takes its place again.
    Whole,
    // Only what the shell's windows are still missing for.
    WhatIsMissing,
};

// What the control window hands to the program around it.
class ControlWindowEvents {
public:
    // The timers, each by what it is for.
    virtual void slideshowDue() noexcept = 0;
    virtual void videoTick() noexcept = 0;
    virtual void coverCheckDue() noexcept = 0;
    virtual void errorFlashEnded() noexcept = 0;
    // Returns true while the shell's windows are still missing: the window asks again for what
    // they are missing for, every kRelayoutDelayMs until kRelayoutRetryMs after the last event.
    [[nodiscard]] virtual bool relayoutDue(Relayout what) noexcept = 0;

    // Posted to the window by the program itself (postFilesDropped, ...).
    virtual void filesDropped() noexcept = 0;
    virtual void fileCheckFinished() noexcept = 0;
    virtual void nextCommandDue() noexcept = 0;

    virtual void foregroundChanged() noexcept = 0;
    // A top-level window may have come over, or gone from, a display (while windows are followed).
    virtual void windowsChanged() noexcept = 0;
    // WM_SETTINGCHANGE.
    virtual void settingsChanged() noexcept = 0;
    // WM_COPYDATA from another window; true when it is taken as a command.
    [[nodiscard]] virtual bool commandReceived(HWND sender, const COPYDATASTRUCT* data) noexcept = 0;
    // A session event that sets or clears pause reasons.
    virtual void sessionPauseChanged(const PauseChange& change) noexcept = 0;
    // A power event (PBT_APMSUSPEND, ...) and the pause reasons it sets or clears, if any.
    virtual void powerChanged(WPARAM event, const std::optional<PauseChange>& change) noexcept = 0;
    // The session is ending (WM_QUERYENDSESSION, or WM_ENDSESSION that confirms it).
    virtual void sessionEnding() noexcept = 0;

protected:
    ~ControlWindowEvents() = default;
};

class ControlWindow {
public:
    ControlWindow(SystemServices& system, ControlWindowEvents& events, TrayIcon& tray) noexcept
        : system_(system), events_(events), tray_(tray)
    {
    }
    ~ControlWindow();
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    // Registers the class, makes the window, registers for the session and power notifications
    // and hooks the foreground changes.
    [[nodiscard]] HRESULT create(HINSTANCE instance) noexcept;
    // Unhooks every window event and ends the session and power notifications; the window stays.
    void stopFollowingTheSystem() noexcept;
    // Destroys the window, forgets the timers' periods and lets go of the class, so that a later
    // start in the same process registers it again.
    void destroy() noexcept;

    [[nodiscard]] HWND window() const noexcept { return window_.get(); }

    // Timers that run with a period; 0 stops one. A restart arms the slideshow timer again even at
    // the same period, so the next picture is a full interval away.
    void setSlideshowPeriod(UINT period, bool restart) noexcept;
    void setVideoPeriod(UINT period) noexcept;
    // errorFlashEnded comes kErrorFlashMs later.
    void startErrorFlash() noexcept;
    // A display, theme or taskbar event: one whole relayout kRelayoutDelayMs after the last of a burst.
    void requestRelayout() noexcept;
    // The shell's windows are missing: what needs them is tried again until kRelayoutRetryMs from now.
    void awaitShellWindows() noexcept;

    // While on, the window events after which a window may cover a display are followed;
    // windowsChanged reports them, one at a time.
    void followWindows(bool on) noexcept;
    // coverCheckDue comes kCoverCheckDelayMs later, unless this is called again before.
    void checkCoverSoon() noexcept;

    void postFilesDropped() noexcept;
    void postNextCommand() noexcept;
    // Any thread; nothing once the window is gone.
    void postFileCheckFinished() noexcept;

    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

private:
    void onTimer(UINT_PTR id) noexcept;
    void onRelayoutTimer() noexcept;
    void setPeriod(UINT_PTR timer, UINT& armed, UINT period, bool restart) noexcept;
    void registerSystemNotifications() noexcept;
    void unregisterSystemNotifications() noexcept;
    void forgetWindows() noexcept;

    // The WinEvent callbacks get the hook's handle and no context.
    [[nodiscard]] UniqueWinEventHook hook(DWORD firstEvent, DWORD lastEvent, WINEVENTPROC callback,
                                          DWORD flags) noexcept;
    static void unhook(UniqueWinEventHook& hook) noexcept;
    [[nodiscard]] static ControlWindow* ownerOf(HWINEVENTHOOK hook) noexcept;
    static void CALLBACK onForegroundEvent(HWINEVENTHOOK hook, DWORD, HWND, LONG, LONG, DWORD, DWORD) noexcept;
    static void CALLBACK onWindowEvent(HWINEVENTHOOK hook, DWORD, HWND window, LONG object, LONG child, DWORD,
                                       DWORD) noexcept;

    SystemServices& system_;
    ControlWindowEvents& events_;
    TrayIcon& tray_;

    WindowClass<ControlWindow> windowClass_;
    UniqueWindow window_;
    // The window a finished check wakes; read on the checking threads.
    std::atomic<HWND> fileCheckWindow_{nullptr};

    UniqueWinEventHook foregroundHook_;
    std::array<UniqueWinEventHook, kCoverHookCount> coverHooks_;
    bool coverHooksInstalled_ = false;
    // One notice at a time waits in the queue: a burst of location changes posts once.
    bool windowsChangePosted_ = false;

    bool sessionRegistered_ = false;
    std::array<PowerSettingRegistration, kFollowedPowerSettingCount> powerRegistrations_;

    std::uint64_t relayoutDeadline_ = 0;
    // A display, theme or taskbar event asks for a whole relayout at the next relayout timer.
    bool relayoutDue_ = false;
    UINT armedSlideshowPeriod_ = 0; // 0: the slideshow timer is off
    UINT armedVideoPeriod_ = 0;     // 0: the video timer is off
};
