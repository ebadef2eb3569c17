// The video's frame as a still picture: "Use current video frame", and the fall back to a still
// when playback fails.
#include "video/video_lifecycle.h"
#include "video/video_wallpaper.h"

#include <utility>

void VideoLifecycle::useCurrentFrame(const std::wstring& display) noexcept
{
    const std::vector<VideoId> ids = videosOn(display);
    if (ids.empty() || !commits_)
        return;
    // Held still, each video keeps the moment of its saved frame, so undo reopens it right there
    // and not wherever it had played on to while the picture was written.
    std::vector<std::pair<VideoId, std::wstring>> frames;
    std::vector<VideoId> held;
    HRESULT code = S_OK;
    for (const VideoId id : ids) {
        ShownVideo& shown = *find(id);
        if (SUCCEEDED(shown.video->setPaused(true)))
            held.push_back(id);
        std::wstring path = settings_.newDataFilePath();
        code = path.empty() ? E_FAIL : shown.video->saveFramePng(&imaging_, path);
        if (!path.empty() && FAILED(code))
            DeleteFileW(path.c_str());
        if (FAILED(code))
            break;
        try {
            frames.emplace_back(id, std::move(path));
        } catch (...) {
            DeleteFileW(path.c_str());
            code = E_OUTOFMEMORY;
            break;
        }
    }
    if (SUCCEEDED(code)) {
        code = commits_->videoFramesChosen(frames);
        if (SUCCEEDED(code))
            return;
    }
    for (const auto& frame : frames)
        DeleteFileW(frame.second.c_str());
    // Held still for the picture only: each plays on unless another reason holds it.
    for (const VideoId id : held) {
        if (ShownVideo* shown = find(id)) {
            shown->enginePaused = true;
            applyPause(*shown);
        }
    }
    events_.videoNotify(kVideoFrameFailed, code);
}

void VideoLifecycle::stopToStill(VideoId id, HRESULT code) noexcept
{
    ShownVideo* shown = find(id);
    if (!shown)
        return;
    // The frame it showed stays on its displays as a still picture, when it can be kept.
    std::wstring frame = settings_.newDataFilePath();
    if (!frame.empty() && FAILED(shown->video->saveFramePng(&imaging_, frame))) {
        DeleteFileW(frame.c_str());
        frame.clear();
    }
    const HRESULT kept = commits_ ? commits_->videoStopped(id, frame) : E_UNEXPECTED;
    if (FAILED(kept) && !frame.empty())
        DeleteFileW(frame.c_str());
    std::erase_if(shown_, [id](const std::unique_ptr<ShownVideo>& video) { return video->id == id; });
    // An opening video still waits for the device; without one nothing does.
    if (pending_.empty() && shown_.empty())
        deviceRetryAt_ = 0;
    events_.videoTimerChanged();
    events_.videoNotify(kVideoStopped, code);
}
