#pragma once
// How the wallpaper engine and the video side reach each other. The engine keeps the plan and
// decides; the video side opens, shows and stops the videos the plan names, by their ids.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wallpaper/wallpaper_state.h"

using VideoId = std::uint64_t;
// A change that waits for its videos to open.
using ChangeId = std::uint64_t;

// What the engine asks of the video side.
class VideoPort {
public:
    // Opens a video of a change in the background, at the state's position, while the wallpaper
    // stays as it is. Once every video of the change has its first frame and its windows, the
    // change comes back through VideoCommits::videosReady. `excluded`: displays that a video for
    // every display leaves out (they have their own wallpaper). background: the colour of the
    // bars, else the shell's.
    [[nodiscard]] virtual HRESULT openVideo(ChangeId change, VideoId video, const WallpaperState& state,
                                            std::vector<std::wstring> excluded,
                                            std::optional<COLORREF> background) noexcept = 0;
    // Gives up the opening of a change (one with nothing opening: nothing happens).
    virtual void cancelChange(ChangeId change) noexcept = 0;
    [[nodiscard]] virtual bool changeOpening(ChangeId change) const noexcept = 0;
    [[nodiscard]] virtual bool videoShown(VideoId video) const noexcept = 0;
    // The shown video's playing position in seconds.
    [[nodiscard]] virtual double positionOf(VideoId video) const noexcept = 0;
    // Draws a shown video again with another fit, and another background colour when given.
    [[nodiscard]] virtual HRESULT redrawVideo(VideoId video, FitMode fit,
                                              std::optional<COLORREF> background) noexcept = 0;
    // During the commit of a change: its ready videos are shown, drawn with background, and the
    // ended videos stop and their windows close.
    virtual void showCommittedVideos(ChangeId change, const std::vector<VideoId>& ended,
                                     COLORREF background) noexcept = 0;
    // A shown video for every display leaves these displays to their own wallpapers (or takes
    // back those no longer listed).
    virtual void excludeDisplays(VideoId video, std::vector<std::wstring> displays) noexcept = 0;

protected:
    ~VideoPort() = default;
};

// What the video side hands back to the engine.
class VideoCommits {
public:
    // Every video of the change is ready: the change is committed (its videos handed over with
    // showCommittedVideos during the call). The commit's result comes back.
    [[nodiscard]] virtual HRESULT videosReady(ChangeId change) noexcept = 0;
    // A video of the change could not be opened: the change is given up.
    virtual void changeFailed(ChangeId change) noexcept = 0;
    // A shown video stopped for good; framePath, when not empty, holds its last frame as a picture
    // to show as a still on its displays. The still's result comes back (a failure removes it).
    [[nodiscard]] virtual HRESULT videoStopped(VideoId video, const std::wstring& framePath) noexcept = 0;
    // "Use current video frame": each video's frame becomes a still, in one change.
    [[nodiscard]] virtual HRESULT videoFramesChosen(
        const std::vector<std::pair<VideoId, std::wstring>>& frames) noexcept = 0;

protected:
    ~VideoCommits() = default;
};
