#pragma once
// What each display shows of ours, and the decisions about it that do not need the shell: which
// set-ups a change replaces, which displays a set-up covers, which display the menu describes.
// The plan holds at most one set-up for every display (its monitor empty) and at most one of each
// display's own; a display with its own set-up is left out of the one for every display.
#include <cstdint>
#include <string>
#include <vector>

#include "wallpaper/wallpaper_state.h"

// One set-up of the plan, with what the engine keeps while it is shown.
struct PlannedWallpaper {
    WallpaperState state;
    // A video's id on the video side; 0 for the other modes.
    std::uint64_t video = 0;
    // A slideshow's next picture is due at this tick count.
    std::uint64_t nextPictureAt = 0;
    // A whole cycle of the slideshow's pictures failed: the set-up stays, its pictures stop changing.
    bool slideshowStopped = false;
    // The copy that the shell shows for its picture, when the shell refused the picture itself.
    std::wstring shownCopy;
    // Taken up at start from what an earlier run saved.
    bool resumed = false;
    // The set-up for every display taken up at start: the displays it did not show then, which it
    // leaves to whatever they show.
    std::vector<std::wstring> leftOut;
};
using DesktopPlan = std::vector<PlannedWallpaper>;

// A change to target (a display's id, or empty for every display) replaces this set-up.
[[nodiscard]] bool replacedBy(const WallpaperState& state, const std::wstring& target) noexcept;

// The set-ups a change to target replaces, as undo brings them back.
[[nodiscard]] std::vector<WallpaperState> replacedStates(const DesktopPlan& plan, const std::wstring& target);

// The set-up a display shows: its own, else the one for every display; null when it has neither.
[[nodiscard]] const PlannedWallpaper* shownOn(const DesktopPlan& plan, const std::wstring& display) noexcept;

// The displays that have a set-up of their own.
[[nodiscard]] std::vector<std::wstring> displaysWithOwnState(const DesktopPlan& plan);

// The displays the set-up for every display leaves alone: those with their own set-up, and those
// it was not shown on when it was taken up at start.
[[nodiscard]] std::vector<std::wstring> displaysLeftOut(const DesktopPlan& plan);

// The attached displays (in their order) that a set-up of the plan draws on now: its own display,
// or for the set-up of every display those it does not leave out.
[[nodiscard]] std::vector<std::wstring> displaysOf(const DesktopPlan& plan, const WallpaperState& state,
                                                   const std::vector<std::wstring>& attached);

// The display whose wallpaper the menu and the status describe: the one chosen for the next
// change, else the first attached one (empty when none is).
[[nodiscard]] std::wstring describedDisplay(const std::wstring& target, const std::vector<std::wstring>& attached);

// The target of a change of fit for the chosen display: the display itself when it has a set-up of
// its own, else every display (the shell keeps one position for all of its pictures).
[[nodiscard]] std::wstring fitTarget(const DesktopPlan& plan, const std::wstring& chosen);
