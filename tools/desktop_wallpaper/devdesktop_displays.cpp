/*
 * Lists the displays the wallpaper object works with and moves the shell slideshow across them.
 * reportedMonitors gathers monitors through collectMonitor, and displaysOf makes one display per
 * monitor, or two halves each, as displayDivision reads from the environment. listedDisplays then
 * appends the detached displays the state still holds a wallpaper for. Each listing asks Windows
 * and the environment afresh, and the slideshow functions write the current picture into the state
 * for every listed display.
 */
#include "tools/desktop_wallpaper/devdesktop_displays.h"

#include "platform/win32_error.h"

#include <cwchar>
#include <cwctype>

namespace {

// Shaped like the shell's device paths, which end in GUID_DEVINTERFACE_MONITOR.
constexpr wchar_t kHalfIdFormat[] =
    L"\\\\?\\DISPLAY#PDD%04u#4&devdesktop&0&UID%u#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) noexcept
{
    // The LPARAM is the address of the vector that reportedMonitors passes. Returning TRUE keeps
    // the enumeration going, so a monitor that GetMonitorInfoW cannot describe is skipped.
    auto& monitors = *reinterpret_cast<std::vector<DevDesktopMonitor>*>(context);
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return TRUE;
    try {
        monitors.push_back({info.szDevice, info.rcMonitor});
    } catch (...) {
        // A failed allocation ends the enumeration with FALSE instead of letting an exception
        // cross the system callback, and the monitors gathered so far are kept.
        return FALSE;
    }
    return TRUE;
}

} // namespace

DisplayDivision displayDivisionNamed(std::wstring_view name) noexcept
{
    constexpr std::wstring_view halves = L"halves";
    if (name.size() != halves.size())
        return DisplayDivision::Monitors;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::towlower(name[i]) != halves[i])
            return DisplayDivision::Monitors;
    return DisplayDivision::Halves;
}

DisplayDivision displayDivision() noexcept
{
    wchar_t value[16] = {};
    const DWORD length = GetEnvironmentVariableW(kDevDesktopDisplaysVariable, value, 16);
    // Zero means the variable is unset or empty. A result of 16 or more is the size a longer value
    // would need, and such a value cannot be "halves", so both cases give Monitors.
    if (length == 0 || length >= 16)
        return DisplayDivision::Monitors;
    return displayDivisionNamed(std::wstring_view(value, length));
}

std::vector<DevDesktopMonitor> reportedMonitors()
{
    std::vector<DevDesktopMonitor> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::vector<AttachedDisplay> displaysOf(const std::vector<DevDesktopMonitor>& monitors, DisplayDivision division)
{
    std::vector<AttachedDisplay> displays;
    for (const DevDesktopMonitor& monitor : monitors) {
        if (division == DisplayDivision::Monitors) {
            displays.push_back({monitor.device, monitor.rect});
            continue;
        }
        // Integer halving gives an odd width's extra pixel to the right half: left 0 and right
        // 1921 give middle 960, so the halves are 960 and 961 wide.
        const long middle = monitor.rect.left + (monitor.rect.right - monitor.rect.left) / 2;
        const RECT halves[] = {{monitor.rect.left, monitor.rect.top, middle, monitor.rect.bottom},
                               {middle, monitor.rect.top, monitor.rect.right, monitor.rect.bottom}};
        for (const RECT& half : halves) {
            // Numbers run over the whole list, so with two monitors the second one's halves are 3
            // and 4. The same number fills both numeric fields of the id.
            const auto number = static_cast<unsigned>(displays.size() + 1);
            wchar_t id[128] = {};
            swprintf(id, 128, kHalfIdFormat, number, number);
            displays.push_back({id, half});
        }
    }
    return displays;
}

std::vector<AttachedDisplay> attachedDisplays()
{
    return displaysOf(reportedMonitors(), displayDivision());
}

RECT virtualScreenRect() noexcept
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::vector<ListedDisplay> listedDisplays(const DevDesktopState& state)
{
    std::vector<ListedDisplay> displays;
    for (AttachedDisplay& display : attachedDisplays())
        displays.push_back({std::move(display.id), display.rect, true});
    // Only entries with a path add a detached display. Checking findDisplay against the list built
    // so far keeps an id from appearing twice.
    for (const DisplayWallpaperEntry& entry : state.wallpapers)
        if (!entry.path.empty() && !findDisplay(displays, entry.monitorId.c_str()))
            displays.push_back({entry.monitorId, RECT{}, false});
    return displays;
}

const ListedDisplay* findDisplay(const std::vector<ListedDisplay>& displays, const wchar_t* id) noexcept
{
    for (const ListedDisplay& display : displays)
        if (display.id == id)
            return &display;
    return nullptr;
}

void showSlideshowPicture(DevDesktopState& state)
{
    const std::wstring picture = currentSlideshowPicture(state);
    for (const ListedDisplay& display : listedDisplays(state))
        state.setWallpaperOf(display.id, picture);
}

HRESULT advanceSlideshowOf(DevDesktopState& state, DESKTOP_SLIDESHOW_DIRECTION direction)
{
    const size_t count = slideshowPictures(state.slideshowItems).size();
    if (count == 0)
        return hresultFromWin32(ERROR_INVALID_STATE);
    // The modulo brings a stored index that lies past a shorter picture list back into range. With
    // 3 pictures, going backward from 0 gives (0 + 3 - 1) % 3 = 2, and going forward from 2 gives
    // 0.
    const size_t index = state.slideshowIndex % count;
    const size_t next = direction == DSD_BACKWARD ? (index + count - 1) % count : (index + 1) % count;
    state.slideshowIndex = static_cast<UINT>(next);
    showSlideshowPicture(state);
    return S_OK;
}
