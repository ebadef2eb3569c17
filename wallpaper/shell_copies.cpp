// The copies the engine shows for pictures whose format the shell refuses: made on the runner,
// kept while a set-up of the plan has their picture, and waited for by the change or the
// slideshow step that needs one. The interface thread never decodes a picture and never waits.
#include "wallpaper/wallpaper_engine.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

bool showsPictures(WallpaperMode mode) noexcept
{
    return mode == ModeStill || mode == ModeSlideshow;
}

bool holds(const std::vector<std::wstring>& files, const std::wstring& picture) noexcept
{
    return std::find(files.begin(), files.end(), picture) != files.end();
}

} // namespace

HRESULT WallpaperEngine::copyFor(const std::wstring& picture, HRESULT refused, std::wstring& copy) noexcept
{
    try {
        collectShellCopies();
        const auto find = [this, &picture] {
            return std::find_if(shellCopies_.begin(), shellCopies_.end(),
                                [&picture](const ShellCopy& made) { return made.picture == picture; });
        };
        auto made = find();
        FileStamp stamp;
        // A picture written again since its copy was begun is copied again.
        if (made != shellCopies_.end() && stampOf(picture, stamp) && stamp != made->source) {
            shellCopies_.erase(made);
            made = shellCopies_.end();
        } else if (made == shellCopies_.end()) {
            // A copy the plan shows already, such as one taken up from the saved plan, serves.
            for (const PlannedWallpaper& planned : plan_) {
                if (!planned.shownCopy.empty() && showsPictures(planned.state.mode) &&
                    planned.state.index < planned.state.files.size() &&
                    planned.state.files[planned.state.index] == picture) {
                    copy = planned.shownCopy;
                    return S_OK;
                }
            }
        }
        if (made == shellCopies_.end()) {
            if (!copier_.making(picture)) {
                const std::wstring target = settings_.newDataFilePath();
                if (target.empty())
                    return E_FAIL;
                if (const HRESULT hr = copier_.start(picture, target); FAILED(hr))
                    return hr;
                // A runner on this thread has made it already.
                collectShellCopies();
            }
            made = find();
            if (made == shellCopies_.end()) {
                copyMissing_ = MissingCopy{picture, refused};
                return E_PENDING;
            }
        }
        if (made->result != S_OK)
            return made->result;
        copy = made->copy;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void WallpaperEngine::copyRefused(const std::wstring& picture) noexcept
{
    for (ShellCopy& made : shellCopies_) {
        if (made.picture != picture || made.result != S_OK)
            continue;
        const bool shown = std::any_of(plan_.begin(), plan_.end(), [&made](const PlannedWallpaper& planned) {
            return planned.shownCopy == made.copy;
        });
        if (!shown)
            DeleteFileW(made.copy.c_str());
        made.copy.clear();
        made.result = S_FALSE;
    }
}

void WallpaperEngine::collectShellCopies() noexcept
{
    try {
        for (ShellCopy& made : copier_.take()) {
            std::erase_if(shellCopies_, [&made](const ShellCopy& older) { return older.picture == made.picture; });
            shellCopies_.push_back(std::move(made));
        }
    } catch (...) {
        // Out of memory: a copy not kept is made again when its picture is next shown.
    }
}

void WallpaperEngine::takeShellCopies() noexcept
{
    collectShellCopies();
    if (changeWaiting_ && !copier_.making(changeWaiting_->picture)) {
        Change change = std::move(changeWaiting_->change);
        changeWaiting_.reset();
        if (!checker_.checking())
            events_.fileListChecking(false);
        commitOrWait(std::move(change));
    }

    std::vector<WaitingStep> steps;
    steps.swap(stepsWaiting_);
    bool stepped = false;
    for (WaitingStep& step : steps) {
        if (copier_.making(step.picture)) {
            try {
                stepsWaiting_.push_back(std::move(step));
            } catch (...) {
            }
            continue;
        }
        // The slideshow steps on as it would have; one that changed or ended meanwhile does not.
        for (PlannedWallpaper& planned : plan_) {
            if (planned.state.mode == ModeSlideshow && planned.state.monitor == step.monitor &&
                !planned.slideshowStopped && planned.state.index == step.shown &&
                holds(planned.state.files, step.picture)) {
                (void)advance(planned);
                stepped = true;
                break;
            }
        }
    }
    if (stepped)
        planChanged(false);
}

void WallpaperEngine::commitOrWait(Change change) noexcept
{
    std::optional<Change> retry;
    try {
        retry = change;
    } catch (...) {
    }
    copyMissing_.reset();
    const HRESULT result = commitChange(std::move(change), false);
    if (result == E_PENDING && copyMissing_ && retry) {
        const bool waiting = checkingFiles();
        try {
            changeWaiting_ = WaitingChange{std::move(*retry), copyMissing_->picture};
            if (!waiting)
                events_.fileListChecking(true);
            planChanged(false);
            return;
        } catch (...) {
            changeWaiting_.reset();
        }
    }
    planChanged(false);
    if (FAILED(result)) {
        events_.wallpaperNotify(kWallpaperChangeFailed, withoutWaiting(result));
        // The copies made for it go unless something else shows their pictures.
        releaseUnusedPictures();
    }
}

HRESULT WallpaperEngine::withoutWaiting(HRESULT result) const noexcept
{
    return result == E_PENDING && copyMissing_ ? copyMissing_->refused : result;
}

void WallpaperEngine::dropWaitingChange() noexcept
{
    if (!changeWaiting_)
        return;
    changeWaiting_.reset();
    if (!checkingFiles())
        events_.fileListChecking(false);
}

void WallpaperEngine::forgetUnusedCopies() noexcept
{
    const auto used = [this](const ShellCopy& made) {
        for (const PlannedWallpaper& planned : plan_) {
            if (holds(planned.state.files, made.picture))
                return true;
        }
        if (changeWaiting_) {
            for (const WallpaperState& state : changeWaiting_->change.states) {
                if (holds(state.files, made.picture))
                    return true;
            }
        }
        return false;
    };
    std::erase_if(shellCopies_, [&used](const ShellCopy& made) { return !used(made); });
}
