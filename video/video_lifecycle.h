#pragma once
// The program's videos: those being opened in the background, those shown, why each is paused,
// which of their displays other windows hide, and Media Foundation's start. It
// opens, polls and draws on the user-interface thread (its timer is the control window's),
// rebuilds the windows when the shell made new ones, waits for a restarted shell's new host, makes
// the graphics device again when it is lost or its displays moved to another adapter, opens a file
// again once after its decoder failed, and falls back to a still picture when playback fails for
// good or no host comes in time. It reports through VideoEvents. No Direct3D or Media Foundation
// header comes in through here.
#include <windows.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/strings.h"
#include "platform/system_services.h"
#include "settings/settings.h"
#include "video/failure_window.h"
#include "video/pause_reasons.h"
#include "video/video_host.h"
#include "wallpaper/video_port.h"
#include "wallpaper/wallpaper_state.h"

class GraphicsServices;
class VideoWallpaper;

struct VideoWallpaperDeleter {
    void operator()(VideoWallpaper* video) const noexcept;
};
using VideoWallpaperPtr = std::unique_ptr<VideoWallpaper, VideoWallpaperDeleter>;

inline constexpr std::uint64_t kVideoOpenTimeoutMs = 12000;
inline constexpr UINT kVideoTickMs = 15;
// A video paused this long lets its engine go (the frame on screen stays) and opens it again to play.
inline constexpr UINT kReleasePausedVideoMs = 30000;
// How often a paused video waiting for the shell's new host looks at its deadline.
inline constexpr UINT kPausedHostWaitTickMs = 1000;
// The graphics device lost this many times within kDeviceLossSpanMs (a device that cannot be made
// again counts as lost again) gives up: the video stops to a still.
inline constexpr std::size_t kDeviceLossLimit = 3;
inline constexpr std::uint64_t kDeviceLossSpanMs = 60000;
// After a device could not be made again, the next try comes this much later.
inline constexpr UINT kDeviceRetryMs = 5000;
// The decoder's error reopens the file once; the second within this time stops it to a still.
inline constexpr std::size_t kEngineErrorLimit = 2;
inline constexpr std::uint64_t kEngineErrorSpanMs = 60000;
// While windows that nobody can see (Present answered DXGI_STATUS_OCCLUDED) are all that pauses the
// video, a test present asks this often whether they show again.
inline constexpr UINT kOccludedTestMs = 500;

class VideoEvents {
public:
    // New video windows are up: whatever must stay above them goes back up.
    virtual void videoWindowsCreated() noexcept = 0;
    // The shell destroyed the windows' host (Explorer restarted): the desktop needs a relayout,
    // tried again (relayout) while awaitingHost() until the shell has its new windows.
    virtual void videoWindowsLost() noexcept = 0;
    // The period of the video timer may have changed.
    virtual void videoTimerChanged() noexcept = 0;
    virtual void videoNotify(const LocalizedText& text, HRESULT code) noexcept = 0;

protected:
    ~VideoEvents() = default;
};

// Opens a new video's file; the program's is VideoWallpaper::open, tests hand in their own.
using VideoOpener = std::function<HRESULT(VideoWallpaper& video, const std::wstring& path, double position)>;

// The videos of the plan: each drawn on its displays with its own fit, paused by its own reasons
// (the user's, the windows that cover it) and the system's, which hold for all of them. They share
// one graphics device.
class VideoLifecycle final : public VideoPort {
public:
    // graphics: the calls through which the device's loss and the displays' adapters show; null:
    // the system's.
    VideoLifecycle(IDesktopWallpaper& desktop, IWICImagingFactory& imaging, const Settings& settings,
                   SystemServices& system, VideoEvents& events, VideoHostLookup findHost,
                   VideoOpener opener = {}, GraphicsServices* graphics = nullptr) noexcept;
    // Drops the pending and the shown videos, then shuts Media Foundation down.
    ~VideoLifecycle();
    VideoLifecycle(const VideoLifecycle&) = delete;
    VideoLifecycle& operator=(const VideoLifecycle&) = delete;

    // Where ready videos, stopped videos and chosen frames go.
    void connectEngine(VideoCommits& commits) noexcept { commits_ = &commits; }

    // VideoPort. openVideo starts Media Foundation unless it runs, makes a new video and opens the
    // state's file at its saved position; it is pending, with a deadline 12 s from now.
    [[nodiscard]] HRESULT openVideo(ChangeId change, VideoId id, const WallpaperState& state,
                                    std::vector<std::wstring> excluded,
                                    std::optional<COLORREF> background) noexcept override;
    void cancelChange(ChangeId change) noexcept override;
    [[nodiscard]] bool changeOpening(ChangeId change) const noexcept override;
    [[nodiscard]] bool videoShown(VideoId id) const noexcept override { return find(id) != nullptr; }
    [[nodiscard]] double positionOf(VideoId id) const noexcept override;
    [[nodiscard]] HRESULT redrawVideo(VideoId id, FitMode fit, std::optional<COLORREF> background) noexcept override;
    void showCommittedVideos(ChangeId change, const std::vector<VideoId>& ended,
                             COLORREF background) noexcept override;
    void excludeDisplays(VideoId id, std::vector<std::wstring> displays) noexcept override;

    // The timer's work: pulls and draws each shown video's frames while nothing pauses it, and
    // brings the pending ones to their first frame (or gives them up at their deadline).
    void tick() noexcept;
    // Builds the shown videos' windows again for the displays and the shell's host as they are
    // now, first moving them to a new device when their displays are driven by another adapter now
    // (or the adapters changed). Without a host (the shell restarting, its wallpaper layer not made
    // yet) a video waits for one, as when its windows are lost.
    void relayout() noexcept;
    // Asks which displays the windows above the desktop hide now (the windows changed): hidden
    // displays are neither drawn nor presented, and a video with every display hidden pauses.
    // A display that shows again gets the current frame at once.
    void updateCover() noexcept;
    // A shown video has no windows: the shell took them down with its host. It keeps playing
    // unseen until a relayout builds them in the new host, or stops to a still kShellWaitMs after
    // the loss.
    [[nodiscard]] bool awaitingHost() const noexcept;
    // "Use current video frame" for the video on one display, or every video for the empty id.
    void useCurrentFrame(const std::wstring& display = {}) noexcept;

    // A pause the user asked for, of the video on one display or of every video (empty id); it
    // holds until play or another wallpaper. ERROR_NOT_READY without a shown video there.
    [[nodiscard]] HRESULT setUserPaused(bool paused, const std::wstring& display = {}) noexcept;
    // The session and power reasons (kSystemPauseReasons): those in `affected` hold when they are in
    // `holding` too, the others are kept. They hold for every video and outlast them: a video
    // shown while one holds starts paused. Once the last of them is gone, the videos' windows are
    // checked and rebuilt if the shell or the displays changed meanwhile, drawn again, and playing
    // goes on.
    void setSystemPause(PauseReasons affected, PauseReasons holding) noexcept;

    // The device was lost and could not be made again yet: the next try is due at a later tick.
    [[nodiscard]] bool recoveringDevice() const noexcept { return deviceRetryAt_ != 0; }
    [[nodiscard]] bool opening() const noexcept { return !pending_.empty(); }
    // What the tests see of the first video being opened: the video (which a test may bring to its
    // first frame), the position it opens at and the tick count of its deadline.
    struct OpeningView {
        VideoWallpaper* video = nullptr;
        double position = 0.0;
        std::uint64_t deadline = 0;
    };
    [[nodiscard]] std::optional<OpeningView> firstOpening() const noexcept;
    [[nodiscard]] bool showing() const noexcept { return !shown_.empty(); }
    [[nodiscard]] std::size_t shownCount() const noexcept { return shown_.size(); }
    // The video shown on a display (its own, or the one for every display that does not leave it
    // out); 0 when none.
    [[nodiscard]] VideoId videoOn(const std::wstring& display) const noexcept;
    // Every reason that holds for a shown video; the system's alone for an unknown id.
    [[nodiscard]] PauseReasons pauseReasonsOf(VideoId id) const noexcept;
    // A shown video plays: no reason holds.
    [[nodiscard]] bool playingVideo(VideoId id) const noexcept;
    // A shown video, for the benchmark and the tests; null for an unknown id.
    [[nodiscard]] const VideoWallpaper* shownVideo(VideoId id) const noexcept;

    // The same of the first shown video (the oldest), as one video is seen by most tests.
    [[nodiscard]] bool userPaused() const noexcept { return (pauseReasons() & PauseUser) != 0; }
    [[nodiscard]] bool covered() const noexcept { return (pauseReasons() & PauseCovered) != 0; }
    [[nodiscard]] PauseReasons pauseReasons() const noexcept { return pauseReasonsOf(firstId()); }
    [[nodiscard]] bool playing() const noexcept { return playingVideo(firstId()); }
    // For each display, whether it is hidden (windows cover it, or Present said that nobody can
    // see it).
    [[nodiscard]] std::vector<bool> hiddenDisplays() const { return hiddenDisplaysOf(firstId()); }
    [[nodiscard]] COLORREF background() const noexcept;
    [[nodiscard]] double position() const noexcept { return positionOf(firstId()); }
    [[nodiscard]] const VideoWallpaper* activeVideo() const noexcept { return shownVideo(firstId()); }

    [[nodiscard]] bool mediaFoundationStarted() const noexcept { return mediaFoundationStarted_; }
    // The period of the video timer: the shortest of what the videos need. A playing video needs
    // the time until its next frame is due (one wake per new frame), 15 ms until its frame rate is
    // known; an opening one 15 ms; a paused one nothing (window, session and power events wake it,
    // never the timer), except once, 30 s into its pause, to let its engine go. 0 (off) when no
    // video needs it.
    [[nodiscard]] UINT timerPeriod() const noexcept;
    // Shuts Media Foundation down when no video remains and it runs; the device went with the videos.
    void shutDownWhenIdle() noexcept;
    // Drops every video and shuts Media Foundation down (at exit).
    void shutdown() noexcept;

private:
    // A video being opened: not shown yet, its windows not made until its first frame.
    struct PendingVideo {
        ChangeId change = 0;
        VideoId id = 0;
        VideoWallpaperPtr video;
        WallpaperState state;               // the state to show once the first frame is in
        std::vector<std::wstring> excluded; // for every display: the displays it leaves out
        std::uint64_t deadline = 0;         // tick count after which the open is given up
        std::optional<COLORREF> background;
        // With its first frame but no host for its windows: the tick count at which it gives up.
        std::uint64_t hostDeadline = 0;
        // Its windows are made and drawn: it waits for the other videos of its change.
        bool ready = false;
    };

    // A video that the plan shows.
    struct ShownVideo {
        VideoId id = 0;
        VideoWallpaperPtr video;
        std::wstring file;
        // How it is drawn, and where.
        FitMode fit = kDefaultFit;
        std::wstring monitor;
        std::vector<std::wstring> excluded;
        COLORREF background = 0;
        // Its own reasons (the user's, the covering windows'); the system's are the lifecycle's.
        PauseReasons reasons = 0;
        // What its engine was last told: the engine plays from its first frame on.
        bool enginePaused = false;
        std::uint64_t pausedSince = 0; // tick count at which the engine was paused
        // While it plays: when to look for its next frame.
        UINT frameWaitMs = kVideoTickMs;
        // While it waits for a host: the tick count at which it stops, and why it has no windows.
        // 0 while it has its windows.
        std::uint64_t hostDeadline = 0;
        HRESULT hostFailure = S_OK;
        // The decoder's errors.
        FailureWindow engineErrors{kEngineErrorLimit, kEngineErrorSpanMs};
    };

    [[nodiscard]] ShownVideo* find(VideoId id) noexcept;
    [[nodiscard]] const ShownVideo* find(VideoId id) const noexcept;
    [[nodiscard]] VideoId firstId() const noexcept { return shown_.empty() ? 0 : shown_.front()->id; }
    // The shown videos' ids, the oldest first: what a loop goes through while videos may go.
    [[nodiscard]] std::vector<VideoId> shownIds() const noexcept;
    // Those of the video on a display, or of every video for the empty id.
    [[nodiscard]] std::vector<VideoId> videosOn(const std::wstring& display) const noexcept;
    [[nodiscard]] PauseReasons reasonsOf(const ShownVideo& shown) const noexcept { return shown.reasons | systemReasons_; }
    // For each display of a shown video, whether it is hidden (windows cover it, or Present said
    // that nobody can see it); empty for an unknown id.
    [[nodiscard]] std::vector<bool> hiddenDisplaysOf(VideoId id) const;
    [[nodiscard]] UINT periodOf(const ShownVideo& shown) const noexcept;
    // The shown video stops for good, and its frame stays as a still picture when it can.
    void stopToStill(VideoId id, HRESULT code) noexcept;
    // Pauses or plays a video's engine to match its reasons; a failure is tried again at the next tick.
    void applyPause(ShownVideo& shown) noexcept;
    // Tells a video's engine; playing again reopens an engine let go of during a pause.
    [[nodiscard]] HRESULT setEnginePaused(ShownVideo& shown, bool pause) noexcept;
    void changeReasons(ShownVideo& shown, PauseReasons affected, PauseReasons holding) noexcept;
    // After a system pause: windows rebuilt when the shell or the displays changed, else drawn again.
    void resumeAfterSystemPause(VideoId id) noexcept;
    [[nodiscard]] bool windowsOutdated(ShownVideo& shown) noexcept;
    void updateCover(ShownVideo& shown) noexcept;
    // The pause for windows that nobody sees follows the windows' hidden and occluded marks; with
    // showsAgain, the frame is drawn at once into the windows that show.
    void applyHiddenWindows(ShownVideo& shown, bool showsAgain) noexcept;
    // One video's windows built again; false when the device was lost meanwhile.
    bool relayoutVideo(ShownVideo& shown) noexcept;
    // A call on a shown video failed: a lost device is made again, the decoder's error reopens the
    // file, and anything else stops the video to a still.
    void shownVideoFailed(ShownVideo& shown, HRESULT code) noexcept;
    [[nodiscard]] bool deviceLost(VideoWallpaper& video, HRESULT code) noexcept;
    // Every video lets go of the lost device and gets a new one, or waits for the next try.
    void recoverDevice(HRESULT code) noexcept;
    void releaseGraphics(bool keepFrame) noexcept;
    // A new device for every video without one, and their engines opened again on it; false when it
    // could not be made (the next try is then due kDeviceRetryMs later, or the videos were given up).
    bool remakeDevice() noexcept;
    // After a new device: the windows rebuilt when the shell or the displays changed meanwhile,
    // else drawn again.
    void showOnNewDevice() noexcept;
    // One more loss; at the limit the videos are given up.
    [[nodiscard]] bool deviceLossLimitReached(HRESULT code) noexcept;
    void giveUpDevice() noexcept;
    // A shown video's device is on another adapter than its displays, or the adapters changed.
    [[nodiscard]] bool graphicsOutdated() noexcept;
    // The adapter that drives the first display of a video's displays now.
    [[nodiscard]] std::optional<LUID> adapterFor(const std::wstring& monitor) noexcept;
    void reopenAfterEngineError(ShownVideo& shown, HRESULT code) noexcept;
    // A new engine for the file at position, through the opener.
    [[nodiscard]] HRESULT openEngine(VideoWallpaper& video, const std::wstring& path, double position) noexcept;
    void tickShown(ShownVideo& shown) noexcept;
    void tickPending() noexcept;
    // The displays a video draws on now: its own, or every display it does not leave out.
    [[nodiscard]] std::vector<AttachedDisplay> displaysFor(const std::wstring& monitor,
                                                            const std::vector<std::wstring>& excluded);
    [[nodiscard]] HRESULT prepareWindows(VideoWallpaper& video, const std::wstring& monitor,
                                         const std::vector<std::wstring>& excluded) noexcept;
    // A pending video has its first frame: its windows and its first drawing.
    [[nodiscard]] HRESULT preparePending(PendingVideo& pending) noexcept;
    // Every video of the change is ready: the change is committed, and what it did not take goes.
    void commitChange(ChangeId change) noexcept;
    // A video of the change failed: the change is given up, once.
    void failChange(ChangeId change, HRESULT code) noexcept;
    // A shown video's windows are gone (code: why): it waits for a host, once per loss.
    void awaitHost(ShownVideo& shown, HRESULT code) noexcept;
    // While waiting: the still once the deadline has passed.
    void tickAwaitingHost(ShownVideo& shown) noexcept;

    IDesktopWallpaper& desktop_;
    IWICImagingFactory& imaging_;
    const Settings& settings_;
    SystemServices& system_;
    VideoEvents& events_;
    VideoCommits* commits_ = nullptr;
    VideoHostLookup findHost_;
    VideoOpener opener_;
    GraphicsServices* graphics_;

    bool mediaFoundationStarted_ = false;
    std::vector<PendingVideo> pending_;
    // The shown videos, the oldest first.
    std::vector<std::unique_ptr<ShownVideo>> shown_;
    // The session's and the power's reasons, which hold for every video.
    PauseReasons systemReasons_ = 0;
    // The device's losses, and while it could not be made again the tick count of the next try
    // (0: not waiting) and what the still would report.
    FailureWindow deviceLosses_{kDeviceLossLimit, kDeviceLossSpanMs};
    std::uint64_t deviceRetryAt_ = 0;
    HRESULT deviceFailure_ = S_OK;
};

// The rectangles of a list of displays, as the video windows take them.
[[nodiscard]] std::vector<RECT> rectanglesOf(const std::vector<AttachedDisplay>& displays);
