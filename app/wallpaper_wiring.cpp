// What the wallpaper engine and the video side tell the rest of the program.
#include "app/application.h"

#include <string>

void Application::wallpaperNotify(const LocalizedText& message, HRESULT code, std::wstring_view suffix) noexcept
{
    std::wstring line = text(message);
    line += suffix;
    showNotification(line, code);
}

void Application::wallpaperShown(WallpaperMode) noexcept
{
    showStatusTooltip();
}

void Application::slideshowTimerChanged(bool restart) noexcept
{
    updateTimers(restart);
}

void Application::fileListChecking(bool) noexcept
{
    showStatusTooltip();
}

void Application::videoOpening() noexcept
{
    showStatusTooltip();
}

void Application::videoWindowsCreated() noexcept
{
    createWidget();
}

// The shell is restarting: its new windows come a moment later, with "TaskbarCreated".
void Application::videoWindowsLost() noexcept
{
    control_.requestRelayout();
}

void Application::videoTimerChanged() noexcept
{
    updateTimers();
}

void Application::videoNotify(const LocalizedText& message, HRESULT code) noexcept
{
    commandNotice_ = commandChanges_.takeCommandFailure();
    showNotification(text(message), code);
    commandNotice_ = false;
}
