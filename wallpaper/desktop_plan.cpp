/*
 * Answers questions about the plan from its entries alone, without calling the shell. An entry
 * with an empty monitor covers every display except those in displaysLeftOut: the displays with
 * entries of their own, plus that entry's leftOut list. shownOn, displaysOf and fitTarget all rest
 * on this split, and results keep the order of the plan or of the attached list.
 */
#include "wallpaper/desktop_plan.h"

#include <algorithm>

bool replacedBy(const WallpaperState& state, const std::wstring& target) noexcept
{
    return target.empty() || state.monitor == target;
}

std::vector<WallpaperState> replacedStates(const DesktopPlan& plan, const std::wstring& target)
{
    std::vector<WallpaperState> states;
    for (const PlannedWallpaper& planned : plan) {
        if (replacedBy(planned.state, target))
            states.push_back(planned.state);
    }
    return states;
}

const PlannedWallpaper* shownOn(const DesktopPlan& plan, const std::wstring& display) noexcept
{
    const PlannedWallpaper* everyDisplay = nullptr;
    for (const PlannedWallpaper& planned : plan) {
        // A display's own set-up wins at once, while the one for every display is kept as the
        // fallback; an empty display never matches an own set-up, so it gets only that fallback.
        if (!display.empty() && planned.state.monitor == display)
            return &planned;
        if (planned.state.monitor.empty())
            everyDisplay = &planned;
    }
    return everyDisplay;
}

std::vector<std::wstring> displaysWithOwnState(const DesktopPlan& plan)
{
    std::vector<std::wstring> displays;
    for (const PlannedWallpaper& planned : plan) {
        if (!planned.state.monitor.empty())
            displays.push_back(planned.state.monitor);
    }
    return displays;
}

std::vector<std::wstring> displaysLeftOut(const DesktopPlan& plan)
{
    std::vector<std::wstring> displays = displaysWithOwnState(plan);
    for (const PlannedWallpaper& planned : plan) {
        if (!planned.state.monitor.empty())
            continue;
        for (const std::wstring& display : planned.leftOut) {
            // A display that both has its own set-up and is in leftOut is listed once.
            if (std::find(displays.begin(), displays.end(), display) == displays.end())
                displays.push_back(display);
        }
    }
    return displays;
}

std::vector<std::wstring> displaysOf(const DesktopPlan& plan, const WallpaperState& state,
                                     const std::vector<std::wstring>& attached)
{
    std::vector<std::wstring> displays;
    const std::vector<std::wstring> own = displaysLeftOut(plan);
    for (const std::wstring& display : attached) {
        const bool hasOwn = std::find(own.begin(), own.end(), display) != own.end();
        // With an own set-up on B and attached A, B, C, the set-up for every display gets A and C,
        // and B's own set-up gets only B.
        if (state.monitor.empty() ? !hasOwn : display == state.monitor)
            displays.push_back(display);
    }
    return displays;
}

std::wstring describedDisplay(const std::wstring& target, const std::vector<std::wstring>& attached)
{
    if (!target.empty() || attached.empty())
        return target;
    // An empty target with A and B attached describes A.
    return attached.front();
}

std::wstring fitTarget(const DesktopPlan& plan, const std::wstring& chosen)
{
    // No display was chosen, so the change already goes to every display.
    if (chosen.empty())
        return chosen;
    for (const PlannedWallpaper& planned : plan) {
        if (planned.state.monitor == chosen)
            return chosen;
    }
    return {};
}
