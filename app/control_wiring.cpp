// What the control window and the tray icon tell the rest of the program.
#include "app/application.h"

#include <string>
#include <utility>
#include <vector>

void Application::slideshowDue() noexcept
{
    engine_->slideshowTimerFired();
    settleCommand();
}

void Application::videoTick() noexcept
{
    video_->tick();
    // A playing video's position is never more than a minute behind in the saved plan.
    engine_->savePositionsWhenDue();
    settleCommand();
}

void Application::coverCheckDue() noexcept
{
    video_->updateCover();
    settleCommand();
}

void Application::errorFlashEnded() noexcept
{
    widget_.setErrorFlash(false);
    settleCommand();
}

bool Application::relayoutDue(Relayout what) noexcept
{
    if (what == Relayout::Whole)
        relayoutAfterDisplayChange();
    else
        relayoutWhatIsMissing();
    const bool missing = shellWindowsMissing();
    settleCommand();
    return missing;
}

bool Application::shellWindowsMissing() const noexcept
{
    return !widget_.shown() || video_->awaitingHost() || engine_->resumeWaiting();
}

// A retry touches only what the shell's windows are still missing for: a video playing in its
// windows is not built again every 400 ms while the widget waits for the desktop.
void Application::relayoutWhatIsMissing() noexcept
{
    if (!widget_.shown()) {
        widget_.cancelWidgetGesture();
        createWidget();
        layoutWidget();
    }
    if (video_->awaitingHost())
        video_->relayout();
    engine_->resumeSavedPlan();
}

void Application::relayoutAfterDisplayChange() noexcept
{
    widget_.cancelWidgetGesture();
    createWidget();
    layoutWidget();
    // A display that went ends what it showed before the videos take their new places.
    engine_->displaysChanged();
    video_->relayout();
    engine_->resumeSavedPlan();
}

void Application::filesDropped() noexcept
{
    if (!pendingDroppedFiles_)
        return;
    std::vector<std::wstring> files = std::move(*pendingDroppedFiles_);
    pendingDroppedFiles_.reset();
    applyFileList(std::move(files));
}

void Application::fileCheckFinished() noexcept
{
    // The newest check's result: the command's while its list is the newest.
    const bool commands = commandChecking_;
    commandChanges_.setWorkingForCommand(commands);
    engine_->takeFileCheck();
    commandChanges_.setWorkingForCommand(false);
    if (commands && !engine_->checkingFiles())
        commandChecking_ = false;
    settleCommand();
}

void Application::foregroundChanged() noexcept
{
    widget_.followForeground();
}

void Application::windowsChanged() noexcept
{
    if (video_->showing())
        control_.checkCoverSoon();
}

void Application::settingsChanged() noexcept
{
    refreshHighContrast();
    if (widget_.dragMode() == DragIdle)
        layoutWidget();
}

void Application::sessionPauseChanged(const PauseChange& change) noexcept
{
    video_->setSystemPause(change.affected, change.holding);
}

void Application::powerChanged(WPARAM event, const std::optional<PauseChange>& change) noexcept
{
    // Where the slideshows and the videos are, before the machine sleeps.
    if (event == PBT_APMSUSPEND)
        engine_->savePlan(WallpaperEngine::PlanSave::Now);
    if (change)
        video_->setSystemPause(change->affected, change->holding);
}

// Sign-out or shutdown: where the slideshows and the videos are is saved at once, and nothing
// waits, so that Windows need not wait for the program.
void Application::sessionEnding() noexcept
{
    engine_->savePlan(WallpaperEngine::PlanSave::Now);
}

void Application::trayMenuRequested(POINT anchor) noexcept
{
    showContextMenu(anchor);
}

void Application::trayDoubleClicked() noexcept
{
    restoreDefaultWallpaper();
}

void Application::trayIconAddedAgain() noexcept
{
    control_.requestRelayout();
}
