#include "video/video_lifecycle.h"

#include <algorithm>
#include <new>
#include <utility>

#include "video/graphics_services.h"
#include "video/occlusion.h"
#include "video/video_libraries.h"
#include "video/video_wallpaper.h"
#include "wallpaper/desktop.h"

void VideoWallpaperDeleter::operator()(VideoWallpaper* video) const noexcept
{
    delete video;
}

VideoLifecycle::VideoLifecycle(IDesktopWallpaper& desktop, IWICImagingFactory& imaging, const Settings& settings,
                               SystemServices& system, VideoEvents& events, VideoHostLookup findHost,
                               VideoOpener opener, GraphicsServices* graphics) noexcept
    : desktop_(desktop), imaging_(imaging), settings_(settings), system_(system), events_(events),
      findHost_(std::move(findHost)), opener_(std::move(opener)),
      graphics_(graphics ? graphics : &GraphicsServices::standard())
{
}

VideoLifecycle::~VideoLifecycle()
{
    shutdown();
}

VideoLifecycle::ShownVideo* VideoLifecycle::find(VideoId id) noexcept
{
    for (const std::unique_ptr<ShownVideo>& shown : shown_) {
        if (id != 0 && shown->id == id)
            return shown.get();
    }
    return nullptr;
}

const VideoLifecycle::ShownVideo* VideoLifecycle::find(VideoId id) const noexcept
{
    return const_cast<VideoLifecycle*>(this)->find(id);
}

std::vector<VideoId> VideoLifecycle::shownIds() const noexcept
{
    std::vector<VideoId> ids;
    try {
        for (const std::unique_ptr<ShownVideo>& shown : shown_)
            ids.push_back(shown->id);
    } catch (...) {
        // Out of memory: nothing is gone through this time.
        ids.clear();
    }
    return ids;
}

std::vector<VideoId> VideoLifecycle::videosOn(const std::wstring& display) const noexcept
{
    if (display.empty())
        return shownIds();
    std::vector<VideoId> ids;
    try {
        if (const VideoId id = videoOn(display); id != 0)
            ids.push_back(id);
    } catch (...) {
    }
    return ids;
}

HRESULT VideoLifecycle::openVideo(ChangeId change, VideoId id, const WallpaperState& state,
                                  std::vector<std::wstring> excluded, std::optional<COLORREF> background) noexcept
{
    if (state.files.empty())
        return E_INVALIDARG;
    if (!mediaFoundationStarted_) {
        const VideoLibraries* libraries = nullptr;
        if (const HRESULT hr = loadVideoLibraries(libraries); FAILED(hr))
            return hr;
        if (const HRESULT hr = libraries->startup(MF_VERSION, MFSTARTUP_LITE); FAILED(hr))
            return hr;
        mediaFoundationStarted_ = true;
    }
    VideoWallpaperPtr video(new (std::nothrow) VideoWallpaper());
    if (!video)
        return E_OUTOFMEMORY;
    // The device the shown videos use, when one is shown: another video makes none. A new one goes
    // on the adapter that drives the video's first display.
    std::shared_ptr<VideoDevice> device;
    const std::optional<LUID> adapter = adapterFor(state.monitor);
    if (const HRESULT hr = VideoDevice::acquire(device, *graphics_, adapter ? &*adapter : nullptr); FAILED(hr))
        return hr;
    if (const HRESULT hr = video->createGraphics(std::move(device)); FAILED(hr))
        return hr;
    video->useClock(system_);
    if (const HRESULT opened = openEngine(*video, state.files.front(), state.position); FAILED(opened))
        return opened;
    try {
        pending_.push_back(PendingVideo{change, id, std::move(video), state, std::move(excluded),
                                        system_.tickCount() + kVideoOpenTimeoutMs, background});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    events_.videoTimerChanged();
    return S_OK;
}

void VideoLifecycle::cancelChange(ChangeId change) noexcept
{
    std::erase_if(pending_, [change](const PendingVideo& pending) { return pending.change == change; });
}

bool VideoLifecycle::changeOpening(ChangeId change) const noexcept
{
    return std::any_of(pending_.begin(), pending_.end(),
                       [change](const PendingVideo& pending) { return pending.change == change; });
}

HRESULT VideoLifecycle::openEngine(VideoWallpaper& video, const std::wstring& path, double position) noexcept
{
    return opener_ ? opener_(video, path, position) : video.open(path, position);
}

void VideoLifecycle::tick() noexcept
{
    // Nothing can be pulled or drawn until the device is made again.
    if (recoveringDevice()) {
        if (system_.tickCount() < deviceRetryAt_ || !remakeDevice())
            return;
        showOnNewDevice();
    }
    const std::vector<VideoId> ids = shownIds();
    for (const VideoId id : ids) {
        // A video that an earlier one's failure took along is gone.
        ShownVideo* shown = find(id);
        if (!shown || recoveringDevice())
            continue;
        // The shell may have destroyed the host (Explorer restarted): wait for its new one.
        if (shown->hostDeadline == 0 && !shown->video->windowsAlive())
            awaitHost(*shown, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
        if (shown->hostDeadline != 0)
            tickAwaitingHost(*shown);
        else
            tickShown(*shown);
    }
    if (!pending_.empty() && !recoveringDevice())
        tickPending();
}

void VideoLifecycle::tickShown(ShownVideo& shown) noexcept
{
    const VideoId id = shown.id;
    // Windows that nobody could see, when they are all that pauses the video, are asked again.
    if (reasonsOf(shown) == PauseCovered && shown.video->anyWindowOccluded()) {
        if (const HRESULT hr = shown.video->testOccludedWindows(); FAILED(hr)) {
            shownVideoFailed(shown, hr);
            return;
        }
        // Shown again: its frame is drawn at once, and the next tick pulls new ones.
        if (shown.video->takeOcclusionChange()) {
            applyHiddenWindows(shown, true);
            return;
        }
    }
    // A pause or resume that failed is tried again.
    if (shown.enginePaused != (reasonsOf(shown) != 0)) {
        applyPause(shown);
        if (!find(id))
            return;
        if (shown.enginePaused == (reasonsOf(shown) != 0))
            events_.videoTimerChanged();
    }
    if (reasonsOf(shown) != 0 || shown.enginePaused) {
        // Paused for long: the decoder's memory goes back, the frame on screen stays.
        if (shown.enginePaused && !shown.video->engineReleased() &&
            system_.tickCount() - shown.pausedSince >= kReleasePausedVideoMs) {
            shown.video->releaseEngine();
            events_.videoTimerChanged();
        }
        return;
    }
    HRESULT drawn = shown.video->pumpFrame();
    if (drawn == S_OK)
        drawn = shown.video->render(shown.fit, shown.background);
    if (FAILED(drawn)) {
        shownVideoFailed(shown, drawn);
        return;
    }
    // A window that nobody can see any more may leave none to play for.
    if (shown.video->takeOcclusionChange()) {
        applyHiddenWindows(shown, false);
        if (!find(id) || reasonsOf(shown) != 0)
            return;
    }
    // The timer follows the video's frames: it wakes when the next one is due.
    if (const UINT wait = shown.video->frameWaitMs(kVideoTickMs, drawn == S_OK); wait != shown.frameWaitMs) {
        shown.frameWaitMs = wait;
        events_.videoTimerChanged();
    }
}

void VideoLifecycle::tickPending() noexcept
{
    std::vector<std::pair<ChangeId, VideoId>> opening;
    try {
        for (const PendingVideo& pending : pending_) {
            if (!pending.ready)
                opening.emplace_back(pending.change, pending.id);
        }
    } catch (...) {
        return;
    }
    for (const auto& [change, id] : opening) {
        const auto found = std::find_if(pending_.begin(), pending_.end(),
                                        [id = id](const PendingVideo& pending) { return pending.id == id; });
        if (found == pending_.end() || recoveringDevice())
            continue;
        PendingVideo& pending = *found;
        HRESULT result = pending.video->pumpFrame();
        if (FAILED(result) && deviceLost(*pending.video, result)) {
            recoverDevice(result);
            return;
        }
        // Its first frame came at an earlier tick, while the shell had no host for the windows.
        if (result == S_FALSE && pending.video->hasVideoFrame())
            result = S_OK;
        if (result == S_FALSE) {
            if (system_.tickCount() < pending.deadline)
                continue;
            result = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        }
        // The shell restarting has no host yet: the video waits for the new one, as a shown one does.
        if (SUCCEEDED(result) && !(findHost_ && findHost_().hostWindow)) {
            if (pending.hostDeadline == 0)
                pending.hostDeadline = system_.tickCount() + kShellWaitMs;
            if (system_.tickCount() < pending.hostDeadline)
                continue;
            result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        }
        if (SUCCEEDED(result))
            result = preparePending(pending);
        // The device was lost while the windows were made or drawn: the open goes on on a new one.
        if (FAILED(result) && deviceLost(*pending.video, result)) {
            pending.video->destroyWindows();
            pending.ready = false;
            recoverDevice(result);
            return;
        }
        if (FAILED(result)) {
            failChange(change, result);
            continue;
        }
        const bool changeReady = std::all_of(pending_.begin(), pending_.end(), [change = change](const PendingVideo& other) {
            return other.change != change || other.ready;
        });
        if (changeReady)
            commitChange(change);
    }
}

HRESULT VideoLifecycle::preparePending(PendingVideo& pending) noexcept
{
    if (const HRESULT hr = prepareWindows(*pending.video, pending.state.monitor, pending.excluded); FAILED(hr))
        return hr;
    COLORREF colour = 0;
    if (pending.background)
        colour = *pending.background;
    else if (FAILED(desktop_.GetBackgroundColor(&colour)))
        colour = 0;
    pending.background = colour;
    if (const HRESULT hr = pending.video->render(pending.state.fit, colour); FAILED(hr))
        return hr;
    pending.ready = true;
    return S_OK;
}

void VideoLifecycle::commitChange(ChangeId change) noexcept
{
    const HRESULT result = commits_ ? commits_->videosReady(change) : E_UNEXPECTED;
    // Not taken: the ready videos close with their windows.
    cancelChange(change);
    events_.videoTimerChanged();
    if (FAILED(result))
        events_.videoNotify(kVideoPlayFailed, result);
}

void VideoLifecycle::failChange(ChangeId change, HRESULT code) noexcept
{
    cancelChange(change);
    if (commits_)
        commits_->changeFailed(change);
    events_.videoTimerChanged();
    events_.videoNotify(kVideoPlayFailed, code);
}

std::vector<AttachedDisplay> VideoLifecycle::displaysFor(const std::wstring& monitor,
                                                          const std::vector<std::wstring>& excluded)
{
    std::vector<AttachedDisplay> displays = targetDisplaysOf(desktop_, monitor);
    std::erase_if(displays, [&excluded](const AttachedDisplay& display) {
        return std::find(excluded.begin(), excluded.end(), display.monitorId) != excluded.end();
    });
    return displays;
}

HRESULT VideoLifecycle::prepareWindows(VideoWallpaper& video, const std::wstring& monitor,
                                       const std::vector<std::wstring>& excluded) noexcept
{
    std::vector<RECT> displays;
    try {
        displays = rectanglesOf(displaysFor(monitor, excluded));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (const HRESULT hr = video.createWindows(displays, findHost_); FAILED(hr))
        return hr;
    // The widget goes back above the new windows.
    events_.videoWindowsCreated();
    return S_OK;
}

void VideoLifecycle::relayout() noexcept
{
    // While the device is made again the windows wait: the new device puts them right.
    if (shown_.empty() || recoveringDevice())
        return;
    // A display driven by another adapter now (docking, a laptop's other graphics card, adapters
    // added or removed): the frames and the videos move to a device on it.
    if (graphicsOutdated()) {
        releaseGraphics(true);
        if (!remakeDevice() || shown_.empty())
            return;
    }
    const std::vector<VideoId> ids = shownIds();
    for (const VideoId id : ids) {
        ShownVideo* shown = find(id);
        if (shown && !relayoutVideo(*shown))
            return;
    }
}

bool VideoLifecycle::relayoutVideo(ShownVideo& shown) noexcept
{
    HRESULT result = prepareWindows(*shown.video, shown.monitor, shown.excluded);
    if (SUCCEEDED(result))
        result = shown.video->render(shown.fit, shown.background);
    if (FAILED(result)) {
        if (deviceLost(*shown.video, result)) {
            recoverDevice(result);
            return false;
        }
        // The shell may be restarting or still making its wallpaper layer: the video waits.
        awaitHost(shown, result);
        return true;
    }
    shown.hostDeadline = 0;
    shown.video->showWindows();
    // New windows, perhaps on other displays: which of them are hidden is asked again.
    updateCover(shown);
    return true;
}

void VideoLifecycle::updateCover() noexcept
{
    const std::vector<VideoId> ids = shownIds();
    for (const VideoId id : ids) {
        if (ShownVideo* shown = find(id))
            updateCover(*shown);
    }
}

void VideoLifecycle::updateCover(ShownVideo& shown) noexcept
{
    const std::vector<VideoWindow>& windows = shown.video->videoWindows();
    std::vector<bool> hidden;
    try {
        std::vector<RECT> areas;
        areas.reserve(windows.size());
        for (const VideoWindow& window : windows)
            areas.push_back(window.screenRect);
        hidden = areasCovered(areas, system_.windowsAboveDesktop(shown.video->videoHost().hostWindow));
    } catch (...) {
        return;
    }
    bool showsAgain = false;
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        showsAgain = showsAgain || (windows[i].hidden && !hidden[i] && !windows[i].occluded);
        shown.video->setWindowHidden(i, hidden[i]);
    }
    applyHiddenWindows(shown, showsAgain);
}

void VideoLifecycle::applyHiddenWindows(ShownVideo& shown, bool showsAgain) noexcept
{
    const VideoId id = shown.id;
    std::vector<bool> hidden;
    try {
        hidden = hiddenDisplaysOf(id);
    } catch (...) {
        return;
    }
    const bool allHidden = !hidden.empty() && std::all_of(hidden.begin(), hidden.end(), [](bool h) { return h; });
    changeReasons(shown, PauseCovered, allHidden ? PauseReasons{PauseCovered} : PauseReasons{0});
    // A display that shows again gets the current frame now, not at the next new one (a paused
    // video has none). While the system holds the video, its resume draws everything.
    if (showsAgain && find(id) && systemReasons_ == 0) {
        if (const HRESULT hr = shown.video->render(shown.fit, shown.background); FAILED(hr))
            shownVideoFailed(shown, hr);
    }
}

std::vector<bool> VideoLifecycle::hiddenDisplaysOf(VideoId id) const
{
    std::vector<bool> hidden;
    if (const ShownVideo* shown = find(id)) {
        for (const VideoWindow& window : shown->video->videoWindows())
            hidden.push_back(window.hidden || window.occluded);
    }
    return hidden;
}

void VideoLifecycle::applyPause(ShownVideo& shown) noexcept
{
    const bool pause = reasonsOf(shown) != 0;
    if (pause == shown.enginePaused)
        return;
    const HRESULT hr = setEnginePaused(shown, pause);
    // A file gone while its engine was let go of: the frame on screen stays as a still.
    if (FAILED(hr) && shown.video->engineReleased())
        shownVideoFailed(shown, hr);
}

HRESULT VideoLifecycle::setEnginePaused(ShownVideo& shown, bool pause) noexcept
{
    // Without a device there is no engine: the new device's engine plays or waits as told here.
    if (!recoveringDevice()) {
        const HRESULT hr = !pause && shown.video->engineReleased()
                               ? openEngine(*shown.video, shown.file, shown.video->position())
                               : shown.video->setPaused(pause);
        if (FAILED(hr))
            return hr;
    }
    shown.enginePaused = pause;
    shown.pausedSince = system_.tickCount();
    // Playing again: looked at every quarter frame until the next new frame sets the pace.
    if (!pause)
        shown.frameWaitMs = shown.video->frameWaitMs(kVideoTickMs, false);
    return S_OK;
}

void VideoLifecycle::changeReasons(ShownVideo& shown, PauseReasons affected, PauseReasons holding) noexcept
{
    const PauseReasons next = (shown.reasons & ~affected) | (holding & affected);
    if (next == shown.reasons)
        return;
    const VideoId id = shown.id;
    shown.reasons = next;
    applyPause(shown);
    if (find(id) || shown_.empty())
        events_.videoTimerChanged();
}

void VideoLifecycle::setSystemPause(PauseReasons affected, PauseReasons holding) noexcept
{
    affected &= kSystemPauseReasons;
    const PauseReasons next = (systemReasons_ & ~affected) | (holding & affected);
    if (next == systemReasons_)
        return;
    const std::vector<VideoId> ids = shownIds();
    // The last system reason goes: the windows are put right while the videos still stand
    // still, then they play on from where they were.
    if (systemReasons_ != 0 && next == 0) {
        for (const VideoId id : ids)
            resumeAfterSystemPause(id);
    }
    systemReasons_ = next;
    for (const VideoId id : ids) {
        if (ShownVideo* shown = find(id))
            applyPause(*shown);
    }
    events_.videoTimerChanged();
}

void VideoLifecycle::resumeAfterSystemPause(VideoId id) noexcept
{
    ShownVideo* shown = find(id);
    if (!shown)
        return;
    if (windowsOutdated(*shown)) {
        // Another adapter for its displays moves every video, as a display change does.
        if (graphicsOutdated())
            relayout();
        else
            (void)relayoutVideo(*shown);
        return;
    }
    updateCover(*shown);
    shown = find(id);
    if (shown && (shown->reasons & PauseCovered) == 0) {
        if (const HRESULT hr = shown->video->render(shown->fit, shown->background); FAILED(hr))
            shownVideoFailed(*shown, hr);
    }
}

// The shell may have made a new host, or the displays changed, while the session was locked
// or the system slept.
bool VideoLifecycle::windowsOutdated(ShownVideo& shown) noexcept
{
    if (!shown.video->windowsAlive())
        return true;
    if (!findHost_ || findHost_().hostWindow != shown.video->videoHost().hostWindow)
        return true;
    std::vector<RECT> displays;
    try {
        displays = rectanglesOf(displaysFor(shown.monitor, shown.excluded));
    } catch (...) {
        return false;
    }
    const std::vector<VideoWindow>& windows = shown.video->videoWindows();
    if (displays.size() != windows.size())
        return true;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (!EqualRect(&displays[i], &windows[i].screenRect))
            return true;
    }
    return false;
}

void VideoLifecycle::awaitHost(ShownVideo& shown, HRESULT code) noexcept
{
    shown.hostFailure = code;
    if (shown.hostDeadline != 0)
        return;
    shown.video->destroyWindows();
    // Never 0, which means "not waiting".
    shown.hostDeadline = std::max<std::uint64_t>(system_.tickCount() + kShellWaitMs, 1);
    events_.videoWindowsLost();
}

void VideoLifecycle::tickAwaitingHost(ShownVideo& shown) noexcept
{
    if (system_.tickCount() < shown.hostDeadline)
        return;
    shown.hostDeadline = 0;
    stopToStill(shown.id, shown.hostFailure);
}

bool VideoLifecycle::awaitingHost() const noexcept
{
    return std::any_of(shown_.begin(), shown_.end(),
                       [](const std::unique_ptr<ShownVideo>& shown) { return shown->hostDeadline != 0; });
}

void VideoLifecycle::showCommittedVideos(ChangeId change, const std::vector<VideoId>& ended,
                                         COLORREF background) noexcept
{
    std::erase_if(shown_, [&ended](const std::unique_ptr<ShownVideo>& shown) {
        return std::find(ended.begin(), ended.end(), shown->id) != ended.end();
    });
    for (PendingVideo& pending : pending_) {
        if (pending.change != change || !pending.ready || change == 0)
            continue;
        try {
            auto shown = std::make_unique<ShownVideo>();
            shown->id = pending.id;
            shown->file = pending.state.files.front();
            shown->fit = pending.state.fit;
            shown->monitor = pending.state.monitor;
            shown->excluded = pending.excluded;
            shown->background = background;
            shown->video = std::move(pending.video);
            shown->video->showWindows();
            shown_.push_back(std::move(shown));
        } catch (...) {
            continue;
        }
        // The new video plays from its first frame unless the system holds it or windows hide it.
        ShownVideo& shown = *shown_.back();
        updateCover(shown);
        if (ShownVideo* still = find(pending.id))
            applyPause(*still);
    }
    // A ready video handed over leaves an empty record behind.
    std::erase_if(pending_, [](const PendingVideo& pending) { return !pending.video; });
    if (shown_.empty() && pending_.empty())
        deviceRetryAt_ = 0;
    events_.videoTimerChanged();
}

void VideoLifecycle::excludeDisplays(VideoId id, std::vector<std::wstring> displays) noexcept
{
    for (PendingVideo& pending : pending_) {
        if (pending.id == id)
            pending.excluded = displays;
    }
    ShownVideo* shown = find(id);
    if (!shown || shown->excluded == displays)
        return;
    shown->excluded = std::move(displays);
    // Its windows follow: those of displays taken over go, those given back come.
    if (shown->hostDeadline == 0 && !recoveringDevice())
        (void)relayoutVideo(*shown);
}

HRESULT VideoLifecycle::setUserPaused(bool paused, const std::wstring& display) noexcept
{
    const std::vector<VideoId> ids = videosOn(display);
    if (ids.empty())
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    HRESULT result = S_FALSE;
    for (const VideoId id : ids) {
        ShownVideo* shown = find(id);
        if (!shown || ((shown->reasons & PauseUser) != 0) == paused)
            continue;
        const PauseReasons next = paused ? shown->reasons | PauseUser : shown->reasons & ~PauseUser;
        const bool pause = (next | systemReasons_) != 0;
        if (pause != shown->enginePaused) {
            if (const HRESULT hr = setEnginePaused(*shown, pause); FAILED(hr)) {
                if (shown->video->engineReleased())
                    shownVideoFailed(*shown, hr);
                events_.videoTimerChanged();
                return hr;
            }
        }
        shown->reasons = next;
        result = S_OK;
    }
    events_.videoTimerChanged();
    return result;
}

HRESULT VideoLifecycle::redrawVideo(VideoId id, FitMode fit, std::optional<COLORREF> background) noexcept
{
    ShownVideo* shown = find(id);
    if (!shown)
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    const COLORREF colour = background.value_or(shown->background);
    // Without windows, the fit and colour are kept for the windows of the new host.
    const HRESULT hr = shown->hostDeadline != 0 ? S_OK : shown->video->render(fit, colour);
    if (FAILED(hr) && !deviceLost(*shown->video, hr))
        return hr;
    shown->fit = fit;
    shown->background = colour;
    // The new device draws the next frame with them, unless the video was given up.
    if (FAILED(hr)) {
        recoverDevice(hr);
        if (!find(id))
            return hr;
    }
    return S_OK;
}

double VideoLifecycle::positionOf(VideoId id) const noexcept
{
    const ShownVideo* shown = find(id);
    return shown ? shown->video->position() : 0.0;
}

std::optional<VideoLifecycle::OpeningView> VideoLifecycle::firstOpening() const noexcept
{
    if (pending_.empty())
        return std::nullopt;
    const PendingVideo& first = pending_.front();
    return OpeningView{first.video.get(), first.state.position, first.deadline};
}

VideoId VideoLifecycle::videoOn(const std::wstring& display) const noexcept
{
    VideoId everyDisplay = 0;
    for (const std::unique_ptr<ShownVideo>& shown : shown_) {
        if (shown->monitor == display)
            return shown->id;
        if (shown->monitor.empty() &&
            std::find(shown->excluded.begin(), shown->excluded.end(), display) == shown->excluded.end())
            everyDisplay = shown->id;
    }
    return everyDisplay;
}

PauseReasons VideoLifecycle::pauseReasonsOf(VideoId id) const noexcept
{
    const ShownVideo* shown = find(id);
    return shown ? reasonsOf(*shown) : systemReasons_;
}

bool VideoLifecycle::playingVideo(VideoId id) const noexcept
{
    const ShownVideo* shown = find(id);
    return shown && reasonsOf(*shown) == 0 && !shown->enginePaused;
}

const VideoWallpaper* VideoLifecycle::shownVideo(VideoId id) const noexcept
{
    const ShownVideo* shown = find(id);
    return shown ? shown->video.get() : nullptr;
}

COLORREF VideoLifecycle::background() const noexcept
{
    const ShownVideo* shown = find(firstId());
    return shown ? shown->background : 0;
}

UINT VideoLifecycle::periodOf(const ShownVideo& shown) const noexcept
{
    const PauseReasons reasons = reasonsOf(shown);
    if (reasons != 0 && shown.enginePaused) {
        // A paused video waiting for the shell's new host still gives up at its deadline.
        if (shown.hostDeadline != 0)
            return kPausedHostWaitTickMs;
        // Windows that nobody could see: a test present now and then tells when they show again.
        if (reasons == PauseCovered && shown.video->anyWindowOccluded())
            return kOccludedTestMs;
        return shown.video->engineReleased() ? 0 : kReleasePausedVideoMs;
    }
    return reasons != 0 || shown.enginePaused ? kVideoTickMs : shown.frameWaitMs;
}

UINT VideoLifecycle::timerPeriod() const noexcept
{
    if (shown_.empty() && pending_.empty())
        return 0;
    // The next try at making the device again.
    if (recoveringDevice())
        return pending_.empty() ? kDeviceRetryMs : kVideoTickMs;
    UINT period = 0;
    const auto take = [&period](UINT wanted) {
        if (wanted != 0 && (period == 0 || wanted < period))
            period = wanted;
    };
    // An opening video is looked at every 15 ms for its first frame.
    if (!pending_.empty())
        take(kVideoTickMs);
    for (const std::unique_ptr<ShownVideo>& shown : shown_)
        take(periodOf(*shown));
    return period;
}

void VideoLifecycle::shutDownWhenIdle() noexcept
{
    if (!shown_.empty() || !pending_.empty() || !mediaFoundationStarted_)
        return;
    const VideoLibraries* libraries = nullptr;
    if (SUCCEEDED(loadVideoLibraries(libraries)))
        libraries->shutdown();
    mediaFoundationStarted_ = false;
}

void VideoLifecycle::shutdown() noexcept
{
    pending_.clear();
    shown_.clear();
    deviceRetryAt_ = 0;
    deviceLosses_.clear();
    shutDownWhenIdle();
}

std::vector<RECT> rectanglesOf(const std::vector<AttachedDisplay>& displays)
{
    std::vector<RECT> rectangles;
    rectangles.reserve(displays.size());
    for (const AttachedDisplay& display : displays)
        rectangles.push_back(display.rect);
    return rectangles;
}

// --- A lost device, a display on another adapter, the decoder's error ---

void VideoLifecycle::shownVideoFailed(ShownVideo& shown, HRESULT code) noexcept
{
    if (deviceLost(*shown.video, code))
        recoverDevice(code);
    else if (shown.video->engineFailed())
        reopenAfterEngineError(shown, code);
    else
        stopToStill(shown.id, code);
}

bool VideoLifecycle::deviceLost(VideoWallpaper& video, HRESULT code) noexcept
{
    return FAILED(code) && (deviceLostCode(code) || video.deviceRemoved());
}

void VideoLifecycle::recoverDevice(HRESULT code) noexcept
{
    // The device tells why it went (hung, reset, removed, a driver error); the still would say so.
    HRESULT reason = code;
    const auto ask = [&reason](VideoWallpaper* video) {
        if (VideoDevice* device = video ? video->videoDevice() : nullptr) {
            if (const HRESULT removed = device->removedReason(); FAILED(removed))
                reason = removed;
        }
    };
    for (const std::unique_ptr<ShownVideo>& shown : shown_)
        ask(shown->video.get());
    for (const PendingVideo& pending : pending_)
        ask(pending.video.get());
    if (deviceLossLimitReached(reason))
        return;
    releaseGraphics(false);
    // The frames on screen stay until the new device has drawn one; nothing is told.
    if (remakeDevice())
        showOnNewDevice();
}

void VideoLifecycle::showOnNewDevice() noexcept
{
    // The windows are put right and drawn as at the end of a system pause; while one holds, its
    // end does that. A frame carried over from the old device is drawn at once, one lost with it
    // stays on screen until the new engine's first frame.
    if (systemReasons_ != 0)
        return;
    const std::vector<VideoId> ids = shownIds();
    for (const VideoId id : ids)
        resumeAfterSystemPause(id);
}

void VideoLifecycle::releaseGraphics(bool keepFrame) noexcept
{
    const auto release = [keepFrame](VideoWallpaper* video) {
        if (!video)
            return;
        if (VideoDevice* device = video->videoDevice())
            device->retire();
        video->releaseGraphics(keepFrame);
    };
    for (const std::unique_ptr<ShownVideo>& shown : shown_)
        release(shown->video.get());
    for (const PendingVideo& pending : pending_)
        release(pending.video.get());
}

bool VideoLifecycle::remakeDevice() noexcept
{
    deviceRetryAt_ = 0;
    if (shown_.empty() && pending_.empty())
        return false;
    std::shared_ptr<VideoDevice> device;
    const std::optional<LUID> adapter = adapterFor(!shown_.empty() ? shown_.front()->monitor : pending_.front().state.monitor);
    HRESULT hr = VideoDevice::acquire(device, *graphics_, adapter ? &*adapter : nullptr);
    const auto adopt = [&](VideoWallpaper* video) {
        if (SUCCEEDED(hr) && video && !video->videoDevice())
            hr = video->adoptGraphics(device);
    };
    for (const std::unique_ptr<ShownVideo>& shown : shown_)
        adopt(shown->video.get());
    for (const PendingVideo& pending : pending_)
        adopt(pending.video.get());
    if (FAILED(hr)) {
        // Not made: the videos wait without a device until the next try.
        releaseGraphics(false);
        device.reset();
        if (!deviceLossLimitReached(hr)) {
            deviceRetryAt_ = std::max<std::uint64_t>(system_.tickCount() + kDeviceRetryMs, 1);
            events_.videoTimerChanged();
        }
        return false;
    }

    // The engines open again on the new device: the opening ones at once, with a fresh deadline,
    // and the shown ones when they play.
    std::vector<std::pair<ChangeId, HRESULT>> failed;
    for (PendingVideo& pending : pending_) {
        if (!pending.video->engineReleased())
            continue;
        pending.deadline = system_.tickCount() + kVideoOpenTimeoutMs;
        if (const HRESULT opened = openEngine(*pending.video, pending.state.files.front(), pending.state.position);
            FAILED(opened)) {
            try {
                failed.emplace_back(pending.change, opened);
            } catch (...) {
            }
        }
    }
    for (const auto& [change, code] : failed)
        failChange(change, code);
    const std::vector<VideoId> ids = shownIds();
    for (const VideoId id : ids) {
        ShownVideo* shown = find(id);
        if (!shown || !shown->video->engineReleased())
            continue;
        if (reasonsOf(*shown) != 0)
            shown->enginePaused = true;
        else if (const HRESULT opened = setEnginePaused(*shown, false); FAILED(opened))
            shownVideoFailed(*shown, opened);
    }
    events_.videoTimerChanged();
    return true;
}

bool VideoLifecycle::deviceLossLimitReached(HRESULT code) noexcept
{
    deviceFailure_ = code;
    if (!deviceLosses_.record(system_.tickCount()))
        return false;
    giveUpDevice();
    return true;
}

void VideoLifecycle::giveUpDevice() noexcept
{
    const HRESULT code = deviceFailure_;
    deviceLosses_.clear();
    deviceRetryAt_ = 0;
    if (!pending_.empty()) {
        std::vector<ChangeId> changes;
        try {
            for (const PendingVideo& pending : pending_) {
                if (std::find(changes.begin(), changes.end(), pending.change) == changes.end())
                    changes.push_back(pending.change);
            }
        } catch (...) {
        }
        pending_.clear();
        for (const ChangeId change : changes) {
            if (commits_)
                commits_->changeFailed(change);
        }
        events_.videoNotify(kVideoPlayFailed, code);
    }
    const std::vector<VideoId> ids = shownIds();
    for (const VideoId id : ids)
        stopToStill(id, code);
    events_.videoTimerChanged();
}

bool VideoLifecycle::graphicsOutdated() noexcept
{
    for (const std::unique_ptr<ShownVideo>& shown : shown_) {
        VideoDevice* device = shown->video->videoDevice();
        if (!device)
            continue;
        // The adapters changed (or the factory cannot tell): a new device finds them as they are.
        if (!device->factoryCurrent())
            return true;
        const std::optional<LUID> adapter = adapterFor(shown->monitor);
        if (adapter && !sameAdapter(*adapter, device->adapter()))
            return true;
    }
    return false;
}

std::optional<LUID> VideoLifecycle::adapterFor(const std::wstring& monitor) noexcept
{
    try {
        const std::vector<RECT> displays = rectanglesOf(targetDisplaysOf(desktop_, monitor));
        if (!displays.empty())
            return graphics_->adapterOfDisplay(displays.front());
    } catch (...) {
    }
    return std::nullopt;
}

void VideoLifecycle::reopenAfterEngineError(ShownVideo& shown, HRESULT code) noexcept
{
    // Once more at the position, unless the file's decoder failed within the last minute already.
    if (shown.engineErrors.record(system_.tickCount())) {
        stopToStill(shown.id, code);
        return;
    }
    shown.video->releaseEngine();
    if (const HRESULT hr = openEngine(*shown.video, shown.file, shown.video->position()); FAILED(hr)) {
        stopToStill(shown.id, hr);
        return;
    }
    shown.frameWaitMs = kVideoTickMs;
    events_.videoTimerChanged();
}
