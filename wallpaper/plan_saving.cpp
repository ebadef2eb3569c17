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

bool fileExists(const std::wstring& path) noexcept
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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
        // A file that cannot be written now is written at the next change.
        if (bytes != savedBytes_ &&
            FAILED(writeFileAtomically(settings_.fileSystem(), path, bytes, ExistingFile::Replace)))
            return;
        savedBytes_ = std::move(bytes);
        savedShape_ = std::move(shape);
        savedAt_ = time;
    } catch (...) {
    }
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
        savedPlan_.reset();
        std::vector<std::wstring> ids;
        for (const AttachedDisplay& display : shown)
            ids.push_back(display.monitorId);
        knownDisplays_ = std::move(ids);

        Change videos;
        videos.resuming = true;
        bool videoMissing = false;
        const std::uint64_t time = now();
        for (const SavedDisplay& saved : resumable) {
            const WallpaperState& state = saved.state;
            if (state.mode == ModeVideo) {
                if (fileExists(state.files.front()))
                    videos.states.push_back(state);
                else
                    videoMissing = true;
                continue;
            }
            PlannedWallpaper planned;
            planned.state = state;
            planned.resumed = true;
            // A still whose format the shell refused shows as our copy of it.
            if (state.mode == ModeStill && !equalsIgnoringAsciiCase(saved.shellPicture, state.files.front()))
                planned.shownCopy = saved.shellPicture;
            planned.nextPictureAt = time + static_cast<std::uint64_t>(state.interval) * 1000u;
            plan_.push_back(std::move(planned));
        }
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
        // With videos to open, the plan is saved once they are shown or have failed.
        if (videos.states.empty())
            planChanged(true);
        else
            switchTo(std::move(videos));
    } catch (...) {
        savedPlan_.reset();
    }
}
