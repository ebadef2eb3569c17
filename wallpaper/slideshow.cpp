// Turning a list of files into the new wallpaper, and the slideshow's step on every tick.
#include "wallpaper/wallpaper_engine.h"
#include "wallpaper/desktop.h"
#include "wallpaper/file_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

void WallpaperEngine::applyFileList(std::vector<std::wstring> paths) noexcept
{
    // A list we cannot take and a video open no file here: decided at once.
    if (!isValidSelection(paths) || isVideo(paths.front())) {
        cancelFileCheck();
        applyCheck(prepareFileList(imaging_, std::move(paths)));
        return;
    }
    // The change still waiting for a copy gives way to the newer request.
    dropWaitingChange();
    if (const HRESULT hr = checker_.start(std::move(paths)); FAILED(hr)) {
        events_.fileListChecking(false);
        events_.wallpaperNotify(kWallpaperChangeFailed, hr);
        return;
    }
    events_.fileListChecking(true);
    // A runner on this thread has the result already.
    takeFileCheck();
}

void WallpaperEngine::takeFileCheck() noexcept
{
    takeShellCopies();
    std::optional<FileListCheck> check = checker_.take();
    if (!check)
        return;
    events_.fileListChecking(false);
    applyCheck(std::move(*check));
}

void WallpaperEngine::cancelFileCheck() noexcept
{
    if (!checkingFiles())
        return;
    checker_.cancel();
    changeWaiting_.reset();
    events_.fileListChecking(false);
}

void WallpaperEngine::closeFileChecks() noexcept
{
    checker_.close();
    copier_.close();
}

void WallpaperEngine::applyCheck(FileListCheck check) noexcept
{
    if (FAILED(check.code)) {
        events_.wallpaperNotify(check.message ? *check.message : kWallpaperChangeFailed, check.code,
                                check.messageSuffix);
        return;
    }

    try {
        WallpaperState state;
        state.mode = check.mode;
        state.files = std::move(check.paths);
        state.monitor = displayForNextChange();
        state.fit = settings_.fitMode();
        state.index = 0;
        state.interval = settings_.slideshowInterval();
        state.position = 0.0;
        switchTo(changeTo(std::move(state)));
    } catch (...) {
        events_.wallpaperNotify(kWallpaperChangeFailed, E_OUTOFMEMORY);
    }
}

bool WallpaperEngine::advanceSlideshow() noexcept
{
    std::wstring target;
    try {
        target = displayForNextChange();
    } catch (...) {
        return false;
    }
    // The slideshow the chosen display shows moves on; for every display, or a display without
    // one, each slideshow does.
    const PlannedWallpaper* shown = target.empty() ? nullptr : ::shownOn(plan_, target);
    if (shown && shown->state.mode != ModeSlideshow)
        shown = nullptr;
    bool any = false;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (plan_[i].state.mode != ModeSlideshow || (shown && &plan_[i] != shown))
            continue;
        any = true;
        // A stopped slideshow does not start again; the next picture may stop another.
        (void)advance(plan_[i]);
    }
    return any;
}

void WallpaperEngine::slideshowTimerFired() noexcept
{
    std::optional<std::uint64_t> nearest;
    for (const PlannedWallpaper& planned : plan_) {
        if (planned.state.mode == ModeSlideshow && !planned.slideshowStopped)
            nearest = std::min(nearest.value_or(planned.nextPictureAt), planned.nextPictureAt);
    }
    if (!nearest)
        return;
    // The nearest is due whatever the clock says (the timer is its own proof); so is every
    // slideshow due within a moment of it or of now.
    constexpr std::uint64_t kSameMomentMs = 50;
    const std::uint64_t time = now();
    const std::uint64_t due = std::max(time, *nearest) + kSameMomentMs;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        PlannedWallpaper& planned = plan_[i];
        if (planned.state.mode != ModeSlideshow || planned.slideshowStopped || planned.nextPictureAt > due)
            continue;
        planned.nextPictureAt = time + static_cast<std::uint64_t>(planned.state.interval) * 1000u;
        (void)advance(planned);
    }
    planChanged(false);
}

bool WallpaperEngine::advance(PlannedWallpaper& planned) noexcept
{
    WallpaperState& state = planned.state;
    const std::uint64_t count = state.files.size();
    HRESULT result = E_UNEXPECTED;
    if (count != 0) {
        // Reduced so that a broken index still ends the loop after one full cycle.
        const std::uint64_t start = state.index % count;
        std::uint64_t shown = start;
        for (;;) {
            state.index = (shown + 1) % count;
            std::wstring copy;
            copyMissing_.reset();
            result = showPicture(plan_, state, state.files[state.index], &copy);
            if (result == E_PENDING && copyMissing_) {
                // The step comes once the picture's copy is made; until then the picture before stays.
                state.index = static_cast<std::size_t>(start);
                try {
                    std::erase_if(stepsWaiting_,
                                  [&state](const WaitingStep& step) { return step.monitor == state.monitor; });
                    stepsWaiting_.push_back({state.monitor, state.index, copyMissing_->picture});
                    return true;
                } catch (...) {
                    result = E_OUTOFMEMORY;
                }
            }
            if (SUCCEEDED(result)) {
                // The copy of the picture before is no longer shown.
                const bool copyReplaced = !planned.shownCopy.empty();
                planned.shownCopy = std::move(copy);
                // A copy of our own is known as ours at the next start only once it is saved.
                if (!planned.shownCopy.empty())
                    savePlan(PlanSave::Now);
                if (copyReplaced)
                    releaseUnusedPictures();
                return true;
            }
            // A file that does not answer is passed over, and the step ends there: the interface
            // waits for one file at most, and the next step goes on after it.
            if (result == kFileNotAnswered)
                return true;
            // A picture that fails is skipped at once; only a whole cycle of failures stops the show.
            shown = state.index;
            if (shown == start)
                break;
        }
    }
    planned.slideshowStopped = true;
    planChanged(false);
    events_.wallpaperNotify(kSlideshowFailed, result);
    return false;
}
