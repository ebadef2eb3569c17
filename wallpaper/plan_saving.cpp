// The wallpaper engine's saved plan: what each display shows, written to the data folder as it
// changes, and taken up again at the next start.
#include "wallpaper/wallpaper_engine.h"

#include <algorithm>

#include "platform/paths.h"
#include "settings/file_system.h"
#include "wallpaper/desktop.h"

namespace {

// The positions that move by themselves are written at most this often.
constexpr std::uint64_t kPositionSaveMs = 60'000;

// The plan without what moves by itself (the slideshows' and videos' positions): a change of it is
// written at once. Taken from the plan alone, so that a slideshow's step asks nothing of the shell.
std::vector<WallpaperState> shapeOf(const DesktopPlan& plan)
{
    std::vector<WallpaperState> shape;
    for (const PlannedWallpaper& planned : plan) {
        shape.push_back(planned.state);
        shape.back().index = 0;
        shape.back().position = 0.0;
    }
    return shape;
}

} // namespace

std::wstring WallpaperEngine::savedPlanPath() const
{
    if (settings_.dataFolder().empty())
        return {};
    return joinPath(settings_.dataFolder(), kSavedPlanFileName);
}

void WallpaperEngine::loadSavedPlan() noexcept
{
    keepingPlan_ = true;
    try {
        const std::wstring path = savedPlanPath();
        // An oversized file is not even read.
        WIN32_FILE_ATTRIBUTE_DATA file{};
        if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file) ||
            file.nFileSizeHigh != 0 || file.nFileSizeLow > kLongestSavedPlan)
            return;
        std::string bytes;
        if (FAILED(readWholeFile(path, bytes)))
            return;
        savedPlan_ = decodeSavedPlan(bytes);
        if (savedPlan_)
            savedBytes_ = std::move(bytes);
    } catch (...) {
        savedPlan_.reset();
    }
}

std::optional<std::vector<SavedDisplay>> WallpaperEngine::savedDisplays() const
{
    std::vector<AttachedDisplay> shown;
    std::vector<UnreadableDisplay> unreadable;
    // A display the shell cannot read now is saved at the next chance, not left out.
    if (FAILED(listDisplayPictures(desktop_, shown, unreadable)) || !unreadable.empty() ||
        (shown.empty() && !plan_.empty()))
        return std::nullopt;
    std::vector<SavedDisplay> displays;
    for (AttachedDisplay& display : shown) {
        const PlannedWallpaper* planned = ::shownOn(plan_, display.monitorId);
        if (!planned || planned->state.mode == ModeNone)
            continue;
        SavedDisplay saved{std::move(display.monitorId), planned->state, std::move(display.wallpaper)};
        if (video_ && planned->video != 0 && video_->videoShown(planned->video))
            saved.state.position = video_->positionOf(planned->video);
        displays.push_back(std::move(saved));
    }
    return displays;
}

void WallpaperEngine::savePlan(PlanSave when) noexcept
{
    // The plan an earlier run left is not overwritten before it is taken up, nor while its videos
    // still open.
    const bool resuming = std::any_of(pendingChanges_.begin(), pendingChanges_.end(),
                                      [](const auto& pending) { return pending.second.resuming; });
    if (!keepingPlan_ || savedPlan_ || resuming)
        return;
    try {
        const std::wstring path = savedPlanPath();
        if (path.empty())
            return;
        std::vector<WallpaperState> shape = shapeOf(plan_);
        const std::uint64_t time = now();
        if (when == PlanSave::WhenDue && shape == savedShape_ && time - savedAt_ < kPositionSaveMs)
            return;
        const std::optional<std::vector<SavedDisplay>> displays = savedDisplays();
        if (!displays)
            return;
        std::string bytes = encodeSavedPlan(*displays);
        // A plan too large to be read back is not written: the file keeps the last one that was.
        // A file that cannot be written now is written at the next change. Either is told once.
        const HRESULT written = bytes.empty() ? HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
                                : bytes == savedBytes_
                                    ? S_OK
                                    : writeFileAtomically(settings_.fileSystem(), path, bytes, ExistingFile::Replace);
        if (FAILED(written)) {
            if (!planSaveFailed_)
                events_.wallpaperNotify(kPlanSaveFailed, written);
            planSaveFailed_ = true;
            return;
        }
        planSaveFailed_ = false;
        savedBytes_ = std::move(bytes);
        savedShape_ = std::move(shape);
        savedAt_ = time;
    } catch (...) {
    }
}

void WallpaperEngine::savePositionsWhenDue() noexcept
{
    // Also a save that cannot be made now is tried again only a minute later, not at every tick.
    const std::uint64_t time = now();
    if (time - savedAt_ < kPositionSaveMs || time - positionsTriedAt_ < kPositionSaveMs)
        return;
    positionsTriedAt_ = time;
    const bool moving = std::any_of(plan_.begin(), plan_.end(), [](const PlannedWallpaper& planned) {
        return planned.state.mode == ModeVideo || planned.state.mode == ModeSlideshow;
    });
    if (moving)
        savePlan(PlanSave::Now);
}

void WallpaperEngine::planChanged(bool restart) noexcept
{
    savePlan(PlanSave::WhenDue);
    events_.slideshowTimerChanged(restart);
}

void WallpaperEngine::resumeSavedPlan() noexcept
{
    if (!savedPlan_)
        return;
    try {
        std::vector<AttachedDisplay> shown;
        std::vector<UnreadableDisplay> unreadable;
        // The shell's desktop is not there yet: the plan waits for it. A display it lists but
        // cannot read is taken as changed.
        if (FAILED(listDisplayPictures(desktop_, shown, unreadable)) || shown.empty())
            return;
        const std::vector<SavedDisplay> resumable = resumableStates(*savedPlan_, shown);
        // The set-up for every display comes back whole only on the displays it showed then.
        std::vector<std::wstring> leftOut;
        for (const AttachedDisplay& display : shown) {
            const bool itsOwn = std::any_of(savedPlan_->begin(), savedPlan_->end(), [&](const SavedDisplay& saved) {
                return saved.display == display.monitorId && saved.state.monitor.empty();
            });
            if (!itsOwn)
                leftOut.push_back(display.monitorId);
        }
        savedPlan_.reset();
        std::vector<std::wstring> ids;
        for (const AttachedDisplay& display : shown)
            ids.push_back(display.monitorId);
        knownDisplays_ = std::move(ids);

        // Each video opens as a change of its own, so that neither a change to another display
        // nor another video's failure takes it down.
        std::vector<Change> videos;
        bool videoMissing = false;
        const std::uint64_t time = now();
        for (const SavedDisplay& saved : resumable) {
            const WallpaperState& state = saved.state;
            if (state.mode == ModeVideo) {
                // Asked on the file checks' runner: a share that does not answer holds the start up
                // for a moment only, and its video is not taken up.
                if (FAILED(checkFileWithin(fileChecks_, state.files.front()))) {
                    videoMissing = true;
                    continue;
                }
                Change video;
                video.resuming = true;
                video.target = state.monitor;
                video.states.push_back(state);
                if (state.monitor.empty())
                    video.leftOut = leftOut;
                videos.push_back(std::move(video));
                continue;
            }
            PlannedWallpaper planned;
            planned.state = state;
            planned.resumed = true;
            if (state.monitor.empty())
                planned.leftOut = leftOut;
            // A still whose format the shell refused shows as our copy of it.
            if (state.mode == ModeStill && !equalsIgnoringAsciiCase(saved.shellPicture, state.files.front()))
                planned.shownCopy = saved.shellPicture;
            planned.nextPictureAt = time + static_cast<std::uint64_t>(state.interval) * 1000u;
            plan_.push_back(std::move(planned));
        }
        // While they open, nothing overwrites the saved plan: it is saved once they are shown or
        // have failed.
        for (Change& video : videos)
            switchTo(std::move(video));
        // The stills and slideshows take their places first, so that each slideshow's next picture
        // goes only to its own displays.
        for (PlannedWallpaper& planned : plan_) {
            if (planned.resumed && planned.state.mode == ModeSlideshow)
                (void)advance(planned);
        }
        if (videoMissing)
            events_.wallpaperNotify(kVideoOpenFailed, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        if (!plan_.empty())
            events_.wallpaperShown(currentState().mode);
        releaseUnusedPictures();
        planChanged(true);
    } catch (...) {
        savedPlan_.reset();
    }
}
