#pragma once
// Which changes of the wallpaper are the command's in progress. It stands between the wallpaper
// engine and the video side, passing every call on: the changes whose videos open while the
// command runs are the command's, and the failure of one of them is the command's answer, while a
// failure of anything else (another display's slideshow, a resumed video) is not.
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wallpaper/video_port.h"

class CommandChanges final : public VideoPort, public VideoCommits {
public:
    void connect(VideoPort& video, VideoCommits& engine) noexcept
    {
        video_ = &video;
        engine_ = &engine;
    }

    // A new command starts: nothing of the last one's is its own.
    void beginCommand() noexcept
    {
        commandChanges_.clear();
        failureToTell_ = false;
        replaced_ = false;
    }
    // While the command runs, or its outcome comes (its files' check ends), what happens is its own.
    void setWorkingForCommand(bool working) noexcept { working_ = working; }
    [[nodiscard]] bool workingForCommand() const noexcept { return working_ || inCommandChange_; }

    // A video of the command's change still opens.
    [[nodiscard]] bool commandOpening() const noexcept;
    // A change made elsewhere (the menu, a drop) took the place of the command's before it was shown.
    [[nodiscard]] bool commandReplaced() const noexcept { return replaced_; }
    // Whether the video side's notice that comes now tells how a change of the command failed; asked
    // once per notice.
    [[nodiscard]] bool takeCommandFailure() noexcept { return std::exchange(failureToTell_, false); }

    // VideoPort
    [[nodiscard]] HRESULT openVideo(ChangeId change, VideoId video, const WallpaperState& state,
                                    std::vector<std::wstring> excluded,
                                    std::optional<COLORREF> background) noexcept override;
    void cancelChange(ChangeId change) noexcept override;
    [[nodiscard]] bool changeOpening(ChangeId change) const noexcept override { return video_->changeOpening(change); }
    [[nodiscard]] bool videoShown(VideoId video) const noexcept override { return video_->videoShown(video); }
    [[nodiscard]] double positionOf(VideoId video) const noexcept override { return video_->positionOf(video); }
    [[nodiscard]] HRESULT redrawVideo(VideoId video, FitMode fit, std::optional<COLORREF> background) noexcept override
    {
        return video_->redrawVideo(video, fit, background);
    }
    void showCommittedVideos(ChangeId change, const std::vector<VideoId>& ended, COLORREF background) noexcept override
    {
        video_->showCommittedVideos(change, ended, background);
    }
    void excludeDisplays(VideoId video, std::vector<std::wstring> displays) noexcept override
    {
        video_->excludeDisplays(video, std::move(displays));
    }

    // VideoCommits
    [[nodiscard]] HRESULT videosReady(ChangeId change) noexcept override;
    void changeFailed(ChangeId change) noexcept override;
    [[nodiscard]] HRESULT videoStopped(VideoId video, const std::wstring& framePath) noexcept override
    {
        return engine_->videoStopped(video, framePath);
    }
    [[nodiscard]] HRESULT videoFramesChosen(
        const std::vector<std::pair<VideoId, std::wstring>>& frames) noexcept override
    {
        return engine_->videoFramesChosen(frames);
    }

private:
    [[nodiscard]] bool commands(ChangeId change) const noexcept;

    VideoPort* video_ = nullptr;
    VideoCommits* engine_ = nullptr;
    std::vector<ChangeId> commandChanges_;
    bool working_ = false;
    // During the engine's commit or giving up of one of the command's changes.
    bool inCommandChange_ = false;
    bool failureToTell_ = false;
    bool replaced_ = false;
};
