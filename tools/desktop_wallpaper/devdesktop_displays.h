#pragma once
// The displays the development desktop knows.
//
// A display is a monitor, and its id the monitor's device name from GetMonitorInfoW (MONITORINFOEXW::szDevice,
// for instance "\\.\DISPLAY1"): stable for as long as the monitor stays attached at that
// output, and what the desktop-wallpaper object hands out as the "device path".
//
// Wine's virtual desktop has one monitor. While the environment variable
// PELTORINE_DEVDESKTOP_DISPLAYS is "halves", every monitor stands for two displays instead, its
// left and right halves (left first), so that a wallpaper per display can be watched there.
// Their ids look like the shell's device paths,
// "\\?\DISPLAY#PDD0001#4&devdesktop&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", numbered
// from 1 in display order, and stay the same from run to run. The object and the desktop
// program read the variable each time they list the displays, so every process of a session
// needs the same value.
#include "tools/desktop_wallpaper/devdesktop_state.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

inline constexpr wchar_t kDevDesktopDisplaysVariable[] = L"PELTORINE_DEVDESKTOP_DISPLAYS";

enum class DisplayDivision {
    Monitors, // one display per monitor Windows reports
    Halves,   // two displays per monitor, its left and right halves
};

// "halves" (in any case) gives Halves; anything else, or nothing, Monitors.
[[nodiscard]] DisplayDivision displayDivisionNamed(std::wstring_view name) noexcept;
// What PELTORINE_DEVDESKTOP_DISPLAYS asks for now.
[[nodiscard]] DisplayDivision displayDivision() noexcept;

// A monitor as Windows reports it.
struct DevDesktopMonitor {
    std::wstring device; // MONITORINFOEXW::szDevice
    RECT rect{};         // virtual-screen pixels
};

// A display the desktop shows a wallpaper on: a monitor, or half of one.
struct AttachedDisplay {
    std::wstring id;
    RECT rect{}; // virtual-screen pixels
};

// The monitors Windows reports now, in EnumDisplayMonitors order.
std::vector<DevDesktopMonitor> reportedMonitors();

// The displays that `monitors` stand for, in order. Pure.
std::vector<AttachedDisplay> displaysOf(const std::vector<DevDesktopMonitor>& monitors, DisplayDivision division);

// The displays of the monitors Windows reports now, divided as the environment asks.
std::vector<AttachedDisplay> attachedDisplays();

// The bounding rectangle of all attached monitors (what Span covers).
RECT virtualScreenRect() noexcept;

struct ListedDisplay {
    std::wstring id;
    RECT rect{};
    bool attached = false;
};

// What the desktop-wallpaper object lists: the attached displays, then displays that are no
// longer attached but still have a wallpaper on record.
std::vector<ListedDisplay> listedDisplays(const DevDesktopState& state);
const ListedDisplay* findDisplay(const std::vector<ListedDisplay>& displays, const wchar_t* id) noexcept;

// Every listed display shows the shell slideshow's current picture.
void showSlideshowPicture(DevDesktopState& state);

// Moves the shell slideshow one picture on; HRESULT_FROM_WIN32(ERROR_INVALID_STATE) when it
// has no pictures.
[[nodiscard]] HRESULT advanceSlideshowOf(DevDesktopState& state, DESKTOP_SLIDESHOW_DIRECTION direction);
