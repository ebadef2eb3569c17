#pragma once
#include "wallpaper/desktop_snapshot.h"

#include <cstdint>
#include <string>
#include <vector>

// One wallpaper set-up. Still has one file, Slideshow two or more, Video one; `index`
// always points into `files` for Still and Slideshow. `monitor` is the display it shows on, or
// empty for every display that has no set-up of its own.
struct WallpaperState {
    WallpaperMode mode = ModeNone;
    std::vector<std::wstring> files;
    std::wstring monitor;
    FitMode fit = kDefaultFit;
    std::uint64_t index = 0;
    std::int32_t interval = 10;
    double position = 0.0;
    bool operator==(const WallpaperState&) const = default;
};

// The one level of undo: what the displays of the last change showed of ours before it, and the
// whole desktop as it was. A change to one display records that display's own set-up (none: it
// showed what every display showed); a change to every display records every set-up.
struct UndoEntry {
    // The displays the change went to: one display's id, or empty for every display.
    std::wstring target;
    std::vector<WallpaperState> states;
    DesktopSnapshot desktop;

    // The set-up the target had of its own, or nothing of ours.
    [[nodiscard]] WallpaperState stateOfTarget() const
    {
        for (const WallpaperState& state : states) {
            if (state.monitor == target)
                return state;
        }
        WallpaperState none;
        none.monitor = target;
        return none;
    }
};
