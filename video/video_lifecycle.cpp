#include "video/video_lifecycle.h"

#include <algorithm>
#include <initializer_list>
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

HRESULT VideoLifecycle::open(const WallpaperState& state, bool restoring, std::optional<COLORREF> background) noexcept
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
    // The device the shown video uses, when one is shown: a switch makes none. A new one goes on
    // the adapter that drives the video's first display.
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
        pending_.reset();
        pending_.emplace(PendingVideo{std::move(video), state, system_.tickCount() + kVideoOpenTimeoutMs, restoring,
                                      background});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void VideoLifecycle::cancelPending() noexcept
{
    pending_.reset();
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
    // The shell may have destroyed the host (Explorer restarted): wait for its new one.
    if (active_ && !awaitingHost() && !active_->windowsAlive())
        awaitHost(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    if (awaitingHost())
        tickAwaitingHost();
    else
        tickShown();
    if (pending_)
        tickPending();
}

void VideoLifecycle::tickShown() noexcept
{
    if (!active_)
        return;
    // Windows that nobody could see, when they are all that pauses the video, are asked again.
    if (reasons_ == PauseCovered && active_->anyWindowOccluded()) {
        if (const HRESULT hr = active_->testOccludedWindows(); FAILED(hr)) {
            shownVideoFailed(hr);
            return;
        }
        // Shown again: its frame is drawn at once, and the next tick pulls new ones.
        if (active_->takeOcclusionChange()) {
            applyHiddenWindows(true);
            return;
        }
    }
    // A pause or resume that failed is tried again.
    if (enginePaused_ != (reasons_ != 0)) {
        applyPause();
        if (!active_)
            return;
        if (enginePaused_ == (reasons_ != 0))
            events_.videoTimerChanged();
    }
    if (reasons_ != 0 || enginePaused_) {
        // Paused for long: the decoder's memory goes back, the frame on screen stays.
        if (enginePaused_ && !active_->engineReleased() &&
            system_.tickCount() - pausedSince_ >= kReleasePausedVideoMs) {
            active_->releaseEngine();
            events_.videoTimerChanged();
        }
        return;
    }
    HRESULT shown = active_->pumpFrame();
    if (shown == S_OK)
        shown = active_->render(fit_, background_);
    if (FAILED(shown)) {
        shownVideoFailed(shown);
        return;
    }
    // A window that nobody can see any more may leave none to play for.
    if (active_->takeOcclusionChange()) {
        applyHiddenWindows(false);
        if (!active_ || reasons_ != 0)
            return;
    }
    // The timer follows the video's frames: it wakes when the next one is due.
    if (const UINT wait = active_->frameWaitMs(kVideoTickMs, shown == S_OK); wait != frameWaitMs_) {
        frameWaitMs_ = wait;
        events_.videoTimerChanged();
    }
}

void VideoLifecycle::tickPending() noexcept
{
    HRESULT result = pending_->video->pumpFrame();
    if (FAILED(result) && deviceLost(*pending_->video, result)) {
        recoverDevice(result);
        return;
    }
    // Its first frame came at an earlier tick, while the shell had no host for the windows.
    if (result == S_FALSE && pending_->video->hasVideoFrame())
        result = S_OK;
    if (result == S_FALSE) {
        if (system_.tickCount() < pending_->deadline)
            return;
        result = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    // The shell restarting has no host yet: the video waits for the new one, as a shown one does.
    if (SUCCEEDED(result) && !(findHost_ && findHost_().hostWindow)) {
        if (pending_->hostDeadline == 0)
            pending_->hostDeadline = system_.tickCount() + kShellWaitMs;
        if (system_.tickCount() < pending_->hostDeadline)
            return;
        result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    if (SUCCEEDED(result))
        result = commitPending();
    // The device was lost while the windows were made or drawn: the open goes on on a new one.
    if (FAILED(result) && pending_ && deviceLost(*pending_->video, result)) {
        pending_->video->destroyWindows();
        recoverDevice(result);
        return;
    }
    pending_.reset();
    events_.videoTimerChanged();
    if (FAILED(result))
        events_.videoNotify(kVideoPlayFailed, result);
}

// The pending video has its first frame: its windows, its first drawing, and the commit.
HRESULT VideoLifecycle::commitPending() noexcept
{
    PendingVideo& pending = *pending_;
    if (const HRESULT hr = prepareWindows(*pending.video, pending.state.monitor); FAILED(hr))
        return hr;
    COLORREF colour = 0;
    if (pending.background)
        colour = *pending.background;
    else if (FAILED(desktop_.GetBackgroundColor(&colour)))
        colour = 0;
    if (const HRESULT hr = pending.video->render(pending.state.fit, colour); FAILED(hr))
        return hr;

    ready_ = std::move(pending.video);
    readyState_ = std::move(pending.state);
    const bool restoring = pending.restoring;
    pending_.reset();
    const HRESULT result = events_.videoReady(readyState_, restoring);
    // Not taken: the ready video closes with its windows.
    ready_.reset();
    return result;
}

HRESULT VideoLifecycle::prepareWindows(VideoWallpaper& video, const std::wstring& monitor) noexcept
{
    std::vector<RECT> displays;
    try {
        displays = rectanglesOf(targetDisplaysOf(desktop_, monitor));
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
    if (!active_ || recoveringDevice())
        return;
    // A display driven by another adapter now (docking, a laptop's other graphics card, adapters
    // added or removed): the frame and the video move to a device on it.
    if (graphicsOutdated()) {
        releaseGraphics(true);
        if (!remakeDevice() || !active_)
            return;
    }
    HRESULT result = prepareWindows(*active_, monitor_);
    if (SUCCEEDED(result))
        result = active_->render(fit_, background_);
    if (FAILED(result)) {
        if (deviceLost(*active_, result)) {
            recoverDevice(result);
            return;
        }
        // The shell may be restarting or still making its wallpaper layer: the video waits.
        awaitHost(result);
        return;
    }
    hostDeadline_ = 0;
    active_->showWindows();
    // New windows, perhaps on other displays: which of them are hidden is asked again.
    updateCover();
}

void VideoLifecycle::updateCover() noexcept
{
    if (!active_)
        return;
    const std::vector<VideoWindow>& windows = active_->videoWindows();
    std::vector<bool> hidden;
    try {
        std::vector<RECT> areas;
        areas.reserve(windows.size());
        for (const VideoWindow& window : windows)
            areas.push_back(window.screenRect);
        hidden = areasCovered(areas, system_.windowsAboveDesktop(active_->videoHost().hostWindow));
    } catch (...) {
        return;
    }
    bool showsAgain = false;
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        showsAgain = showsAgain || (windows[i].hidden && !hidden[i] && !windows[i].occluded);
        active_->setWindowHidden(i, hidden[i]);
    }
    applyHiddenWindows(showsAgain);
}

void VideoLifecycle::applyHiddenWindows(bool showsAgain) noexcept
{
    std::vector<bool> hidden;
    try {
        hidden = hiddenDisplays();
    } catch (...) {
        return;
    }
    const bool allHidden = !hidden.empty() && std::all_of(hidden.begin(), hidden.end(), [](bool h) { return h; });
    changeReasons(PauseCovered, allHidden ? PauseReasons{PauseCovered} : PauseReasons{0});
    // A display that shows again gets the current frame now, not at the next new one (a paused
    // video has none). While the system holds the video, its resume draws everything.
    if (showsAgain && active_ && (reasons_ & kSystemPauseReasons) == 0) {
        if (const HRESULT hr = active_->render(fit_, background_); FAILED(hr))
            shownVideoFailed(hr);
    }
}

std::vector<bool> VideoLifecycle::hiddenDisplays() const
{
    std::vector<bool> hidden;
    if (active_) {
        for (const VideoWindow& window : active_->videoWindows())
            hidden.push_back(window.hidden || window.occluded);
    }
    return hidden;
}

void VideoLifecycle::applyPause() noexcept
{
    if (!active_)
        return;
    const bool pause = reasons_ != 0;
    if (pause == enginePaused_)
        return;
    const HRESULT hr = setEnginePaused(pause);
    // A file gone while its engine was let go of: the frame on screen stays as a still.
    if (FAILED(hr) && active_->engineReleased())
        shownVideoFailed(hr);
}

HRESULT VideoLifecycle::setEnginePaused(bool pause) noexcept
{
    // Without a device there is no engine: the new device's engine plays or waits as told here.
    if (!recoveringDevice()) {
        const HRESULT hr = !pause && active_->engineReleased()
                               ? openEngine(*active_, activeFile_, active_->currentTime())
                               : active_->setPaused(pause);
        if (FAILED(hr))
            return hr;
    }
    enginePaused_ = pause;
    pausedSince_ = system_.tickCount();
    // Playing again: looked at every quarter frame until the next new frame sets the pace.
    if (!pause)
        frameWaitMs_ = active_->frameWaitMs(kVideoTickMs, false);
    return S_OK;
}

void VideoLifecycle::changeReasons(PauseReasons affected, PauseReasons holding) noexcept
{
    const PauseReasons next = (reasons_ & ~affected) | (holding & affected);
    if (next == reasons_)
        return;
    reasons_ = next;
    applyPause();
    events_.videoTimerChanged();
}

void VideoLifecycle::setSystemPause(PauseReasons affected, PauseReasons holding) noexcept
{
    affected &= kSystemPauseReasons;
    const PauseReasons next = (reasons_ & ~affected) | (holding & affected);
    // The last system reason goes: the windows are put right while the video still stands
    // still, then it plays on from where it was.
    if ((reasons_ & kSystemPauseReasons) != 0 && (next & kSystemPauseReasons) == 0)
        resumeAfterSystemPause();
    changeReasons(affected, holding);
}

void VideoLifecycle::resumeAfterSystemPause() noexcept
{
    if (!active_)
        return;
    if (windowsOutdated()) {
        relayout();
        return;
    }
    updateCover();
    if (active_ && !covered()) {
        if (const HRESULT hr = active_->render(fit_, background_); FAILED(hr))
            shownVideoFailed(hr);
    }
}

// The shell may have made a new host, or the displays changed, while the session was locked
// or the system slept.
bool VideoLifecycle::windowsOutdated() noexcept
{
    if (!active_->windowsAlive())
        return true;
    if (!findHost_ || findHost_().hostWindow != active_->videoHost().hostWindow)
        return true;
    std::vector<RECT> displays;
    try {
        displays = rectanglesOf(targetDisplaysOf(desktop_, monitor_));
    } catch (...) {
        return false;
    }
    const std::vector<VideoWindow>& windows = active_->videoWindows();
    if (displays.size() != windows.size())
        return true;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (!EqualRect(&displays[i], &windows[i].screenRect))
            return true;
    }
    return false;
}

void VideoLifecycle::awaitHost(HRESULT code) noexcept
{
    hostFailure_ = code;
    if (awaitingHost())
        return;
    active_->destroyWindows();
    // Never 0, which means "not waiting".
    hostDeadline_ = system_.tickCount() + kShellWaitMs;
    if (hostDeadline_ == 0)
        hostDeadline_ = 1;
    events_.videoWindowsLost();
}

void VideoLifecycle::tickAwaitingHost() noexcept
{
    if (system_.tickCount() < hostDeadline_)
        return;
    hostDeadline_ = 0;
    stopToStill(hostFailure_);
}

void VideoLifecycle::showReadyVideo(bool ready, COLORREF background) noexcept
{
    if (ready && ready_) {
        background_ = background;
        fit_ = readyState_.fit;
        monitor_ = readyState_.monitor;
        activeFile_ = readyState_.files.front();
        ready_->showWindows();
        active_ = std::move(ready_);
    } else {
        active_.reset();
    }
    hostDeadline_ = 0;
    frameWaitMs_ = kVideoTickMs;
    // The new video plays from its first frame unless the system holds it or windows hide it.
    reasons_ &= ~kVideoPauseReasons;
    enginePaused_ = false;
    updateCover();
    applyPause();
}

HRESULT VideoLifecycle::setUserPaused(bool paused) noexcept
{
    if (!active_)
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    if (paused == userPaused())
        return S_FALSE;
    const PauseReasons next = paused ? reasons_ | PauseUser : reasons_ & ~PauseUser;
    const bool pause = next != 0;
    if (pause != enginePaused_) {
        if (const HRESULT hr = setEnginePaused(pause); FAILED(hr)) {
            if (active_->engineReleased())
                shownVideoFailed(hr);
            return hr;
        }
    }
    reasons_ = next;
    events_.videoTimerChanged();
    return S_OK;
}

HRESULT VideoLifecycle::redraw(FitMode fit, std::optional<COLORREF> background) noexcept
{
    if (!active_)
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    const COLORREF colour = background.value_or(background_);
    // Without windows, the fit and colour are kept for the windows of the new host.
    const HRESULT hr = awaitingHost() ? S_OK : active_->render(fit, colour);
    if (FAILED(hr) && !deviceLost(*active_, hr))
        return hr;
    fit_ = fit;
    background_ = colour;
    // The new device draws the next frame with them, unless the video was given up.
    if (FAILED(hr)) {
        recoverDevice(hr);
        if (!active_)
            return hr;
    }
    return S_OK;
}

double VideoLifecycle::activeTime() const noexcept
{
    return active_ ? active_->currentTime() : 0.0;
}

UINT VideoLifecycle::timerPeriod() const noexcept
{
    if (!active_ && !pending_)
        return 0;
    // The next try at making the device again.
    if (recoveringDevice())
        return pending_ ? kVideoTickMs : kDeviceRetryMs;
    if (!pending_ && reasons_ != 0 && enginePaused_) {
        // A paused video waiting for the shell's new host still gives up at its deadline.
        if (awaitingHost())
            return kPausedHostWaitTickMs;
        // Windows that nobody could see: a test present now and then tells when they show again.
        if (reasons_ == PauseCovered && active_ && active_->anyWindowOccluded())
            return kOccludedTestMs;
        return active_ && !active_->engineReleased() ? kReleasePausedVideoMs : 0;
    }
    // An opening video is looked at every 15 ms for its first frame.
    if (pending_ || !active_)
        return active_ ? std::min(kVideoTickMs, frameWaitMs_) : kVideoTickMs;
    return reasons_ != 0 || enginePaused_ ? kVideoTickMs : frameWaitMs_;
}

void VideoLifecycle::shutDownWhenIdle() noexcept
{
    if (active_ || pending_ || ready_ || !mediaFoundationStarted_)
        return;
    const VideoLibraries* libraries = nullptr;
    if (SUCCEEDED(loadVideoLibraries(libraries)))
        libraries->shutdown();
    mediaFoundationStarted_ = false;
}

void VideoLifecycle::shutdown() noexcept
{
    pending_.reset();
    ready_.reset();
    active_.reset();
    hostDeadline_ = 0;
    deviceRetryAt_ = 0;
    deviceLosses_.clear();
    reasons_ &= ~kVideoPauseReasons;
    enginePaused_ = false;
    shutDownWhenIdle();
}

std::vector<RECT> rectanglesOf(const std::vector<DisplayWallpaper>& displays)
{
    std::vector<RECT> rectangles;
    rectangles.reserve(displays.size());
    for (const DisplayWallpaper& display : displays)
        rectangles.push_back(display.rect);
    return rectangles;
}

// --- A lost device, a display on another adapter, the decoder's error ---

void VideoLifecycle::shownVideoFailed(HRESULT code) noexcept
{
    if (!active_)
        return;
    if (deviceLost(*active_, code))
        recoverDevice(code);
    else if (active_->engineFailed())
        reopenAfterEngineError(code);
    else
        stopToStill(code);
}

bool VideoLifecycle::deviceLost(VideoWallpaper& video, HRESULT code) noexcept
{
    return FAILED(code) && (deviceLostCode(code) || video.deviceRemoved());
}

void VideoLifecycle::recoverDevice(HRESULT code) noexcept
{
    // The device tells why it went (hung, reset, removed, a driver error); the still would say so.
    HRESULT reason = code;
    for (VideoWallpaper* video : {active_.get(), pending_ ? pending_->video.get() : nullptr}) {
        if (VideoDevice* device = video ? video->videoDevice() : nullptr) {
            if (const HRESULT removed = device->removedReason(); FAILED(removed))
                reason = removed;
        }
    }
    if (deviceLossLimitReached(reason))
        return;
    releaseGraphics(false);
    // The frame on screen stays until the new device has drawn one; nothing is told.
    if (remakeDevice())
        showOnNewDevice();
}

void VideoLifecycle::showOnNewDevice() noexcept
{
    // The windows are put right and drawn as at the end of a system pause; while one holds, its
    // end does that. A frame carried over from the old device is drawn at once, one lost with it
    // stays on screen until the new engine's first frame.
    if ((reasons_ & kSystemPauseReasons) == 0)
        resumeAfterSystemPause();
}

void VideoLifecycle::releaseGraphics(bool keepFrame) noexcept
{
    for (VideoWallpaper* video : {active_.get(), pending_ ? pending_->video.get() : nullptr}) {
        if (!video)
            continue;
        if (VideoDevice* device = video->videoDevice())
            device->retire();
        video->releaseGraphics(keepFrame);
    }
}

bool VideoLifecycle::remakeDevice() noexcept
{
    deviceRetryAt_ = 0;
    if (!active_ && !pending_)
        return false;
    std::shared_ptr<VideoDevice> device;
    const std::optional<LUID> adapter = adapterFor(active_ ? monitor_ : pending_->state.monitor);
    HRESULT hr = VideoDevice::acquire(device, *graphics_, adapter ? &*adapter : nullptr);
    for (VideoWallpaper* video : {active_.get(), pending_ ? pending_->video.get() : nullptr}) {
        if (SUCCEEDED(hr) && video && !video->videoDevice())
            hr = video->adoptGraphics(device);
    }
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

    // The engines open again on the new device: the opening one at once, with a fresh deadline,
    // and the shown one when it plays.
    if (pending_ && pending_->video->engineReleased()) {
        pending_->deadline = system_.tickCount() + kVideoOpenTimeoutMs;
        if (const HRESULT opened =
                openEngine(*pending_->video, pending_->state.files.front(), pending_->state.position);
            FAILED(opened)) {
            pending_.reset();
            events_.videoNotify(kVideoPlayFailed, opened);
        }
    }
    if (active_ && active_->engineReleased()) {
        if (reasons_ != 0) {
            enginePaused_ = true;
        } else if (const HRESULT opened = setEnginePaused(false); FAILED(opened)) {
            shownVideoFailed(opened);
        }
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
    if (pending_) {
        pending_.reset();
        events_.videoNotify(kVideoPlayFailed, code);
    }
    if (active_)
        stopToStill(code);
    else
        events_.videoTimerChanged();
}

bool VideoLifecycle::graphicsOutdated() noexcept
{
    VideoDevice* device = active_->videoDevice();
    if (!device)
        return false;
    // The adapters changed (or the factory cannot tell): a new device finds them as they are.
    if (!device->factoryCurrent())
        return true;
    const std::optional<LUID> adapter = adapterFor(monitor_);
    return adapter && !sameAdapter(*adapter, device->adapter());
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

void VideoLifecycle::reopenAfterEngineError(HRESULT code) noexcept
{
    try {
        if (engineErrorFile_ != activeFile_) {
            engineErrors_.clear();
            engineErrorFile_ = activeFile_;
        }
    } catch (...) {
    }
    // Once more at the position, unless the file's decoder failed within the last minute already.
    if (engineErrors_.record(system_.tickCount())) {
        stopToStill(code);
        return;
    }
    active_->releaseEngine();
    if (const HRESULT hr = openEngine(*active_, activeFile_, active_->currentTime()); FAILED(hr)) {
        stopToStill(hr);
        return;
    }
    frameWaitMs_ = kVideoTickMs;
    events_.videoTimerChanged();
}
