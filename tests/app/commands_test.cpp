// Menu commands against a real settings file and the stand-in desktop: what is written,
// what changes in the running program, and what the user is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/strings.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "tests/support/windowed_world.h"
#include "tray/menu_model.h"

namespace {

// The code a settings save fails with while a HeldOpen keeps the settings file open. Several tests
// expect it in the notification line.
constexpr HRESULT kSharingViolation = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
// The display WindowedWorld starts with, and a second one.
constexpr const wchar_t* kFirst = L"\\\\?\\DISPLAY#1";

// Starts the program on a fake desktop with two displays. The helpers read back the settings in
// memory, the raw settings file, the tooltip and the notifications, so each test can compare what
// a command changed in all three places.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Adds the second display before start(), so the program sees both displays from the
        // outset. That display already shows a wallpaper, which lets tests check that a command
        // left the desktop alone.
        world.fake->addDisplay(kDisplay2, kRect2, L"C:\\old two.jpg");
        // The list a menu would have shown. Display commands index into it, so
        // kCommandFirstDisplay + 1 picks kDisplay2. The wallpaper fields are left empty because
        // the commands only use the names.
        displays = {{kFirst, {0, 0, 1920, 1080}, L""}, {kDisplay2, kRect2, L""}};
        ASSERT_EQ(S_OK, world.start());
    }

    // Two pictures make a slideshow at the default interval: 10 seconds, armed as 10 * 1000 =
    // 10000 ms.
    void startSlideshowAt10Seconds()
    {
        app.applyFileList({pictures.png(L"a.png"), pictures.png(L"b.png")});
        ASSERT_EQ(ModeSlideshow, app.wallpaper().currentState().mode);
        ASSERT_EQ(10000u, world.system.periodOf(SlideshowTimer));
        // Cleared so that later checks see only the timer events and notifications the command
        // under test produced.
        world.system.timerEvents.clear();
        world.system.debugLines.clear();
    }

    const Settings& settings() const { return app.settings(); }
    std::wstring tooltip() const { return app.widget().tooltipText(); }
    std::string settingsBytes() const { return readFileBytes(world.settingsFile()); }
    const std::vector<std::wstring>& notifications() const { return world.system.debugLines; }

    PictureFolder pictures;
    WindowedWorld world{false};
    // Refers into world, which is declared first and so is built before this reference is bound.
    Application& app = world.app;
    std::vector<AttachedDisplay> displays;
};

// What a command that could not save its setting must leave as it was.
struct SettingsSnapshot {
    std::int32_t interval;
    std::uint32_t language;
    std::wstring monitor;
    std::int32_t widgetSize;
    bool widgetPositionSet;
    FitMode fit;

    // The defaulted comparison checks all six fields, so EXPECT_EQ on two snapshots catches a
    // change to any of them.
    bool operator==(const SettingsSnapshot&) const = default;
};

SettingsSnapshot snapshotOf(const Settings& settings)
{
    return {settings.slideshowInterval(), settings.language(),   settings.targetMonitor(),
            settings.widgetSize(),        settings.widgetPosition().has_value(), settings.fitMode()};
}

// Each command is run while the settings file is held open. The save fails, and the test expects
// one notice, the failure tooltip, and no change in memory, on disk or in the slideshow timer.
TEST_F(CommandsTest, ASettingThatCannotBeSavedChangesNothingAndIsToldOnce)
{
    const struct {
        const char* name;
        UINT command;
    } cases[] = {
        {"interval", kCommandFirstInterval + 3},
        {"language", kCommandVietnamese},
        {"display", kCommandFirstDisplay + 1},
        {"all displays after one", kCommandAllDisplays},
        {"widget size", kCommandFirstWidgetSize + 3},
        {"widget corner", kCommandMoveToCorner},
    };
    startSlideshowAt10Seconds();
    // So that "all displays" has something to change.
    app.executeCommand(kCommandFirstDisplay + 1, displays);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Resets the display choice first, so that the locked command asks for kDisplay2 while the
        // setting holds something else.
        if (test.command == kCommandFirstDisplay + 1)
            app.executeCommand(kCommandAllDisplays, displays);
        world.system.debugLines.clear();
        world.system.timerEvents.clear();
        // Both snapshots are taken after the unlocked reset above, so only the locked command is
        // measured.
        const SettingsSnapshot before = snapshotOf(settings());
        const std::string bytesBefore = settingsBytes();
        {
            // The scope releases the lock before settingsBytes() reads the file again.
            HeldOpen lock(world.settingsFile());
            ASSERT_TRUE(lock.held());
            app.executeCommand(test.command, displays);
        }
        // Exactly one line: a failed save must be reported once, not once per attempt or per
        // setting.
        EXPECT_EQ((std::vector<std::wstring>{notificationLine(L"Couldn't save the settings.", kSharingViolation)}),
                  notifications());
        EXPECT_EQ(L"Couldn't save the settings.", tooltip());
        EXPECT_EQ(before, snapshotOf(settings()));
        EXPECT_EQ(bytesBefore, settingsBytes());
        // The slideshow still runs at 10 s. The failed interval (kCommandFirstInterval + 3, the 30
        // s entry) must not reach it.
        EXPECT_EQ(10, app.wallpaper().currentState().interval);
        EXPECT_EQ(10000u, world.system.periodOf(SlideshowTimer)) << "the running slideshow keeps its timing";
        EXPECT_FALSE(std::any_of(world.system.timerEvents.begin(), world.system.timerEvents.end(),
                                 [](const auto& event) { return event.id == SlideshowTimer; }));
    }

    // The next menu still checks the old interval.
    MenuState state;
    // The menu is built from the saved interval alone, so a setting changed only in memory would
    // show up as a wrong check mark.
    state.slideshowInterval = settings().slideshowInterval();
    const std::vector<MenuItem> menu = buildMenuModel(state, displays);
    const auto submenu =
        std::find_if(menu.begin(), menu.end(), [](const MenuItem& item) { return item.text == L"Slideshow interval"; });
    ASSERT_NE(menu.end(), submenu);
    // The entries are 5, 10, 15 and 30 seconds. kCommandFirstInterval is 5 s and + 2 is 15 s in
    // the tests below, so index 1 is 10 s and index 3 is 30 s.
    ASSERT_EQ(4u, submenu->submenu.size());
    EXPECT_TRUE(submenu->submenu[1].checked) << "10 sec per image";
    EXPECT_FALSE(submenu->submenu[3].checked) << "30 sec per image";
}

// With a slideshow running, a new interval is saved, shown in the settings and the wallpaper
// state, and the timer is re-armed once at 5 * 1000 = 5000 ms.
TEST_F(CommandsTest, IntervalDuringASlideshowRestartsItsTimer)
{
    startSlideshowAt10Seconds();
    app.executeCommand(kCommandFirstInterval, displays); // 5 seconds

    EXPECT_EQ(L"5", world.setting(L"Interval"));
    EXPECT_EQ(5, settings().slideshowInterval());
    EXPECT_EQ(5, app.wallpaper().currentState().interval);
    ASSERT_EQ(1u, world.system.timerEvents.size());
    EXPECT_TRUE(world.system.timerEvents[0].armed);
    EXPECT_EQ(SlideshowTimer, world.system.timerEvents[0].id);
    EXPECT_EQ(5000u, world.system.timerEvents[0].milliseconds);
    EXPECT_TRUE(notifications().empty());
}

// With only one picture there is no slideshow. The new interval is saved, but the wallpaper state
// keeps the 10 it started with, and no timer is touched.
TEST_F(CommandsTest, IntervalWithoutASlideshowOnlyChangesTheSetting)
{
    app.applyFileList({pictures.png(L"a.png")});
    world.system.timerEvents.clear();

    app.executeCommand(kCommandFirstInterval + 2, displays); // 15 seconds

    EXPECT_EQ(L"15", world.setting(L"Interval"));
    EXPECT_EQ(15, settings().slideshowInterval());
    EXPECT_EQ(10, app.wallpaper().currentState().interval);
    EXPECT_TRUE(world.system.timerEvents.empty());
}

// Choosing every display after a single one keeps the Monitor key but leaves its value empty.
TEST_F(CommandsTest, AllDisplaysWritesAnEmptyMonitor)
{
    app.executeCommand(kCommandFirstDisplay + 1, displays);
    ASSERT_EQ(kDisplay2, settings().targetMonitor());

    app.executeCommand(kCommandAllDisplays, displays);

    // setting() gives an empty string here, not an absent value, because the key is still written.
    EXPECT_EQ(L"", world.setting(L"Monitor")) << "the key stays, with nothing after the equals sign";
    // The file is UTF-16 little-endian, so the key, the equals sign and the line break take two
    // bytes per character: 10 characters make 20 bytes. Finding them together shows the line holds
    // nothing after the equals sign.
    EXPECT_NE(std::string::npos, settingsBytes().find(std::string("M\0o\0n\0i\0t\0o\0r\0=\0\r\0\n\0", 20)));
    EXPECT_EQ(L"", settings().targetMonitor());
}

TEST_F(CommandsTest, DisplayEntryChoosesTheDisplayTheMenuShowed)
{
    app.executeCommand(kCommandFirstDisplay + 1, displays);
    EXPECT_EQ(kDisplay2, world.setting(L"Monitor"));
    EXPECT_EQ(kDisplay2, settings().targetMonitor());

    // The choice is for the next change: what the desktop shows stays.
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kFirst));
    EXPECT_EQ(L"C:\\old two.jpg", world.fake->wallpaperOf(kDisplay2));
}

TEST_F(CommandsTest, CommandsOutsideTheTableDoNothing)
{
    startSlideshowAt10Seconds();
    // Baselines are taken once, so every command in the loop is compared with the state before any
    // of them ran.
    const FakeDesktopState desktop = world.fake->state();
    const std::string bytes = settingsBytes();
    const std::wstring tooltipBefore = tooltip();
    const SettingsSnapshot before = snapshotOf(settings());
    // A display beyond the list the menu showed, the banner, and ids between the ranges.
    for (const UINT command : {kCommandFirstDisplay + 2u, 0u, 11u, 12u, 19u, 24u, 29u, 36u, 39u, 44u, 99u, 200u}) {
        app.executeCommand(command, displays);
        EXPECT_EQ(desktop, world.fake->state()) << "command " << command;
        EXPECT_EQ(bytes, settingsBytes()) << "command " << command;
    }
    EXPECT_EQ(tooltipBefore, tooltip());
    EXPECT_EQ(before, snapshotOf(settings()));
    EXPECT_TRUE(notifications().empty());
    EXPECT_TRUE(world.system.timerEvents.empty());
}

TEST_F(CommandsTest, SwitchingToVietnameseSavesItAndRetellsTheTooltip)
{
    startSlideshowAt10Seconds();
    // The tooltip is rebuilt at once in the new language, with the running-slideshow text.
    app.executeCommand(kCommandVietnamese, displays);

    EXPECT_EQ(L"vi", world.setting(L"Language"));
    EXPECT_EQ(kVietnamese, settings().language());
    EXPECT_EQ(L"Peltorine · Đang chạy album hình nền", tooltip());

    // Choosing the language in use writes nothing: even a locked file goes unnoticed.
    HeldOpen lock(world.settingsFile());
    ASSERT_TRUE(lock.held());
    app.executeCommand(kCommandVietnamese, displays);
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(kVietnamese, settings().language());
}

// The save fails while switching from Vietnamese to English. The failure is told in Vietnamese,
// and the setting, in memory and on disk, stays "vi".
TEST_F(CommandsTest, LanguageThatCannotBeSavedIsReportedInTheOldLanguage)
{
    app.executeCommand(kCommandVietnamese, displays);
    world.system.debugLines.clear();
    {
        HeldOpen lock(world.settingsFile());
        ASSERT_TRUE(lock.held());
        app.executeCommand(kCommandEnglish, displays);
    }
    EXPECT_EQ((std::vector<std::wstring>{notificationLine(L"Không lưu được cài đặt.", kSharingViolation)}),
              notifications());
    EXPECT_EQ(kVietnamese, settings().language());
    EXPECT_EQ(L"vi", world.setting(L"Language"));
}

TEST_F(CommandsTest, SwitchingBackToEnglishShowsTheIdleTooltipInEnglish)
{
    app.executeCommand(kCommandVietnamese, displays);
    app.executeCommand(kCommandEnglish, displays);
    EXPECT_EQ(L"en", world.setting(L"Language"));
    EXPECT_EQ(kEnglish, settings().language());
    // No slideshow was started, so the idle tooltip is expected, now in English.
    EXPECT_EQ(pick(kIdleTooltip, kEnglish), tooltip());
}

TEST(CommandsWithAPlacedWidget, WidgetSizeAndCornerAreSaved)
{
    WindowedWorld world(false);
    // Prepares the data folder and settings file before start(), so the program starts with the
    // widget already placed.
    CreateDirectoryW((world.folder / L"Peltorine").c_str(), nullptr);
    // The UTF-16 little-endian byte order mark. With it, WritePrivateProfileStringW writes Unicode
    // text into the file.
    writeFileBytes(world.settingsFile(), std::string("\xFF\xFE", 2));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Peltorine", L"WidgetPosition", L"300,400", world.settingsFile().c_str()));
    ASSERT_EQ(S_OK, world.start());
    ASSERT_TRUE(world.app.settings().widgetPosition().has_value());

    // The widget commands do not use the displays list, so an empty one is passed.
    world.app.executeCommand(kCommandFirstWidgetSize + 3, {});
    EXPECT_EQ(L"128", world.setting(L"WidgetSize"));
    EXPECT_EQ(128, world.app.settings().widgetSize());

    world.app.executeCommand(kCommandMoveToCorner, {});
    // Moving the widget to the corner saves the word default in place of coordinates and clears
    // the position in memory.
    EXPECT_EQ(L"default", world.setting(L"WidgetPosition"));
    EXPECT_FALSE(world.app.settings().widgetPosition().has_value());
    EXPECT_TRUE(world.system.debugLines.empty());
}

TEST_F(CommandsTest, FitEntryChangesTheFitOfTheDesktop)
{
    app.executeCommand(kCommandFirstFit + FitCenter, displays);
    EXPECT_EQ(DWPOS_CENTER, world.fake->state().position);
    EXPECT_EQ(FitCenter, settings().fitMode());
    // Fit is saved as a number.
    EXPECT_EQ(L"0", world.setting(L"Fit"));
}

TEST_F(CommandsTest, ExitEndsTheMessageLoopWithCodeZero)
{
    // Exit posts WM_QUIT to this thread's queue. PeekMessageW with PM_REMOVE finds it there, and
    // its wParam is the exit code.
    app.executeCommand(kCommandExit, displays);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, message.wParam);
}

TEST_F(CommandsTest, StartWithWindowsTogglesTheShortcut)
{
    // The command creates or removes this shortcut in the startup folder the world provides.
    const std::wstring shortcut = world.startupFolder / L"Peltorine.lnk";

    app.executeCommand(kCommandStartWithWindows, displays);
    EXPECT_TRUE(fileExists(shortcut));
    // Running the same command a second time removes the shortcut the first run made.
    app.executeCommand(kCommandStartWithWindows, displays);
    EXPECT_FALSE(fileExists(shortcut));
    EXPECT_TRUE(notifications().empty());
}

TEST_F(CommandsTest, StartWithWindowsThatCannotBeLookedUpIsReported)
{
    // A folder where the shortcut belongs can be neither read as the setting nor replaced.
    ASSERT_TRUE(CreateDirectoryW((world.startupFolder / L"Peltorine.lnk").c_str(), nullptr));

    app.executeCommand(kCommandStartWithWindows, displays);

    EXPECT_EQ((std::vector<std::wstring>{notificationLine(L"Couldn't change the Windows startup setting.",
                                                          HRESULT_FROM_WIN32(ERROR_DIRECTORY))}),
              notifications());
}

TEST_F(CommandsTest, ChooseWallpaperAsksForPicturesOrVideoAndCancellingChangesNothing)
{
    struct Asked {
        HWND owner;
        bool forDefault;
        std::uint32_t language;
    };
    std::vector<Asked> asked;
    // Stands in for the file dialog. It records each call and returns an empty list, which the
    // program treats as cancelling.
    world.chooseFiles = [&](HWND owner, bool forDefault, std::uint32_t language) {
        asked.push_back({owner, forDefault, language});
        return std::vector<std::wstring>{};
    };
    const FakeDesktopState before = world.fake->state();

    app.executeCommand(kCommandChooseWallpaper, displays);

    ASSERT_EQ(1u, asked.size());
    // The dialog is owned by the control window, asked for wallpaper rather than the default, and
    // shown in the current language.
    EXPECT_EQ(app.controlWindow(), asked[0].owner);
    EXPECT_FALSE(asked[0].forDefault);
    EXPECT_EQ(settings().language(), asked[0].language);
    EXPECT_EQ(before, world.fake->state());
    EXPECT_TRUE(notifications().empty());
    // Cancelling starts nothing and records nothing to undo.
    EXPECT_EQ(ModeNone, app.wallpaper().currentState().mode);
    EXPECT_FALSE(app.wallpaper().undoEntry().has_value());
}

TEST_F(CommandsTest, ChosenPicturesBecomeTheWallpaperInNaturalOrder)
{
    // Created out of order and handed over as img10 then img2. Natural order puts img2 first,
    // because 2 < 10. Plain character order would put img10 first, since '1' < '2'.
    const std::wstring second = pictures.png(L"img10.png");
    const std::wstring first = pictures.png(L"img2.png");
    world.chooseFiles = [&](HWND, bool, std::uint32_t) { return std::vector<std::wstring>{second, first}; };

    app.executeCommand(kCommandChooseWallpaper, displays);

    EXPECT_EQ(ModeSlideshow, app.wallpaper().currentState().mode);
    EXPECT_EQ((std::vector<std::wstring>{first, second}), app.wallpaper().currentState().files);
    // The first picture in natural order goes on both displays, and the change can be undone.
    EXPECT_EQ(first, world.fake->wallpaperOf(kFirst));
    EXPECT_EQ(first, world.fake->wallpaperOf(kDisplay2));
    EXPECT_TRUE(app.wallpaper().undoEntry().has_value());
}

} // namespace
