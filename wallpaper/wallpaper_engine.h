#pragma once
// The wallpaper engine: what each display shows of ours (the plan), its one level of undo, and
// every change between them, each one transactional (a change that fails puts the whole desktop
// back). A change replaces the set-ups of exactly the displays it goes to and leaves the others
// running. It talks to the shell's desktop-wallpaper object, keeps the fit and interval in the
// settings, reaches the videos through a VideoPort and reports through WallpaperEvents.
#include <windows.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/strings.h"
#include "settings/settings.h"
#include "wallpaper/desktop.h"
#include "wallpaper/desktop_plan.h"
#include "wallpaper/file_list_checker.h"
#include "wallpaper/saved_plan.h"
#include "wallpaper/shell_copy.h"
#include "wallpaper/video_port.h"
#include "wallpaper/wallpaper_state.h"

class WallpaperEvents {
public:
    // A result or a failure for the user: the text, then what follows it (a file name).
    virtual void wallpaperNotify(const LocalizedText& text, HRESULT code, std::wstring_view suffix = {}) noexcept = 0;
    // What the displays show changed; mode is what the display the menu describes shows now.
    virtual void wallpaperShown(WallpaperMode mode) noexcept = 0;
    // The slideshows' next picture may be due at another time; with restart, the timer is armed
    // again even when its period stays.
    virtual void slideshowTimerChanged(bool restart) noexcept = 0;
    // A list of pictures is being opened, or (checking false) no longer is; what it gave follows.
    virtual void fileListChecking(bool checking) noexcept = 0;
    // A video of a change began to open in the background.
    virtual void videoOpening() noexcept = 0;

protected:
    ~WallpaperEvents() = default;
};

class WallpaperEngine final : public VideoCommits, private ShellCopies {
public:
    // Lists of pictures are checked, and copies made of pictures whose format the shell refuses,
    // on fileChecks, which calls fileCheckFinished from its own thread once there is a result for
    // takeFileCheck; without it, at once on the calling thread.
    // clock: the tick count the slideshows are timed by; empty: the system's.
    WallpaperEngine(IDesktopWallpaper& desktop, IWICImagingFactory& imaging, Settings& settings,
                    WallpaperEvents& events, FileCheckRunner* fileChecks = nullptr,
                    std::function<void()> fileCheckFinished = {},
                    std::function<std::uint64_t()> clock = {}) noexcept;
    WallpaperEngine(const WallpaperEngine&) = delete;
    WallpaperEngine& operator=(const WallpaperEngine&) = delete;

    // The video side; without one, no video can be shown.
    void connectVideo(VideoPort& video) noexcept { video_ = &video; }

    // What every display shows of ours.
    [[nodiscard]] const DesktopPlan& plan() const noexcept { return plan_; }
    // The set-up of the display chosen for the next change (or, for every display, of the first
    // one): what the menu and the status describe. Nothing of ours: a state of ModeNone.
    [[nodiscard]] const WallpaperState& currentState() const noexcept;
    // The set-up a display shows, its own or the one for every display; null when none.
    [[nodiscard]] const PlannedWallpaper* shownOn(const std::wstring& display) const noexcept;
    [[nodiscard]] const std::optional<UndoEntry>& undoEntry() const noexcept { return undoEntry_; }
    // Milliseconds until the nearest slideshow's next picture; 0 when no slideshow runs.
    [[nodiscard]] UINT slideshowPeriod() const noexcept;
    // The display a new wallpaper goes to: all displays under Span, else the chosen one.
    [[nodiscard]] std::wstring displayForNextChange() const;
    // The display the menu and the status describe: the one chosen, else the first one the shell
    // listed when last asked.
    [[nodiscard]] std::wstring describedDisplay() const;
    // The stored default picture exists.
    [[nodiscard]] bool defaultUsable() const noexcept;
    // A change waits for its videos to open.
    [[nodiscard]] bool videoOpening() const noexcept { return !pendingChanges_.empty(); }

    // Shows a state on its display (every display for an empty monitor), or with restoring the
    // undo entry; S_FALSE when the still picture is already shown. A video state comes with its
    // video ready and drawn (videoReady).
    [[nodiscard]] HRESULT commitState(WallpaperState state, bool restoring, bool videoReady = false) noexcept;
    // The fit and the interval of the display chosen for the next change (every display's for
    // all displays).
    void setFit(FitMode fit) noexcept;
    void setSlideshowInterval(std::int32_t seconds) noexcept;
    void undoLastChange() noexcept;
    // The stored default on every display, whatever display is chosen for the next change.
    void showDefaultWallpaper() noexcept;

    // A dropped or chosen list of files: checked, ordered, and shown. Pictures are opened on the
    // runner first, and the change comes with takeFileCheck; a newer request cancels the check.
    void applyFileList(std::vector<std::wstring> paths) noexcept;
    // On the interface thread, once woken: the newest check's result, shown or reported; the copies
    // made since, and the change or slideshow steps that waited for them.
    void takeFileCheck() noexcept;
    // A list of pictures is being checked, or its change waits for a copy for the shell.
    [[nodiscard]] bool checkingFiles() const noexcept { return checker_.checking() || changeWaiting_.has_value(); }
    // The program is going: the check and the copies still running are dropped and wake no one.
    void closeFileChecks() noexcept;
    // The next picture of the slideshow on the display chosen for the next change; for every
    // display, or a display without one, of every slideshow. False when no slideshow runs.
    bool advanceSlideshow() noexcept;
    // The slideshow timer: the slideshows whose next picture is due (at least the nearest) move on.
    void slideshowTimerFired() noexcept;
    // The displays changed: the set-ups of displays that are gone end, their videos with them.
    void displaysChanged() noexcept;

    // "Use current video frame" for the video shown on one display, for the tests.
    [[nodiscard]] HRESULT commitVideoFrame(const std::wstring& framePath) noexcept;

    // VideoCommits
    [[nodiscard]] HRESULT videosReady(ChangeId change) noexcept override;
    void changeFailed(ChangeId change) noexcept override;
    [[nodiscard]] HRESULT videoStopped(VideoId video, const std::wstring& framePath) noexcept override;
    [[nodiscard]] HRESULT videoFramesChosen(
        const std::vector<std::pair<VideoId, std::wstring>>& frames) noexcept override;

    // The plan an earlier run saved in the data folder, to take up with resumeSavedPlan; until then
    // nothing overwrites it and its stored pictures stay. A damaged or oversized file is ignored.
    // From then on the plan is saved there as it changes.
    void loadSavedPlan() noexcept;
    // Takes up what the saved plan still holds of ours: on each display that is still there and
    // still shows the picture it showed then, a still is ours again, a slideshow shows its next
    // picture and a video opens at its position. Waits while the shell lists no display.
    void resumeSavedPlan() noexcept;
    [[nodiscard]] bool resumeWaiting() const noexcept { return savedPlan_.has_value(); }
    // Writes what each display shows to the data folder: a change of what they show at once; the
    // slideshows' and videos' positions alone at most once a minute, or at once with PlanSave::Now.
    enum class PlanSave { WhenDue, Now };
    void savePlan(PlanSave when) noexcept;
    // While a video plays or a slideshow runs: saved when the last save is a minute old, so that
    // a crash loses no more than that of their positions.
    void savePositionsWhenDue() noexcept;

    // Deletes the stored pictures of the data folder that nothing refers to any more: not the
    // settings' default, not the states shown, not the undo entry, not what the shell went on
    // showing. Every change that can let one go ends with it.
    void releaseUnusedPictures() noexcept;
    // The same at start, with what the shell shows now asked of it.
    void sweepStoredPictures() noexcept;

private:
    // A change: the set-ups that replace those of its target (a display, or every display).
    struct Change {
        std::wstring target;
        std::vector<WallpaperState> states;
        bool restoring = false;
        // The colour of the bars of its videos, else the shell's.
        std::optional<COLORREF> background;
        // The ids of its videos, in the order of states (0 for the other modes).
        std::vector<VideoId> videos;
        // While its videos open: the id the video side knows it by.
        ChangeId id = 0;
        // Taken up from the saved plan: it adds its set-ups to the plan and keeps no undo.
        bool resuming = false;
        // Its set-up for every display leaves these displays alone (PlannedWallpaper::leftOut).
        std::vector<std::wstring> leftOut;
    };

    [[nodiscard]] HRESULT commitChange(Change change, bool videosReady) noexcept;
    // Opens the change's videos first, or commits it at once; a failure is reported.
    void switchTo(Change change) noexcept;
    // The change to one set-up, and the change that undo makes.
    [[nodiscard]] Change changeTo(WallpaperState state) const;
    [[nodiscard]] Change undoChange() const;
    [[nodiscard]] HRESULT captureUndoEntry(const std::wstring& target, UndoEntry& entry) noexcept;
    // Puts the pictures of the changed plan on the shell: each new set-up's picture on its displays.
    [[nodiscard]] HRESULT showPictures(const DesktopPlan& next, const std::vector<std::size_t>& added,
                                       std::vector<std::wstring>& copies) noexcept;
    // One picture on the displays of a set-up: its display, every display, or those of every
    // display that have no set-up of their own.
    [[nodiscard]] HRESULT showPicture(const DesktopPlan& next, const WallpaperState& state,
                                      const std::wstring& picture, std::wstring* copy) noexcept;
    void cancelChangesTo(const std::wstring& target) noexcept;
    // Tells the video for every display which displays have their own set-ups now.
    void updateExclusions() noexcept;
    // Moves one slideshow on; false when a whole cycle failed and it stopped.
    bool advance(PlannedWallpaper& planned) noexcept;
    [[nodiscard]] PlannedWallpaper* findVideo(VideoId video) noexcept;
    [[nodiscard]] std::vector<std::wstring> attachedDisplays() const;
    // The displays in the shell's order as last seen (at the last change, display change or start).
    void learnDisplays(const DesktopSnapshot& desktop) noexcept;
    void applyCheck(FileListCheck check) noexcept;
    // ShellCopies: PNG copies in the data folder of pictures whose format the shell refuses, one
    // per picture of the plan, made on the runner; a change or a slideshow step that needs one
    // not made yet waits for it (wallpaper/shell_copies.cpp).
    [[nodiscard]] HRESULT copyFor(const std::wstring& picture, HRESULT refused, std::wstring& copy) noexcept override;
    void copyRefused(const std::wstring& picture) noexcept override;
    void collectShellCopies() noexcept;
    void takeShellCopies() noexcept;
    // Commits a change of pictures, or keeps it until the copy it needs is made; a failure is reported.
    void commitOrWait(Change change) noexcept;
    // A commit that cannot wait for a copy fails with the shell's refusal instead.
    [[nodiscard]] HRESULT withoutWaiting(HRESULT result) const noexcept;
    void dropWaitingChange() noexcept;
    // The copies of pictures that nothing of ours shows or waits to show are let go.
    void forgetUnusedCopies() noexcept;
    void cancelFileCheck() noexcept;
    [[nodiscard]] bool undoRedrawsVideo() const noexcept;
    void undoVideoFit() noexcept;
    void reportSettingsFailure(HRESULT code) noexcept;
    void keepUndoEntry(UndoEntry entry) noexcept;
    // What the displays show changed, or the slideshows' times did: saved, and the timer told.
    void planChanged(bool restart) noexcept;
    // What each display shows of ours, with the shell's picture there; nothing while the shell
    // cannot read every display.
    [[nodiscard]] std::optional<std::vector<SavedDisplay>> savedDisplays() const;
    [[nodiscard]] std::wstring savedPlanPath() const;
    void dropUndoEntry() noexcept;
    [[nodiscard]] std::uint64_t now() const noexcept;

    IDesktopWallpaper& desktop_;
    IWICImagingFactory& imaging_;
    Settings& settings_;
    WallpaperEvents& events_;
    VideoPort* video_ = nullptr;
    std::function<std::uint64_t()> clock_;

    DesktopPlan plan_;
    std::vector<std::wstring> knownDisplays_;
    std::optional<UndoEntry> undoEntry_;
    // Changes whose videos are opening, by id.
    std::vector<std::pair<ChangeId, Change>> pendingChanges_;
    ChangeId lastChange_ = 0;
    VideoId lastVideo_ = 0;
    // Pictures the shell showed when the last record of it was let go (or at start): in use.
    std::vector<std::wstring> shellPictures_;

    // The saved plan while it waits to be taken up.
    std::optional<std::vector<SavedDisplay>> savedPlan_;
    // What was last written (or found already there), and when: the whole file, and the plan
    // without the positions that move; nothing before the first write of this run.
    std::string savedBytes_;
    std::optional<std::vector<WallpaperState>> savedShape_;
    std::uint64_t savedAt_ = 0;
    std::uint64_t positionsTriedAt_ = 0;
    bool keepingPlan_ = false;
    // The last save failed and was told; the next failure is not told again.
    bool planSaveFailed_ = false;

    InlineFileCheckRunner inlineChecks_;
    // Where files are checked: lists of pictures, and each picture before it is shown.
    FileCheckRunner& fileChecks_;
    ShellCopier copier_;
    FileListChecker checker_;
    // Copies made (or that could not be) for the pictures of the plan and of a waiting change.
    std::vector<ShellCopy> shellCopies_;
    // The picture whose copy the last commit or step found missing, and the shell's refusal of it.
    struct MissingCopy {
        std::wstring picture;
        HRESULT refused = S_OK;
    };
    std::optional<MissingCopy> copyMissing_;
    // The change that waits for a copy; committed once the copy is made or failed.
    struct WaitingChange {
        Change change;
        std::wstring picture;
    };
    std::optional<WaitingChange> changeWaiting_;
    // Slideshows (by display) whose next picture waits for its copy, still showing picture `shown`.
    struct WaitingStep {
        std::wstring monitor;
        std::size_t shown = 0;
        std::wstring picture;
    };
    std::vector<WaitingStep> stepsWaiting_;
};
