#include "tray/tray_icon.h"

#include <windowsx.h>

#include <cwchar>

#include "resources/resource_ids.h"
#include "common/strings.h"

namespace {

constexpr std::size_t kBalloonTextLimit = 255;

// The small icon at the size the notification area shows, from the sizes the icon holds (one for each
// common scale). The common controls' LoadIconMetric would do the same, but would load them at the
// start for nothing else.
HICON loadSmallIcon(HINSTANCE instance) noexcept
{
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                         LR_DEFAULTCOLOR));
}

template <std::size_t N>
void copyCut(wchar_t (&field)[N], const std::wstring& text) noexcept
{
    wcsncpy(field, text.c_str(), N - 1);
    field[N - 1] = L'\0';
}

} // namespace

NOTIFYICONDATAW TrayIcon::iconData() const noexcept
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = kTrayIconId;
    return data;
}

void TrayIcon::add(HWND window, UINT callbackMessage) noexcept
{
    window_ = window;
    callbackMessage_ = callbackMessage;
    if (taskbarCreatedMessage_ == 0)
        taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");

    NOTIFYICONDATAW data = iconData();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = callbackMessage_;
    if (!icon_)
        icon_.reset(loadSmallIcon(instance_));
    // The system icon stands in without being kept, so the next call tries ours again.
    data.hIcon = icon_ ? icon_.get() : LoadIconW(nullptr, IDI_APPLICATION);
    copyCut(data.szTip, kProductName);
    added_ = system_->notifyIcon(NIM_ADD, data) != FALSE;
    if (added_) {
        data.uVersion = NOTIFYICON_VERSION_4;
        system_->notifyIcon(NIM_SETVERSION, data);
    }
}

void TrayIcon::remove() noexcept
{
    if (!added_)
        return;
    NOTIFYICONDATAW data = iconData();
    system_->notifyIcon(NIM_DELETE, data);
    added_ = false;
}

bool TrayIcon::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (callbackMessage_ != 0 && message == callbackMessage_) {
        onIconEvent(LOWORD(lParam), wParam);
        return true;
    }
    if (taskbarCreatedMessage_ == 0 || message != taskbarCreatedMessage_ || !window_)
        return false;
    // The taskbar restarted and forgot the icon.
    add(window_, callbackMessage_);
    if (events_)
        events_->trayIconAddedAgain();
    return true;
}

// Icon events of the version-4 protocol arrive in the low word of LPARAM and carry the anchor in
// WPARAM: the click point, or for the keyboard (NIN_KEYSELECT, the context-menu key) the icon's place.
void TrayIcon::onIconEvent(UINT event, WPARAM anchor) noexcept
{
    if (!events_)
        return;
    switch (event) {
    case WM_CONTEXTMENU:
    case NIN_KEYSELECT:
        events_->trayMenuRequested(POINT{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)});
        break;
    case WM_LBUTTONDBLCLK:
        events_->trayDoubleClicked();
        break;
    default:
        break;
    }
}

void TrayIcon::showBalloon(const std::wstring& text, HRESULT code) noexcept
{
    if (!added_)
        return;
    NOTIFYICONDATAW data = iconData();
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = code < 0 ? NIIF_WARNING : NIIF_INFO;
    copyCut(data.szInfoTitle, kProductName);
    copyCut(data.szInfo, text.substr(0, kBalloonTextLimit));
    system_->notifyIcon(NIM_MODIFY, data);
}
