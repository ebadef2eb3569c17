#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/system_services.h"
#include "platform/unique_handle.h"

inline constexpr UINT kTrayIconId = 1;

// What the user does to the icon, and the taskbar's restart.
class TrayEvents {
public:
    // The context-menu click or key, or Enter on the icon: the menu opens at anchor.
    virtual void trayMenuRequested(POINT anchor) noexcept = 0;
    virtual void trayDoubleClicked() noexcept = 0;
    // A restarted taskbar forgot the icon, and it has been added again.
    virtual void trayIconAddedAgain() noexcept = 0;

protected:
    ~TrayEvents() = default;
};

// The icon in the notification area: its handle, whether the taskbar has it, and the
// balloons. It decodes its own callback messages into TrayEvents and adds itself again when a
// restarted taskbar broadcasts "TaskbarCreated".
class TrayIcon {
public:
    // Without events the icon is shown and its messages are taken, but nobody hears of them.
    TrayIcon(SystemServices& system, HINSTANCE instance, TrayEvents* events = nullptr) noexcept
        : system_(&system), instance_(instance), events_(events)
    {
    }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() { remove(); }

    // Remembers the window that receives callbackMessage for the icon's events and adds the
    // icon; call again to add it once more.
    void add(HWND window, UINT callbackMessage) noexcept;
    void remove() noexcept;
    // A message of the window the icon was added with: true when it was the icon's (its callback
    // message, decoded into TrayEvents, or the taskbar's restart broadcast, after which the icon is
    // added again); the window then answers 0.
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    // A balloon with the product name as its title; a warning for a failure code.
    void showBalloon(const std::wstring& text, HRESULT code) noexcept;

    [[nodiscard]] bool added() const noexcept { return added_; }
    [[nodiscard]] UINT taskbarCreatedMessage() const noexcept { return taskbarCreatedMessage_; }

private:
    [[nodiscard]] NOTIFYICONDATAW iconData() const noexcept;
    void onIconEvent(UINT event, WPARAM anchor) noexcept;

    SystemServices* system_;
    HINSTANCE instance_;
    TrayEvents* events_;
    HWND window_ = nullptr;
    UINT callbackMessage_ = 0;
    UINT taskbarCreatedMessage_ = 0;
    UniqueIcon icon_;
    bool added_ = false;
};
