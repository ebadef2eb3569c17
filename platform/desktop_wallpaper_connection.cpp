/*
 * Every IDesktopWallpaper method wraps its shell call in a lambda and hands it to forward, which
 * runs it on the held object. On a disconnection code, forward asks reconnect for a replacement
 * and runs the same lambda once more. reconnect is the only place that replaces current_ and
 * counts reconnections_, and it leaves both unchanged when the factory fails, throws or gives back
 * nothing.
 */
#include "platform/desktop_wallpaper_connection.h"

#include <new>
#include <utility>

#include "platform/unique_handle.h"

bool isDisconnection(HRESULT hr) noexcept
{
    // A call caught by the shell's crash answers one of the "server died" or "call failed" codes.
    return hr == RPC_E_DISCONNECTED || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
           hr == CO_E_OBJNOTCONNECTED || hr == RPC_E_SERVER_DIED || hr == RPC_E_SERVER_DIED_DNE ||
           hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) || hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE);
}

Microsoft::WRL::ComPtr<ReconnectingDesktopWallpaper>
ReconnectingDesktopWallpaper::create(Microsoft::WRL::ComPtr<IDesktopWallpaper> current,
                                     DesktopWallpaperFactory factory) noexcept
{
    // adoptReference takes over the reference the new object starts with instead of adding one. A
    // failed nothrow new passes null through, so create then returns an empty pointer.
    return adoptReference(new (std::nothrow) ReconnectingDesktopWallpaper(std::move(current), std::move(factory)));
}

ReconnectingDesktopWallpaper::ReconnectingDesktopWallpaper(Microsoft::WRL::ComPtr<IDesktopWallpaper> current,
                                                           DesktopWallpaperFactory factory) noexcept
    : current_(std::move(current)), factory_(std::move(factory))
{
}

template <typename Call>
HRESULT ReconnectingDesktopWallpaper::forward(const Call& call) noexcept
{
    // An instance made with no object tries the factory before its first call. If that fails, no
    // call reaches the shell and CO_E_OBJNOTCONNECTED is returned.
    if (!current_ && !reconnect())
        return CO_E_OBJNOTCONNECTED;
    const HRESULT result = call(*current_.Get());
    // Short-circuit: reconnect runs only after a disconnection code. When it fails, the first
    // call's own failure is returned and current_ keeps the dead object, so the next call tries
    // the factory again.
    if (!isDisconnection(result) || !reconnect())
        return result;
    // This answer is returned whatever it is, even a second disconnection, so one call reaches the
    // shell at most twice.
    return call(*current_.Get());
}

bool ReconnectingDesktopWallpaper::reconnect() noexcept
{
    if (!factory_)
        return false;
    Microsoft::WRL::ComPtr<IDesktopWallpaper> made;
    HRESULT hr = E_FAIL;
    // The factory is an arbitrary std::function and may throw. Turning any exception into a
    // failure keeps this noexcept path from terminating the program.
    try {
        hr = factory_(made);
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    // A factory that reports success but gives back no object counts as a failure, so reconnecting
    // never leaves current_ null.
    if (FAILED(hr) || !made)
        return false;
    // Assigning releases the disconnected object's reference.
    current_ = std::move(made);
    ++reconnections_;
    return true;
}

HRESULT ReconnectingDesktopWallpaper::SetWallpaper(LPCWSTR monitorID, LPCWSTR wallpaper) noexcept
{
    // Capturing the arguments by reference lets forward repeat the identical call, with the same
    // out-pointers, on the new object. Every method below follows this shape.
    return forward([&](IDesktopWallpaper& desktop) { return desktop.SetWallpaper(monitorID, wallpaper); });
}

HRESULT ReconnectingDesktopWallpaper::GetWallpaper(LPCWSTR monitorID, LPWSTR* wallpaper) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetWallpaper(monitorID, wallpaper); });
}

HRESULT ReconnectingDesktopWallpaper::GetMonitorDevicePathAt(UINT monitorIndex, LPWSTR* monitorID) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetMonitorDevicePathAt(monitorIndex, monitorID); });
}

HRESULT ReconnectingDesktopWallpaper::GetMonitorDevicePathCount(UINT* count) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetMonitorDevicePathCount(count); });
}

HRESULT ReconnectingDesktopWallpaper::GetMonitorRECT(LPCWSTR monitorID, RECT* displayRect) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetMonitorRECT(monitorID, displayRect); });
}

HRESULT ReconnectingDesktopWallpaper::SetBackgroundColor(COLORREF color) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.SetBackgroundColor(color); });
}

HRESULT ReconnectingDesktopWallpaper::GetBackgroundColor(COLORREF* color) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetBackgroundColor(color); });
}

HRESULT ReconnectingDesktopWallpaper::SetPosition(DESKTOP_WALLPAPER_POSITION position) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.SetPosition(position); });
}

HRESULT ReconnectingDesktopWallpaper::GetPosition(DESKTOP_WALLPAPER_POSITION* position) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetPosition(position); });
}

HRESULT ReconnectingDesktopWallpaper::SetSlideshow(IShellItemArray* items) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.SetSlideshow(items); });
}

// On a retry, the out-pointer is filled by whichever object answers the returned call.
HRESULT ReconnectingDesktopWallpaper::GetSlideshow(IShellItemArray** items) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetSlideshow(items); });
}

HRESULT ReconnectingDesktopWallpaper::SetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS options,
                                                          UINT slideshowTick) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.SetSlideshowOptions(options, slideshowTick); });
}

HRESULT ReconnectingDesktopWallpaper::GetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS* options,
                                                          UINT* slideshowTick) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetSlideshowOptions(options, slideshowTick); });
}

HRESULT ReconnectingDesktopWallpaper::AdvanceSlideshow(LPCWSTR monitorID,
                                                       DESKTOP_SLIDESHOW_DIRECTION direction) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.AdvanceSlideshow(monitorID, direction); });
}

HRESULT ReconnectingDesktopWallpaper::GetStatus(DESKTOP_SLIDESHOW_STATE* state) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.GetStatus(state); });
}

HRESULT ReconnectingDesktopWallpaper::Enable(BOOL enable) noexcept
{
    return forward([&](IDesktopWallpaper& desktop) { return desktop.Enable(enable); });
}
