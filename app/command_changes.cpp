/*
 * Records which wallpaper changes belong to the command in progress while passing each call
 * between the engine and the video side. openVideo records a change only while the command works.
 * videosReady and changeFailed mark the engine's handling of an own change as the command's, and
 * flag its failure for the next notice. cancelChange marks the command replaced when other work
 * cancels its still-opening change.
 */
#include "app/command_changes.h"

#include <algorithm>

bool CommandChanges::commands(ChangeId change) const noexcept
{
    return std::find(commandChanges_.begin(), commandChanges_.end(), change) != commandChanges_.end();
}

bool CommandChanges::commandOpening() const noexcept
{
    // With no recorded change this is false.
    return std::any_of(commandChanges_.begin(), commandChanges_.end(),
                       [this](ChangeId change) { return video_->changeOpening(change); });
}

HRESULT CommandChanges::openVideo(ChangeId change, VideoId video, const WallpaperState& state,
                                  std::vector<std::wstring> excluded, std::optional<COLORREF> background) noexcept
{
    // A change is recorded once; if recording runs out of memory, the video is not opened.
    if (working_ && !commands(change)) {
        try {
            commandChanges_.push_back(change);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return video_->openVideo(change, video, state, std::move(excluded), background);
}

void CommandChanges::cancelChange(ChangeId change) noexcept
{
    // The command's own work gives its change up only when it fails, and says so itself.
    if (!workingForCommand() && commands(change) && video_->changeOpening(change))
        replaced_ = true;
    video_->cancelChange(change);
}

HRESULT CommandChanges::videosReady(ChangeId change) noexcept
{
    const bool own = commands(change);
    // While the engine commits, workingForCommand reads true for the command's own change, then
    // goes back to false.
    inCommandChange_ = own;
    const HRESULT result = engine_->videosReady(change);
    inCommandChange_ = false;
    // A commit that failed is told next, by the video side.
    if (own && FAILED(result))
        failureToTell_ = true;
    return result;
}

void CommandChanges::changeFailed(ChangeId change) noexcept
{
    const bool own = commands(change);
    inCommandChange_ = own;
    engine_->changeFailed(change);
    inCommandChange_ = false;
    if (own)
        failureToTell_ = true;
}
