#include "app/application.h"

#include "common/picture_files.h"
#include "platform/desktop_wallpaper_connection.h"
#include "platform/known_folder.h"
#include "wallpaper/file_picker.h"

Application::Application(HINSTANCE instance, ApplicationSeams seams) noexcept
    : instance_(instance), seams_(std::move(seams)), system_(*seams_.system)
{
    startup_.folderOverride = seams_.startupFolder;
}

Application::~Application() = default;

namespace {

HRESULT createDesktopWallpaper(Microsoft::WRL::ComPtr<IDesktopWallpaper>& desktop) noexcept
{
    desktop.Reset();
    return CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&desktop));
}

} // namespace

HRESULT Application::createComObjects() noexcept
{
    Microsoft::WRL::ComPtr<IDesktopWallpaper> desktop;
    if (const HRESULT hr = createDesktopWallpaper(desktop); FAILED(hr))
        return hr;
    Microsoft::WRL::ComPtr<IWICImagingFactory> imaging;
    if (const HRESULT hr =
            CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging));
        FAILED(hr))
        return hr;
    useComObjects(std::move(desktop), std::move(imaging));
    return S_OK;
}

void Application::useComObjects(Microsoft::WRL::ComPtr<IDesktopWallpaper> desktop,
                                Microsoft::WRL::ComPtr<IWICImagingFactory> imaging) noexcept
{
    // A restarted Explorer disconnects its object: the program goes on with a new one.
    desktopWallpaper_.Reset();
    if (desktop) {
        if (Microsoft::WRL::ComPtr<ReconnectingDesktopWallpaper> reconnecting =
                ReconnectingDesktopWallpaper::create(std::move(desktop), createDesktopWallpaper))
            desktopWallpaper_ = reconnecting.Get();
    }
    imagingFactory_ = std::move(imaging);
    // The pictures we take are those this machine decodes, learned before any list is checked.
    if (imagingFactory_) {
        try {
            acceptPictureExtensions(seams_.listPictureExtensions ? seams_.listPictureExtensions(*imagingFactory_.Get())
                                                                 : decoderExtensions(*imagingFactory_.Get()));
        } catch (...) {
            // Out of memory: the built-in kinds stay.
        }
    }
}

HRESULT Application::loadSettings() noexcept
{
    std::wstring localAppData;
    if (const HRESULT hr = knownFolderPath(FOLDERID_LocalAppData, localAppData); FAILED(hr))
        return hr;
    return loadSettingsFrom(localAppData);
}

// The engine and the video side are made here, once the settings they keep are known.
HRESULT Application::loadSettingsFrom(const std::wstring& localAppData) noexcept
{
    if (!desktopWallpaper_ || !imagingFactory_)
        return E_POINTER;
    if (const HRESULT hr = settings_.prepare(localAppData); FAILED(hr))
        return hr;
    // Without a stored fit the shell's current one is kept; a failed call leaves the default.
    auto position = static_cast<DESKTOP_WALLPAPER_POSITION>(kDefaultFit);
    const FitMode shellFit =
        SUCCEEDED(desktopWallpaper_->GetPosition(&position)) ? static_cast<FitMode>(position) : kDefaultFit;
    settings_.read(shellFit);

    VideoHostLookup findHost = seams_.findVideoHost;
    if (!findHost)
        findHost = [] { return findDesktopHost(true); };
    video_.reset();
    engine_.reset();
    WallpaperEvents& engineEvents = *this;
    VideoEvents& videoEvents = *this;
    FileCheckRunner& fileChecks = seams_.fileChecks ? *seams_.fileChecks : fileCheckThreads_;
    engine_.emplace(
        *desktopWallpaper_.Get(), *imagingFactory_.Get(), settings_, engineEvents, &fileChecks,
        [this] { control_.postFileCheckFinished(); }, [this] { return system_.tickCount(); });
    video_.emplace(*desktopWallpaper_.Get(), *imagingFactory_.Get(), settings_, system_, videoEvents,
                   std::move(findHost), seams_.openVideo);
    // The engine keeps the plan and reaches the videos directly; they hand back to it.
    // The command in progress learns on the way which changes are its own.
    commandChanges_.connect(*video_, *engine_);
    engine_->connectVideo(commandChanges_);
    video_->connectEngine(commandChanges_);
    // What the displays showed when the program last ran waits for the shell's desktop; the
    // pictures it shows stay, and those an earlier run stored and let go of go.
    engine_->loadSavedPlan();
    engine_->sweepStoredPictures();
    return S_OK;
}

HRESULT Application::initializeWindows() noexcept
{
    if (!engine_ || !video_)
        return E_UNEXPECTED;
    if (const HRESULT hr = control_.create(instance_); FAILED(hr))
        return hr;
    // A program started inside a Remote Desktop session hears of no connection: it asks.
    video_->setSystemPause(PauseRemote, system_.remoteSession() ? PauseReasons{PauseRemote} : PauseReasons{0});

    trayIcon_.add(control_.window(), TrayCallbackMessage);
    migrateStartupShortcutAtStart();
    refreshHighContrast();

    // The shell may still be starting: its desktop missing, or made but not yet shown. Until the
    // widget is on screen, the relayout timer tries again for a while. What an earlier run left on
    // the displays is taken up at that timer too, once the tray icon and the widget are there.
    createWidget();
    if (shellWindowsMissing())
        control_.awaitShellWindows();
    // A settings file that could not be made or repaired: this run keeps the defaults.
    if (const HRESULT problem = settings_.fileProblem(); FAILED(problem))
        showNotification(text(kSettingsSaveFailed), problem);
    return S_OK;
}

void Application::updateTimers(bool restartSlideshow) noexcept
{
    control_.setSlideshowPeriod(engine_ ? engine_->slideshowPeriod() : 0, restartSlideshow);
    const UINT videoPeriod = video_ ? video_->timerPeriod() : 0;
    control_.setVideoPeriod(videoPeriod);
    // The last video is gone: Media Foundation stops until the next one.
    if (videoPeriod == 0 && video_)
        video_->shutDownWhenIdle();
    control_.followWindows(video_ && video_->showing());
}

void Application::shutdown() noexcept
{
    // Where the slideshows and the videos are, before the videos go.
    if (engine_ && control_.window())
        engine_->savePlan(WallpaperEngine::PlanSave::Now);
    control_.stopFollowingTheSystem();
    // A check still running is dropped and its thread waited for, before the window it would wake goes.
    if (engine_)
        engine_->closeFileChecks();
    (seams_.fileChecks ? *seams_.fileChecks : fileCheckThreads_).shutdown();
    // The opening and the playing video go, then Media Foundation.
    if (video_)
        video_->shutdown();
    widget_.destroyWidget();
    trayIcon_.remove();
    control_.destroy();
    // The remaining members go with the destructor, in the reverse order of their declaration.
}

void Application::applyFileList(std::vector<std::wstring> paths) noexcept
{
    // A list dropped or chosen now cancels the check of the one a command waits for.
    const bool replacing = commandChecking_ && !commandChanges_.workingForCommand();
    if (replacing) {
        commandChecking_ = false;
        commandCheckReplaced_ = true;
    }
    if (engine_)
        engine_->applyFileList(std::move(paths));
    if (replacing)
        settleCommand();
}

void Application::restoreDefaultWallpaper() noexcept
{
    if (!engine_)
        return;
    if (!engine_->defaultUsable()) {
        chooseDefaultWallpaper();
        if (!engine_->defaultUsable())
            return;
    }
    engine_->showDefaultWallpaper();
}

void Application::refreshHighContrast() noexcept
{
    highContrast_ = system_.highContrastOn();
    widget_.setHighContrast(highContrast_);
}

// The previous version's Startup shortcut is replaced at every start; only a real failure is told.
void Application::migrateStartupShortcutAtStart() noexcept
{
    std::wstring path;
    bool exists = false;
    if (FAILED(startup_.checkStartupShortcut(path, exists)))
        return;
    if (const HRESULT hr = startup_.migrateStartupShortcut(path, exists); FAILED(hr))
        showNotification(text(kStartupChangeFailed), hr);
}
