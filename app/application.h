#pragma once
// The composition root: one object per subsystem, wired to each other through their events, and
// the user's requests, whichever way they come. The control window (app/control_window.h) brings
// the system's messages and the timers, the tray icon its own events.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_changes.h"
#include "app/command_line.h"
#include "app/control_window.h"
#include "common/strings.h"
#include "platform/desktop_host.h"
#include "platform/product_names.h"
#include "platform/startup_shortcut.h"
#include "platform/system_services.h"
#include "platform/unique_handle.h"
#include "settings/settings.h"
#include "tray/tray_icon.h"
#include "video/video_lifecycle.h"
#include "wallpaper/wallpaper_engine.h"
#include "widget/widget.h"

// Held by the running copy, one per session; a command finds a copy that is starting by it.
inline constexpr const wchar_t* kSingleInstanceMutex = L"Local\\Peltorine.SingleInstance";

// The file dialog: owner, the one-picture form for the default, the language.
using ChooseFilesFunction = std::function<std::vector<std::wstring>(HWND, bool, std::uint32_t)>;

// What the Application is built over besides Windows itself; tests hand in their own.
struct ApplicationSeams {
    SystemServices* system = &SystemServices::standard();
    // The file dialog behind "Choose wallpaper…" and the choice of the default; empty: the shell's.
    ChooseFilesFunction chooseFiles;
    // The shell window that video windows become children of; empty: the desktop's.
    VideoHostLookup findVideoHost;
    // The folder of the Startup shortcut; empty: the user's Startup folder.
    std::wstring startupFolder;
    // The module whose resources hold the menu's banner; null: the program's own.
    HINSTANCE resources = nullptr;
    // Where lists of pictures are checked; null: a thread of its own for each check.
    FileCheckRunner* fileChecks = nullptr;
    // How a video is opened; empty: on Media Foundation's Media Engine.
    VideoOpener openVideo;
    // The picture extensions the machine decodes; empty: what the imaging component's decoders declare.
    std::function<std::vector<std::wstring>(IWICImagingFactory&)> listPictureExtensions;
};

// The widget's events are public: they are what the user does to the widget, and tests act as the
// widget. The engine's, the video's, the control window's and the tray icon's stay between the
// subsystems.
class Application final : private WallpaperEvents,
                          private VideoEvents,
                          public WidgetEvents,
                          private ControlWindowEvents,
                          private TrayEvents {
public:
    explicit Application(HINSTANCE instance, ApplicationSeams seams = {}) noexcept;
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The start, in this order; shutdown undoes it.
    [[nodiscard]] HRESULT createComObjects() noexcept;
    // The start with COM objects made elsewhere (tests use a stand-in desktop).
    void useComObjects(Microsoft::WRL::ComPtr<IDesktopWallpaper> desktop,
                       Microsoft::WRL::ComPtr<IWICImagingFactory> imaging) noexcept;
    [[nodiscard]] HRESULT loadSettings() noexcept;
    [[nodiscard]] HRESULT loadSettingsFrom(const std::wstring& localAppData) noexcept;
    [[nodiscard]] HRESULT initializeWindows() noexcept;
    void shutdown() noexcept;

    // The control window's messages; the ControlWindow takes them all.
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        return control_.handleMessage(window, message, wParam, lParam);
    }

    // What the user can ask for, whichever way the request comes.
    void executeCommand(UINT command, const std::vector<AttachedDisplay>& displays) noexcept;
    void applyFileList(std::vector<std::wstring> paths) noexcept;
    void restoreDefaultWallpaper() noexcept;
    void chooseDefaultWallpaper() noexcept;
    // The one way every result and failure reaches the user.
    void showNotification(const std::wstring& message, HRESULT code) noexcept;

    // Read-only views, for the tests and the benchmarks. The wallpaper engine and the video
    // lifecycle exist once the settings are loaded.
    [[nodiscard]] HWND controlWindow() const noexcept { return control_.window(); }
    [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
    [[nodiscard]] const WallpaperEngine& wallpaper() const noexcept { return *engine_; }
    [[nodiscard]] const VideoLifecycle& video() const noexcept { return *video_; }
    [[nodiscard]] const Widget& widget() const noexcept { return widget_; }
    [[nodiscard]] const TrayIcon& trayIcon() const noexcept { return trayIcon_; }
    [[nodiscard]] const StartupShortcut& startup() const noexcept { return startup_; }
    [[nodiscard]] bool highContrast() const noexcept { return highContrast_; }
    [[nodiscard]] bool filesPending() const noexcept { return pendingDroppedFiles_.has_value(); }

private:
    [[nodiscard]] const wchar_t* text(const LocalizedText& entry) const noexcept
    {
        return pick(entry, settings_.language());
    }

    // The start and the system (app/application.cpp, app/control_wiring.cpp)
    void refreshHighContrast() noexcept;
    void migrateStartupShortcutAtStart() noexcept;
    // Runs the control window's slideshow and video timers as the engine and the video want them,
    // and follows the windows above a shown video.
    void updateTimers(bool restartSlideshow = false) noexcept;
    void relayoutWhatIsMissing() noexcept;
    void relayoutAfterDisplayChange() noexcept;
    // The widget or the video still waits for the shell's desktop windows.
    [[nodiscard]] bool shellWindowsMissing() const noexcept;

    // Commands and the menu (app/commands.cpp)
    void showContextMenu(POINT point) noexcept;
    void toggleStartWithWindows() noexcept;
    void switchLanguage(std::uint32_t language) noexcept;
    void changeWidgetSize(std::int32_t size) noexcept;
    void moveWidgetToCorner() noexcept;
    void chooseDisplay(const std::wstring& monitorId) noexcept;
    void chooseWallpaper() noexcept;
    [[nodiscard]] std::vector<std::wstring> askForFiles(bool forDefault) noexcept;
    // A settings write that failed is told once, as every failure is.
    void reportSettingsResult(HRESULT code) noexcept;

    // Commands from the command line of another copy (app/remote_commands.cpp)
    void runCommand(const CommandRequest& request) noexcept;
    void runSetCommand(const CommandRequest& request) noexcept;
    // The answer to the command in progress, once; with refuse, the command fails with text.
    void finishCommand(int exitCode, const std::wstring& text) noexcept;
    void refuseCommand(const LocalizedText& message) noexcept;
    // A command whose own work is done (its files checked, its videos open) has succeeded; one
    // whose change another took the place of is refused.
    void settleCommand() noexcept;
    // The command in progress takes its turn: its answer is the outcome of its own change alone.
    void startCommand(HWND replyWindow, const CommandRequest& request) noexcept;
    [[nodiscard]] bool commandWaiting() const noexcept;
    // The window a request names confirms that its process sent the request with this nonce.
    [[nodiscard]] bool requestConfirmed(HWND replyWindow, const std::wstring& nonce) const noexcept;
    [[nodiscard]] std::wstring statusJson() const;

    // The widget (app/widget_bridge.cpp)
    void createWidget() noexcept;
    void layoutWidget() noexcept;
    // What the widget's own display shows.
    void showStateTooltip() noexcept;
    [[nodiscard]] WallpaperMode modeUnderWidget() const noexcept;
    // What the widget tells while nothing else is to be said: pictures or a video opening, or the state.
    void showStatusTooltip() noexcept;

    // WallpaperEvents
    void wallpaperNotify(const LocalizedText& text, HRESULT code, std::wstring_view suffix) noexcept override;
    void wallpaperShown(WallpaperMode mode) noexcept override;
    void slideshowTimerChanged(bool restart) noexcept override;
    void fileListChecking(bool checking) noexcept override;
    void videoOpening() noexcept override;

    // VideoEvents
    void videoWindowsCreated() noexcept override;
    void videoWindowsLost() noexcept override;
    void videoTimerChanged() noexcept override;
    void videoNotify(const LocalizedText& text, HRESULT code) noexcept override;

    // ControlWindowEvents (app/control_wiring.cpp; the commands' in app/remote_commands.cpp)
    void slideshowDue() noexcept override;
    void videoTick() noexcept override;
    void coverCheckDue() noexcept override;
    void errorFlashEnded() noexcept override;
    [[nodiscard]] bool relayoutDue(Relayout what) noexcept override;
    void filesDropped() noexcept override;
    void fileCheckFinished() noexcept override;
    // The oldest command that waits its turn, once none is in progress.
    void nextCommandDue() noexcept override;
    void foregroundChanged() noexcept override;
    void windowsChanged() noexcept override;
    void settingsChanged() noexcept override;
    [[nodiscard]] bool commandReceived(HWND sender, const COPYDATASTRUCT* data) noexcept override;
    void sessionPauseChanged(const PauseChange& change) noexcept override;
    void powerChanged(WPARAM event, const std::optional<PauseChange>& change) noexcept override;
    void sessionEnding() noexcept override;

    // TrayEvents (app/control_wiring.cpp)
    void trayMenuRequested(POINT anchor) noexcept override;
    void trayDoubleClicked() noexcept override;
    void trayIconAddedAgain() noexcept override;

    // WidgetEvents
    void widgetFilesDropped(std::vector<std::wstring> paths) noexcept override;
    void widgetRestoreDefault() noexcept override;
    void widgetOpenMenu(POINT point) noexcept override;
    void widgetMoved(POINT position) noexcept override;
    void widgetResized(int size) noexcept override;
    void widgetSystemColoursChanged() noexcept override;
    void widgetDpiChanged() noexcept override;

    // Declared in the reverse of the order in which they are released.
    HINSTANCE instance_ = nullptr;
    ApplicationSeams seams_;
    SystemServices& system_;

    // COM objects, released after everything that uses them. The desktop-wallpaper object is a
    // ReconnectingDesktopWallpaper in front of the shell's: it outlives an Explorer restart.
    Microsoft::WRL::ComPtr<IDesktopWallpaper> desktopWallpaper_;
    Microsoft::WRL::ComPtr<IWICImagingFactory> imagingFactory_;

    Settings settings_;
    StartupShortcut startup_;
    // Goes after the engine, whose checks it runs.
    ThreadFileCheckRunner fileCheckThreads_;
    // Between the engine and the videos; goes after both.
    CommandChanges commandChanges_;
    std::optional<WallpaperEngine> engine_;
    // Goes before the engine, the settings and the COM objects it uses.
    std::optional<VideoLifecycle> video_;

    // The reply window of the command in progress (null when none waits) and the nonce its answer carries.
    HWND commandReplyWindow_ = nullptr;
    std::wstring commandNonce_;
    // The command's files are being checked; a newer list dropped or chosen took their place.
    bool commandChecking_ = false;
    bool commandCheckReplaced_ = false;
    // The video side's notice being shown tells how the command's change failed.
    bool commandNotice_ = false;
    // Changes of the wallpaper asked for while one is in progress, each answered in its turn.
    struct QueuedCommand {
        HWND replyWindow;
        CommandRequest request;
    };
    std::deque<QueuedCommand> queuedCommands_;
    static constexpr std::size_t kMaxQueuedCommands = 8;

    // Files handed over by the drop target, applied once the control window gets to them.
    std::optional<std::vector<std::wstring>> pendingDroppedFiles_;

    bool highContrast_ = false;

    // Its window outlives the widget and the tray icon, which are made on it.
    ControlWindow control_{system_, *this, trayIcon_};
    // Goes before the control window that owns its tooltip.
    Widget widget_{*this};
    // Goes before the control window it is attached to.
    TrayIcon trayIcon_{system_, instance_, this};
};

// The start failure message, with the code as eight upper-case hexadecimal digits.
std::wstring startFailureMessage(std::uint32_t language, HRESULT hr);

// Runs the whole process: single instance, start, message loop, shutdown. Returns the exit code.
int runPeltorine(HINSTANCE instance) noexcept;
