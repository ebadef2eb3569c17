/*
 * Builds an Application over test seams and starts it the way the program starts. seamsOf points
 * each Application hook at the world's optional test function and falls back to the real behaviour
 * when the test left it empty. FileChecks works the same way: it forwards to the world's
 * fileChecks runner when there is one, and otherwise runs checks at once on the calling thread.
 * start and restart share startApplication, which sets up the COM objects, then the settings, then
 * the windows, and clears the timer events that startup recorded.
 */
#include "tests/support/windowed_world.h"

#include "common/picture_files.h"

#include <objbase.h>

#include <memory>
#include <wincodec.h>

#include "tests/support/command_sender.h"
#include "tests/support/time_once_still.h"
#include "video/video_wallpaper.h"

namespace {

// This runs in app's initializer. startupFolder, system and fileCheckSeam are declared before app,
// so they already exist when their path and addresses are taken here. The lambdas read the world's
// hooks at call time, so a test may set chooseFiles or the other hooks after construction.
ApplicationSeams seamsOf(WindowedWorld& world, HINSTANCE resources)
{
    ApplicationSeams seams;
    seams.system = &world.system;
    seams.chooseFiles = [&world](HWND owner, bool forDefault, std::uint32_t language) {
        return world.chooseFiles ? world.chooseFiles(owner, forDefault, language) : std::vector<std::wstring>{};
    };
    seams.findVideoHost = [&world] { return world.findVideoHost ? world.findVideoHost() : findDesktopHost(true); };
    seams.startupFolder = world.startupFolder.path();
    seams.resources = resources;
    seams.fileChecks = &world.fileCheckSeam;
    seams.listPictureExtensions = [&world](IWICImagingFactory& imaging) {
        return world.listPictureExtensions ? world.listPictureExtensions() : decoderExtensions(imaging);
    };
    seams.openVideo = [&world](VideoWallpaper& video, const std::wstring& path, double position) {
        return world.openVideo ? world.openVideo(video, path, position) : video.open(path, position);
    };
    return seams;
}

} // namespace

HRESULT WindowedWorld::FileChecks::run(FileCheckJob job) noexcept
{
    // fileChecks is read on every call, so a runner that a test hands in after construction still
    // takes effect.
    return (world_.fileChecks ? *world_.fileChecks : static_cast<FileCheckRunner&>(inline_)).run(std::move(job));
}

HRESULT WindowedWorld::FileChecks::runFileCheck(FileCheckJob job) noexcept
{
    return world_.fileChecks ? world_.fileChecks->runFileCheck(std::move(job)) : inline_.run(std::move(job));
}

DWORD WindowedWorld::FileChecks::answerWaitMs() const noexcept
{
    return world_.fileChecks ? world_.fileChecks->answerWaitMs() : kFileAnswerWaitMs;
}

void WindowedWorld::FileChecks::shutdown() noexcept
{
    // Only a runner the test handed in is shut down; the inline runner is left alone.
    if (world_.fileChecks)
        world_.fileChecks->shutdown();
}

WindowedWorld::WindowedWorld(bool start, HINSTANCE resources)
    : app(GetModuleHandleW(nullptr), seamsOf(*this, resources)), resources_(resources)
{
    // This is the same name as kWindowedWorldDisplay.
    fake->addDisplay(L"\\\\?\\DISPLAY#1", {0, 0, 1920, 1080}, L"C:\\old.jpg");
    if (start)
        this->start();
}

HRESULT WindowedWorld::start(bool withWindows)
{
    // started keeps the result of this start only; restart returns its own result and leaves
    // started unchanged.
    started = startApplication(app, withWindows);
    return started;
}

HRESULT WindowedWorld::restart(bool withWindows)
{
    app.shutdown();
    // app is a member, so it is rebuilt in place. The new instance gets seams built from this same
    // world, so the test's hooks stay attached. Timers the old instance armed are forgotten.
    std::destroy_at(&app);
    std::construct_at(&app, GetModuleHandleW(nullptr), seamsOf(*this, resources_));
    system.armedTimers.clear();
    return startApplication(app, withWindows);
}

HRESULT WindowedWorld::startApplication(Application& application, bool withWindows)
{
    // Each step runs only if every earlier one succeeded, so result ends as S_OK or the first
    // failure.
    HRESULT result = ole.result();
    Microsoft::WRL::ComPtr<IWICImagingFactory> imaging;
    if (SUCCEEDED(result))
        result = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging));
    if (SUCCEEDED(result)) {
        application.useComObjects(fake, imaging);
        result = application.loadSettingsFrom(folder.path());
    }
    if (SUCCEEDED(result) && withWindows)
        result = application.initializeWindows();
    // The timer events are cleared even when the start failed, so tests see only events that come
    // after it.
    system.timerEvents.clear();
    return result;
}

std::optional<std::wstring> WindowedWorld::setting(const wchar_t* key) const
{
    // This sentinel default tells a missing key apart from an empty value. Values are read up to
    // 511 characters.
    constexpr const wchar_t* kMissing = L"\x1F(missing)";
    wchar_t value[512] = {};
    GetPrivateProfileStringW(L"Peltorine", key, kMissing, value, 512, settingsFile().c_str());
    if (std::wstring(value) == kMissing)
        return std::nullopt;
    return std::wstring(value);
}

void WindowedWorld::fireTimer(UINT_PTR id)
{
    // SendMessageW handles the timer before it returns, so its effects can be checked right after
    // fireTimer.
    SendMessageW(app.controlWindow(), WM_TIMER, id, 0);
}

// A shown video pauses, as the user's pause command would have it, and rests before it goes:
// Wine's engine can deadlock when it is shut down while it hands over frames.
WindowedWorld::~WindowedWorld()
{
    if (app.controlWindow() && app.video().showing()) {
        CommandRequest pause;
        pause.kind = CommandKind::Pause;
        CommandSender sender;
        // The wait happens only when the pause command was delivered and the video reports that it
        // is paused.
        if (sender.send(app.controlWindow(), pause) && app.video().userPaused())
            (void)timeOnceStill([this] { return app.video().position(); });
    }
    app.shutdown();
}
