#include "wallpaper/wallpaper_engine.h"

#include "common/picture_files.h"
#include "settings/stored_pictures.h"
#include "platform/paths.h"
#include "wallpaper/desktop.h"
#include "wallpaper/shell_copy.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

const WallpaperState kNothingOfOurs{};

bool showsPictures(WallpaperMode mode) noexcept
{
    return mode == ModeStill || mode == ModeSlideshow;
}

// A still picture that every targeted display already shows, under the same position, with
// nothing else of ours on those displays and nothing of the shell's own in the way, needs no
// change and no undo record.
bool alreadyShown(const WallpaperState& state, const DesktopPlan& plan, const DesktopSnapshot& desktop) noexcept
{
    if (state.mode != ModeStill)
        return false;
    for (const PlannedWallpaper& planned : plan) {
        const bool onTarget = state.monitor.empty() || planned.state.monitor.empty() ||
                              planned.state.monitor == state.monitor;
        if (onTarget && planned.state.mode != ModeStill)
            return false;
    }
    if (!desktop.enabled || desktop.slideshowItems || desktop.position != state.fit)
        return false;
    bool anyTargeted = false;
    for (const AttachedDisplay& display : desktop.displays) {
        if (!state.monitor.empty() && display.monitorId != state.monitor)
            continue;
        anyTargeted = true;
        if (!equalsIgnoringAsciiCase(display.wallpaper, state.files.front()))
            return false;
    }
    return anyTargeted;
}

bool isSeparator(wchar_t c) noexcept
{
    return c == L'\\' || c == L'/';
}

// Paths compared as paths: either separator, and runs of them, count as one.
bool samePath(std::wstring_view left, std::wstring_view right) noexcept
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (isSeparator(left[i]) && isSeparator(right[j])) {
            while (i < left.size() && isSeparator(left[i]))
                ++i;
            while (j < right.size() && isSeparator(right[j]))
                ++j;
            continue;
        }
        if (left[i] != right[j])
            return false;
        ++i;
        ++j;
    }
    return i == left.size() && j == right.size();
}

bool samePaths(const std::vector<std::wstring>& left, const std::vector<std::wstring>& right) noexcept
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!samePath(left[i], right[i]))
            return false;
    }
    return true;
}

// Two set-ups that differ at most in their fit.
bool sameButFit(const WallpaperState& left, const WallpaperState& right) noexcept
{
    return left.mode == right.mode && left.monitor == right.monitor && samePaths(left.files, right.files);
}

bool targetsOverlap(const std::wstring& left, const std::wstring& right) noexcept
{
    return left.empty() || right.empty() || left == right;
}

} // namespace

WallpaperEngine::WallpaperEngine(IDesktopWallpaper& desktop, IWICImagingFactory& imaging, Settings& settings,
                                 WallpaperEvents& events, FileCheckRunner* fileChecks,
                                 std::function<void()> fileCheckFinished, std::function<std::uint64_t()> clock) noexcept
    : desktop_(desktop),
      imaging_(imaging),
      settings_(settings),
      events_(events),
      clock_(std::move(clock)),
      fileChecks_(fileChecks ? *fileChecks : inlineChecks_),
      copier_(fileChecks_, fileCheckFinished, [this] { return now(); }),
      checker_(fileChecks_, std::move(fileCheckFinished))
{
}

std::uint64_t WallpaperEngine::now() const noexcept
{
    return clock_ ? clock_() : GetTickCount64();
}

std::vector<std::wstring> WallpaperEngine::attachedDisplays() const
{
    std::vector<std::wstring> ids;
    for (AttachedDisplay& display : listDisplays(desktop_))
        ids.push_back(std::move(display.monitorId));
    return ids;
}

std::wstring WallpaperEngine::describedDisplay() const
{
    return ::describedDisplay(displayForNextChange(), knownDisplays_);
}

void WallpaperEngine::learnDisplays(const DesktopSnapshot& desktop) noexcept
{
    try {
        std::vector<std::wstring> ids;
        for (const AttachedDisplay& display : desktop.displays)
            ids.push_back(display.monitorId);
        knownDisplays_ = std::move(ids);
    } catch (...) {
    }
}

const WallpaperState& WallpaperEngine::currentState() const noexcept
{
    try {
        if (const PlannedWallpaper* planned = ::shownOn(plan_, describedDisplay()))
            return planned->state;
    } catch (...) {
    }
    return kNothingOfOurs;
}

const PlannedWallpaper* WallpaperEngine::shownOn(const std::wstring& display) const noexcept
{
    return ::shownOn(plan_, display);
}

UINT WallpaperEngine::slideshowPeriod() const noexcept
{
    const std::uint64_t time = now();
    std::optional<std::uint64_t> nearest;
    for (const PlannedWallpaper& planned : plan_) {
        if (planned.state.mode == ModeSlideshow && !planned.slideshowStopped)
            nearest = std::min(nearest.value_or(planned.nextPictureAt), planned.nextPictureAt);
    }
    if (!nearest)
        return 0;
    return static_cast<UINT>(std::max<std::uint64_t>(*nearest > time ? *nearest - time : 0, USER_TIMER_MINIMUM));
}

std::wstring WallpaperEngine::displayForNextChange() const
{
    return ::displayForNextChange(settings_.fitMode(), settings_.targetMonitor());
}

bool WallpaperEngine::defaultUsable() const noexcept
{
    const std::wstring& path = settings_.defaultWallpaperPath();
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

PlannedWallpaper* WallpaperEngine::findVideo(VideoId video) noexcept
{
    for (PlannedWallpaper& planned : plan_) {
        if (video != 0 && planned.video == video)
            return &planned;
    }
    return nullptr;
}

HRESULT WallpaperEngine::captureUndoEntry(const std::wstring& target, UndoEntry& entry) noexcept
{
    try {
        entry.target = target;
        entry.states.clear();
        for (const PlannedWallpaper& planned : plan_) {
            if (!replacedBy(planned.state, target))
                continue;
            entry.states.push_back(planned.state);
            // An undo reopens a playing video where it was.
            if (video_ && planned.video != 0 && video_->videoShown(planned.video))
                entry.states.back().position = video_->positionOf(planned.video);
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    const HRESULT captured = captureDesktop(desktop_, entry.desktop);
    if (SUCCEEDED(captured))
        learnDisplays(entry.desktop);
    return captured;
}

WallpaperEngine::Change WallpaperEngine::changeTo(WallpaperState state) const
{
    Change change;
    change.target = state.monitor;
    change.states.push_back(std::move(state));
    return change;
}

WallpaperEngine::Change WallpaperEngine::undoChange() const
{
    Change change;
    change.target = undoEntry_->target;
    change.states = undoEntry_->states;
    change.restoring = true;
    // An undone video is drawn with the colour it had.
    change.background = undoEntry_->desktop.backgroundColor;
    return change;
}

HRESULT WallpaperEngine::commitState(WallpaperState state, bool restoring, bool videoReady) noexcept
{
    if (restoring && !undoEntry_)
        return E_UNEXPECTED;
    try {
        Change change = restoring ? undoChange() : changeTo(std::move(state));
        // A commit handed in directly supersedes what still opens for its displays.
        cancelChangesTo(change.target);
        // A restored video comes back with the state handed in, which carries the video.
        if (restoring && videoReady) {
            for (WallpaperState& restored : change.states) {
                if (restored.mode == ModeVideo && restored.monitor == state.monitor)
                    restored = state;
            }
        }
        return withoutWaiting(commitChange(std::move(change), videoReady));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WallpaperEngine::commitChange(Change change, bool videosReady) noexcept
{
    for (const WallpaperState& state : change.states) {
        // A video state is committed together with its ready video, which the video side hands over.
        if ((state.mode == ModeVideo) && !videosReady)
            return E_INVALIDARG;
        // Guards against states that would index past their files.
        if (showsPictures(state.mode) && state.index >= state.files.size())
            return E_INVALIDARG;
    }
    if (change.restoring && !undoEntry_)
        return E_UNEXPECTED;

    UndoEntry before;
    if (const HRESULT hr = captureUndoEntry(change.target, before); FAILED(hr))
        return hr;

    const bool anyPictures = std::any_of(change.states.begin(), change.states.end(),
                                         [](const WallpaperState& state) { return showsPictures(state.mode); });
    // A display that could not be captured could not be put back either: a change that would
    // touch one is refused before anything changes.
    // An undo for a display that is gone would bring back a set-up nothing shows.
    if (change.restoring && !change.target.empty() &&
        std::none_of(before.desktop.displays.begin(), before.desktop.displays.end(),
                     [&change](const AttachedDisplay& display) { return display.monitorId == change.target; }))
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (const HRESULT hr = change.restoring
                               ? unreadableTouchedByRestore(before.desktop, undoEntry_->desktop, change.target)
                           : anyPictures ? unreadableTouchedBy(before.desktop, change.target)
                                         : S_OK;
        FAILED(hr))
        return hr;
    if (!change.restoring && change.states.size() == 1 && alreadyShown(change.states.front(), plan_, before.desktop))
        return S_FALSE;

    // The plan after the change: the target's set-ups replaced by the new ones.
    DesktopPlan next;
    std::vector<VideoId> ended;
    std::vector<std::size_t> added;
    try {
        for (const PlannedWallpaper& planned : plan_) {
            if (change.resuming || !replacedBy(planned.state, change.target))
                next.push_back(planned);
            else if (planned.video != 0)
                ended.push_back(planned.video);
        }
        change.videos.resize(change.states.size(), 0);
        const std::uint64_t time = now();
        for (std::size_t i = 0; i < change.states.size(); ++i) {
            PlannedWallpaper planned;
            planned.state = change.states[i];
            planned.resumed = change.resuming;
            if (planned.state.monitor.empty())
                planned.leftOut = change.leftOut;
            if (planned.state.mode == ModeVideo)
                planned.video = change.videos[i] != 0 ? change.videos[i] : ++lastVideo_;
            // A new or restored slideshow shows its next picture a full interval from now.
            planned.nextPictureAt = time + static_cast<std::uint64_t>(planned.state.interval) * 1000u;
            added.push_back(next.size());
            next.push_back(std::move(planned));
        }
        // A video that the change carries over as it is goes on playing.
        std::erase_if(ended, [&next](VideoId video) {
            return std::any_of(next.begin(), next.end(), [video](const PlannedWallpaper& kept) { return kept.video == video; });
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }

    HRESULT result = S_OK;
    std::vector<std::wstring> copies;
    if (change.restoring)
        result = restoreDesktop(desktop_, undoEntry_->desktop, change.target);
    else if (anyPictures)
        result = showPictures(next, added, copies);
    if (FAILED(result)) {
        // Put back whatever the failed change touched; the failure itself is what gets reported.
        // Its copies stay with their pictures for a change that tries again.
        (void)restoreDesktop(desktop_, before.desktop);
        return result;
    }
    for (std::size_t i = 0; i < copies.size() && i < added.size(); ++i)
        next[added[i]].shownCopy = std::move(copies[i]);

    // A set-up for every display that no display shows any more ends.
    try {
        const std::vector<std::wstring>& attached = knownDisplays_;
        std::erase_if(next, [&](const PlannedWallpaper& planned) {
            if (!planned.state.monitor.empty() || attached.empty() || !displaysOf(next, planned.state, attached).empty())
                return false;
            if (planned.video != 0)
                ended.push_back(planned.video);
            return true;
        });
    } catch (...) {
    }

    if (change.restoring) {
        // An undo brings back the settings of the state it restores; a state of nothing of
        // ours takes the position the shell had.
        const WallpaperState restored = undoEntry_->stateOfTarget();
        const FitMode fit = restored.mode == ModeNone ? undoEntry_->desktop.position : restored.fit;
        reportSettingsFailure(settings_.setFitMode(fit));
        if (restored.mode == ModeSlideshow)
            reportSettingsFailure(settings_.setSlideshowInterval(restored.interval));
        dropUndoEntry();
    } else if (!change.resuming) {
        keepUndoEntry(std::move(before));
    }

    // The shell has one position for all of its pictures: every still and slideshow shows with it.
    if (change.restoring || anyPictures) {
        DESKTOP_WALLPAPER_POSITION position{};
        if (SUCCEEDED(desktop_.GetPosition(&position))) {
            for (PlannedWallpaper& planned : next) {
                if (showsPictures(planned.state.mode))
                    planned.state.fit = static_cast<FitMode>(position);
            }
        }
    }

    COLORREF background = 0;
    if (videosReady)
        (void)desktop_.GetBackgroundColor(&background);
    plan_ = std::move(next);
    // The ended videos stop and their windows close; the change's own become the shown ones.
    if (video_) {
        video_->showCommittedVideos(change.id, ended, background);
        updateExclusions();
    }
    events_.wallpaperShown(currentState().mode);
    planChanged(true);
    releaseUnusedPictures();
    return S_OK;
}

HRESULT WallpaperEngine::showPictures(const DesktopPlan& next, const std::vector<std::size_t>& added,
                                      std::vector<std::wstring>& copies) noexcept
{
    try {
        copies.assign(added.size(), std::wstring());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // The picture for every display goes first, so that a display's own comes over it.
    for (const bool everyDisplay : {true, false}) {
        for (std::size_t i = 0; i < added.size(); ++i) {
            const WallpaperState& state = next[added[i]].state;
            if (!showsPictures(state.mode) || state.monitor.empty() != everyDisplay)
                continue;
            if (const HRESULT hr = showPicture(next, state, state.files[state.index], &copies[i]); FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT WallpaperEngine::showPicture(const DesktopPlan& next, const WallpaperState& state,
                                     const std::wstring& picture, std::wstring* copy) noexcept
{
    std::vector<std::wstring> displays;
    bool aroundOwn = false;
    try {
        aroundOwn = state.monitor.empty() && !displaysLeftOut(next).empty();
        if (aroundOwn)
            displays = displaysOf(next, state, knownDisplays_);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // Every display has its own set-up: the one for every display is shown nowhere, and never
    // over theirs.
    if (aroundOwn && displays.empty())
        return S_FALSE;
    // A picture handed over by the video side is one the shell reads: it needs no copy.
    ShellCopies* const copies = copy ? static_cast<ShellCopies*>(this) : nullptr;
    // A share that does not answer holds the interface up for a moment only.
    const FileCheck checkFile = [this](const std::wstring& path) noexcept {
        return checkFileWithin(fileChecks_, path);
    };
    if (displays.empty())
        return applyStillImage(desktop_, state.monitor, picture, state.fit, copies, copy, checkFile);
    // Every display but those with their own set-up, one by one; a copy shown on the first serves
    // the others.
    std::wstring made;
    for (const std::wstring& display : displays) {
        const HRESULT hr = made.empty()
                               ? applyStillImage(desktop_, display, picture, state.fit, copies, &made, checkFile)
                               : applyStillImage(desktop_, display, made, state.fit, nullptr, nullptr, checkFile);
        if (FAILED(hr))
            return hr;
    }
    if (copy)
        *copy = std::move(made);
    return S_OK;
}

void WallpaperEngine::cancelChangesTo(const std::wstring& target) noexcept
{
    if (changeWaiting_ && targetsOverlap(changeWaiting_->change.target, target))
        dropWaitingChange();
    std::erase_if(pendingChanges_, [&](const std::pair<ChangeId, Change>& pending) {
        // A video taken up at start keeps to its own displays: only a change to its own target or
        // to every display replaces it.
        const bool replaced = pending.second.resuming ? target.empty() || pending.second.target == target
                                                      : targetsOverlap(pending.second.target, target);
        if (!replaced)
            return false;
        if (video_)
            video_->cancelChange(pending.first);
        return true;
    });
}

void WallpaperEngine::switchTo(Change change) noexcept
{
    if (!change.resuming) {
        // The user's own change comes before anything an earlier run left to take up.
        savedPlan_.reset();
        cancelChangesTo(change.target);
    }
    const bool anyVideo = std::any_of(change.states.begin(), change.states.end(),
                                      [](const WallpaperState& state) { return state.mode == ModeVideo; });
    if (!anyVideo) {
        commitOrWait(std::move(change));
        return;
    }

    // The videos open in the background; the change is committed once all of them are ready.
    HRESULT result = video_ ? S_OK : E_NOTIMPL;
    const ChangeId id = ++lastChange_;
    change.id = id;
    try {
        // A video for every display leaves out the displays that keep their own set-up.
        std::vector<std::wstring> excluded;
        if (!change.target.empty()) {
            excluded = displaysWithOwnState(plan_);
            if (std::find(excluded.begin(), excluded.end(), change.target) == excluded.end())
                excluded.push_back(change.target);
        } else {
            if (change.resuming) {
                excluded = displaysLeftOut(plan_);
                excluded.insert(excluded.end(), change.leftOut.begin(), change.leftOut.end());
            }
            for (const WallpaperState& state : change.states) {
                if (!state.monitor.empty())
                    excluded.push_back(state.monitor);
            }
            std::vector<std::wstring> once;
            for (std::wstring& display : excluded) {
                if (std::find(once.begin(), once.end(), display) == once.end())
                    once.push_back(std::move(display));
            }
            excluded = std::move(once);
        }
        change.videos.assign(change.states.size(), 0);
        for (std::size_t i = 0; i < change.states.size() && SUCCEEDED(result); ++i) {
            const WallpaperState& state = change.states[i];
            if (state.mode != ModeVideo)
                continue;
            change.videos[i] = ++lastVideo_;
            result = video_->openVideo(id, change.videos[i], state,
                                       state.monitor.empty() ? excluded : std::vector<std::wstring>(),
                                       change.background);
        }
        if (SUCCEEDED(result))
            pendingChanges_.emplace_back(id, std::move(change));
    } catch (...) {
        result = E_OUTOFMEMORY;
    }
    if (FAILED(result)) {
        if (video_)
            video_->cancelChange(id);
        planChanged(false);
        events_.wallpaperNotify(kVideoOpenFailed, result);
        return;
    }
    events_.videoOpening();
    planChanged(false);
}

HRESULT WallpaperEngine::videosReady(ChangeId change) noexcept
{
    const auto pending = std::find_if(pendingChanges_.begin(), pendingChanges_.end(),
                                      [change](const auto& entry) { return entry.first == change; });
    if (pending == pendingChanges_.end())
        return E_UNEXPECTED;
    Change ready = std::move(pending->second);
    pendingChanges_.erase(pending);
    return withoutWaiting(commitChange(std::move(ready), true));
}

void WallpaperEngine::changeFailed(ChangeId change) noexcept
{
    std::erase_if(pendingChanges_, [change](const auto& entry) { return entry.first == change; });
    // Videos taken up from the saved plan that could not open leave their displays to the shell.
    savePlan(PlanSave::WhenDue);
}

void WallpaperEngine::updateExclusions() noexcept
{
    try {
        const std::vector<std::wstring> own = displaysLeftOut(plan_);
        for (const PlannedWallpaper& planned : plan_) {
            if (planned.video != 0 && planned.state.monitor.empty())
                video_->excludeDisplays(planned.video, own);
        }
    } catch (...) {
    }
}

void WallpaperEngine::setFit(FitMode fit) noexcept
{
    const std::wstring target = [this] {
        try {
            return fitTarget(plan_, displayForNextChange());
        } catch (...) {
            return std::wstring();
        }
    }();
    // Span covers every display and never combines with one chosen display or a display's own set-up.
    if (fit == FitSpan && (!settings_.targetMonitor().empty() || !displaysWithOwnState(plan_).empty()))
        return;

    // Without a set-up of ours there, the fit is the shell's position for its own pictures.
    bool pictures = true;
    bool targeted = false;
    bool inForce = fit == settings_.fitMode();
    for (const PlannedWallpaper& planned : plan_) {
        if (!replacedBy(planned.state, target))
            continue;
        if (!targeted)
            pictures = false;
        targeted = true;
        inForce = inForce && planned.state.fit == fit;
        if (planned.video == 0 || !video_ || !video_->videoShown(planned.video))
            pictures = true;
    }
    const bool opening = std::any_of(pendingChanges_.begin(), pendingChanges_.end(),
                                     [&](const auto& entry) { return targetsOverlap(entry.second.target, target); });
    // The fit in force needs nothing, unless a video opening over it waits for it.
    if (inForce && !opening) {
        DESKTOP_WALLPAPER_POSITION position = DWPOS_FILL;
        if (!pictures || (SUCCEEDED(desktop_.GetPosition(&position)) && position == fit))
            return;
    }

    cancelChangesTo(target);

    UndoEntry before;
    if (const HRESULT hr = captureUndoEntry(target, before); FAILED(hr)) {
        planChanged(false);
        events_.wallpaperNotify(kFitChangeFailed, hr);
        return;
    }
    // A playing video is drawn again with the new fit; the shell's pictures take its position.
    HRESULT changed = S_OK;
    std::vector<PlannedWallpaper*> redrawn;
    for (PlannedWallpaper& planned : plan_) {
        if (!replacedBy(planned.state, target) || planned.video == 0 || !video_ || !video_->videoShown(planned.video))
            continue;
        changed = video_->redrawVideo(planned.video, fit, std::nullopt);
        if (FAILED(changed))
            break;
        redrawn.push_back(&planned);
    }
    if (SUCCEEDED(changed) && pictures)
        changed = desktop_.SetPosition(static_cast<DESKTOP_WALLPAPER_POSITION>(fit));
    if (FAILED(changed)) {
        // The videos already drawn with it go back to their own fits.
        for (PlannedWallpaper* planned : redrawn)
            (void)video_->redrawVideo(planned->video, planned->state.fit, std::nullopt);
        planChanged(false);
        events_.wallpaperNotify(kFitChangeFailed, changed);
        return;
    }
    for (PlannedWallpaper& planned : plan_) {
        if (replacedBy(planned.state, target) || (pictures && showsPictures(planned.state.mode)))
            planned.state.fit = fit;
    }
    keepUndoEntry(std::move(before));
    reportSettingsFailure(settings_.setFitMode(fit));
    // Saved with the fit it has now.
    planChanged(false);
}

void WallpaperEngine::setSlideshowInterval(std::int32_t seconds) noexcept
{
    if (const HRESULT hr = settings_.setSlideshowInterval(seconds); FAILED(hr)) {
        reportSettingsFailure(hr);
        return;
    }
    std::wstring target;
    try {
        target = fitTarget(plan_, displayForNextChange());
    } catch (...) {
    }
    bool changed = false;
    for (PlannedWallpaper& planned : plan_) {
        if (planned.state.mode != ModeSlideshow || !replacedBy(planned.state, target))
            continue;
        planned.state.interval = seconds;
        // The next picture comes a full interval from now.
        planned.nextPictureAt = now() + static_cast<std::uint64_t>(seconds) * 1000u;
        changed = true;
    }
    if (changed)
        planChanged(true);
}

// The playing videos with only other fits are drawn again with the entry's fits and colour
// instead of being opened again.
bool WallpaperEngine::undoRedrawsVideo() const noexcept
{
    const std::vector<WallpaperState>& states = undoEntry_->states;
    if (states.empty())
        return false;
    bool anotherFit = false;
    std::size_t replaced = 0;
    for (const PlannedWallpaper& planned : plan_) {
        if (!replacedBy(planned.state, undoEntry_->target))
            continue;
        ++replaced;
        const auto same = std::find_if(states.begin(), states.end(), [&](const WallpaperState& state) {
            return sameButFit(state, planned.state);
        });
        if (same == states.end() || planned.state.mode != ModeVideo || !video_ || !video_->videoShown(planned.video))
            return false;
        anotherFit = anotherFit || same->fit != planned.state.fit;
    }
    return anotherFit && replaced == states.size();
}

void WallpaperEngine::undoVideoFit() noexcept
{
    const COLORREF colour = undoEntry_->desktop.backgroundColor;
    FitMode fit = kDefaultFit;
    for (PlannedWallpaper& planned : plan_) {
        if (!replacedBy(planned.state, undoEntry_->target))
            continue;
        for (const WallpaperState& state : undoEntry_->states) {
            if (!sameButFit(state, planned.state))
                continue;
            if (const HRESULT hr = video_->redrawVideo(planned.video, state.fit, colour); FAILED(hr)) {
                events_.wallpaperNotify(kVideoFitUndoFailed, hr);
                return;
            }
            planned.state.fit = state.fit;
            fit = state.fit;
        }
    }
    cancelChangesTo(undoEntry_->target);
    dropUndoEntry();
    reportSettingsFailure(settings_.setFitMode(fit));
    planChanged(false);
    releaseUnusedPictures();
}

void WallpaperEngine::undoLastChange() noexcept
{
    if (!undoEntry_)
        return;
    cancelFileCheck();
    if (undoRedrawsVideo()) {
        undoVideoFit();
        return;
    }
    try {
        switchTo(undoChange());
    } catch (...) {
        events_.wallpaperNotify(kWallpaperChangeFailed, E_OUTOFMEMORY);
    }
}

void WallpaperEngine::showDefaultWallpaper() noexcept
{
    cancelFileCheck();
    try {
        WallpaperState state;
        state.mode = ModeStill;
        state.files.push_back(settings_.defaultWallpaperPath());
        state.fit = settings_.fitMode();
        switchTo(changeTo(std::move(state)));
    } catch (...) {
        events_.wallpaperNotify(kWallpaperChangeFailed, E_OUTOFMEMORY);
    }
}

HRESULT WallpaperEngine::videoStopped(VideoId video, const std::wstring& framePath) noexcept
{
    PlannedWallpaper* planned = findVideo(video);
    if (!planned)
        return E_UNEXPECTED;
    HRESULT result = S_FALSE;
    if (!framePath.empty()) {
        result = showPicture(plan_, planned->state, framePath, nullptr);
        if (SUCCEEDED(result)) {
            try {
                planned->state.mode = ModeStill;
                planned->state.files.assign(1, framePath);
                planned->state.index = 0;
                planned->video = 0;
            } catch (...) {
                result = E_OUTOFMEMORY;
            }
        }
    }
    // Without it the shell's own wallpaper, which lay under the video, shows.
    if (planned->video == video)
        std::erase_if(plan_, [video](const PlannedWallpaper& entry) { return entry.video == video; });
    events_.wallpaperShown(currentState().mode);
    planChanged(false);
    if (SUCCEEDED(result))
        releaseUnusedPictures();
    return result;
}

HRESULT WallpaperEngine::videoFramesChosen(const std::vector<std::pair<VideoId, std::wstring>>& frames) noexcept
{
    if (frames.empty())
        return E_INVALIDARG;
    Change change;
    try {
        // The stills keep the videos' fits and displays, so they look as the videos did; the commit
        // records the videos, at their positions, for undo. One video changes its own displays,
        // several every display.
        const PlannedWallpaper* first = findVideo(frames.front().first);
        if (!first)
            return E_UNEXPECTED;
        change.target = frames.size() == 1 ? first->state.monitor : std::wstring();
        for (const PlannedWallpaper& planned : plan_) {
            if (!replacedBy(planned.state, change.target))
                continue;
            WallpaperState state = planned.state;
            const auto frame = std::find_if(frames.begin(), frames.end(),
                                            [&](const auto& chosen) { return chosen.first == planned.video; });
            if (frame != frames.end()) {
                state.mode = ModeStill;
                state.files.assign(1, frame->second);
                state.index = 0;
                state.position = 0.0;
            }
            // Another display's video is carried over, playing on.
            change.videos.push_back(frame != frames.end() ? 0 : planned.video);
            change.states.push_back(std::move(state));
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    cancelFileCheck();
    cancelChangesTo(change.target);
    const bool carriesVideos = std::any_of(change.videos.begin(), change.videos.end(), [](VideoId id) { return id != 0; });
    const HRESULT result = withoutWaiting(commitChange(std::move(change), carriesVideos));
    planChanged(false);
    return result;
}

HRESULT WallpaperEngine::commitVideoFrame(const std::wstring& framePath) noexcept
{
    try {
        const PlannedWallpaper* planned = ::shownOn(plan_, describedDisplay());
        if (!planned || planned->video == 0)
            return HRESULT_FROM_WIN32(ERROR_NOT_READY);
        return videoFramesChosen({{planned->video, framePath}});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void WallpaperEngine::displaysChanged() noexcept
{
    std::vector<VideoId> ended;
    try {
        const std::vector<std::wstring> attached = attachedDisplays();
        // Without a listing nothing is known to be gone (the shell may be restarting).
        if (attached.empty())
            return;
        knownDisplays_ = attached;
        const auto isGone = [&attached](const std::wstring& monitor) {
            return !monitor.empty() && std::find(attached.begin(), attached.end(), monitor) == attached.end();
        };
        // The undo of a display that is gone, or of its own set-up, has nothing to bring back.
        if (undoEntry_) {
            if (isGone(undoEntry_->target))
                dropUndoEntry();
            else
                std::erase_if(undoEntry_->states, [&](const WallpaperState& state) { return isGone(state.monitor); });
        }
        const std::size_t before = plan_.size();
        const auto end = [&ended](const PlannedWallpaper& planned) {
            if (planned.video != 0)
                ended.push_back(planned.video);
            return true;
        };
        std::erase_if(plan_,
                      [&](const PlannedWallpaper& planned) { return isGone(planned.state.monitor) && end(planned); });
        // A display that goes ends only what it alone held: the set-up for every display ends when
        // every display left has its own.
        const std::vector<std::wstring> own = displaysLeftOut(plan_);
        const bool everyDisplayHasItsOwn =
            std::all_of(attached.begin(), attached.end(),
                        [&own](const std::wstring& id) { return std::find(own.begin(), own.end(), id) != own.end(); });
        std::erase_if(plan_, [&](const PlannedWallpaper& planned) {
            return planned.state.monitor.empty() && everyDisplayHasItsOwn && end(planned);
        });
        if (plan_.size() == before)
            return;
    } catch (...) {
        return;
    }
    if (video_) {
        video_->showCommittedVideos(0, ended, 0);
        updateExclusions();
    }
    events_.wallpaperShown(currentState().mode);
    planChanged(false);
    releaseUnusedPictures();
}

void WallpaperEngine::releaseUnusedPictures() noexcept
{
    try {
        std::vector<std::wstring> used;
        for (const PlannedWallpaper& planned : plan_) {
            used.insert(used.end(), planned.state.files.begin(), planned.state.files.end());
            used.push_back(planned.shownCopy);
        }
        used.push_back(settings_.defaultWallpaperPath());
        used.insert(used.end(), shellPictures_.begin(), shellPictures_.end());
        if (undoEntry_) {
            for (const WallpaperState& state : undoEntry_->states)
                used.insert(used.end(), state.files.begin(), state.files.end());
            for (const AttachedDisplay& display : undoEntry_->desktop.displays)
                used.push_back(display.wallpaper);
        }
        if (savedPlan_) {
            for (const SavedDisplay& saved : *savedPlan_) {
                used.insert(used.end(), saved.state.files.begin(), saved.state.files.end());
                used.push_back(saved.shellPicture);
            }
        }
        for (const auto& pending : pendingChanges_) {
            for (const WallpaperState& state : pending.second.states)
                used.insert(used.end(), state.files.begin(), state.files.end());
        }
        forgetUnusedCopies();
        for (const ShellCopy& made : shellCopies_)
            used.push_back(made.copy);
        for (std::wstring& target : copier_.targets())
            used.push_back(std::move(target));
        removeStoredPicturesExcept(settings_.dataFolder(), used);
    } catch (...) {
        // Out of memory: the pictures stay until the next change.
    }
}

void WallpaperEngine::sweepStoredPictures() noexcept
{
    DesktopSnapshot shown;
    // A display whose wallpaper cannot be read might show one of ours: nothing goes then.
    if (FAILED(captureDesktop(desktop_, shown)))
        return;
    learnDisplays(shown);
    if (!shown.unreadable.empty())
        return;
    try {
        shellPictures_.clear();
        for (AttachedDisplay& display : shown.displays)
            shellPictures_.push_back(std::move(display.wallpaper));
    } catch (...) {
        return;
    }
    releaseUnusedPictures();
}

// The entry's desktop is what the shell went on showing where the change did not reach, so its
// pictures stay in use until the next capture records the shell again.
void WallpaperEngine::dropUndoEntry() noexcept
{
    if (!undoEntry_)
        return;
    try {
        for (AttachedDisplay& display : undoEntry_->desktop.displays)
            shellPictures_.push_back(std::move(display.wallpaper));
    } catch (...) {
    }
    undoEntry_.reset();
}

void WallpaperEngine::keepUndoEntry(UndoEntry entry) noexcept
{
    undoEntry_ = std::move(entry);
    // The new entry records everything the shell showed.
    shellPictures_.clear();
}

void WallpaperEngine::reportSettingsFailure(HRESULT code) noexcept
{
    if (FAILED(code))
        events_.wallpaperNotify(kSettingsSaveFailed, code);
}
