// Dropped or chosen pictures in the running program: the widget says they are being opened while
// the check runs off the control window's thread, the result arrives through the control window,
// and a check still running at exit leaves no thread behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/strings.h"
#include "tests/support/file_checks.h"
#include "tests/support/message_loop.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "tests/support/windowed_world.h"
#include "tray/menu_model.h"

namespace {

// Display every wallpaperOf call in this file reads; until a list is applied it shows C:\old.jpg.
constexpr const wchar_t* kDisplay = L"\\\\?\\DISPLAY#1";

// The tests see the waiting text, the slideshow text or a failing picture's name only through the
// widget's tooltip.
std::wstring tooltip(const WindowedWorld& world)
{
    return world.app.widget().tooltipText();
}

TEST(DroppedFiles, TheWidgetSaysPicturesAreOpeningInTheLanguageInUseUntilTheSlideshowStarts)
{
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    HeldFileChecks checks;
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    // HeldFileChecks keeps each check queued until runAll, so everything between here and runAll
    // sees the program still waiting for the list.
    world.fileChecks = &checks;
    // The chooser returns b before a, yet a is what ends up on the desktop, so the first picture
    // shown is not simply the first one chosen.
    world.chooseFiles = [&](HWND, bool, std::uint32_t) { return std::vector<std::wstring>{b, a}; };

    world.app.executeCommand(kCommandChooseWallpaper, {});

    EXPECT_EQ(L"Peltorine · Opening pictures…", tooltip(world));
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay));
    // While the check waits, the old wallpaper stays and no slideshow timer runs.
    EXPECT_FALSE(world.system.isArmed(SlideshowTimer));
    // Switching language before the check ends redraws the waiting tooltip in Vietnamese.
    world.app.executeCommand(kCommandVietnamese, {});
    EXPECT_EQ(L"Peltorine · Đang mở ảnh…", tooltip(world));

    // runAll finishes the checks, but their result is only posted; handlePostedMessages below
    // hands it to the control window.
    checks.runAll();
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay)) << "the result waits for the control window";
    handlePostedMessages();

    EXPECT_EQ(a, world.fake->wallpaperOf(kDisplay));
    EXPECT_EQ(pick(kSlideshowTooltip, kVietnamese), tooltip(world));
    // 10000 ms is the ten-second interval in use.
    EXPECT_EQ(10000u, world.system.periodOf(SlideshowTimer));
    EXPECT_EQ(std::vector<std::wstring>{}, world.system.debugLines);
}

TEST(DroppedFiles, APictureThatDoesNotOpenIsToldByNameAsBefore)
{
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring bad = pictures.garbage(L"z bad.png");
    const std::wstring worse = pictures.garbage(L"b worse.png");
    HeldFileChecks checks;
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    world.fileChecks = &checks;

    // The list holds one good picture, yet the whole list is refused and the old wallpaper stays.
    world.app.applyFileList({a, bad, worse});
    checks.runAll();
    handlePostedMessages();

    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay));
    // The name told is the first failing file in the order given: by name, b worse.png would come
    // before z bad.png.
    EXPECT_EQ(L"Couldn't open image z bad.png", tooltip(world));
    ASSERT_EQ(1u, world.system.debugLines.size());
    // Only the start of the line up to the bracket is compared; what follows it is not checked.
    EXPECT_EQ(0u, world.system.debugLines[0].find(L"Peltorine: Couldn't open image z bad.png ["))
        << utf8(world.system.debugLines[0]);
}

TEST(DroppedFiles, AreCheckedOnAnotherThreadWhileTheControlWindowGoesOn)
{
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    // GatedFileChecks blocks the check on its own thread until open(), so applyFileList must
    // return without waiting for it.
    GatedFileChecks checks;
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    world.fileChecks = &checks;

    // Returns while the check is held at the gate, as by a share that does not answer.
    world.app.applyFileList({b, a});
    EXPECT_EQ(L"Peltorine · Opening pictures…", tooltip(world));
    // SendMessageW returns only once the control window has handled WM_DISPLAYCHANGE, so an armed
    // RelayoutTimer shows the window is not blocked by the check.
    SendMessageW(world.app.controlWindow(), WM_DISPLAYCHANGE, 0, 0);
    EXPECT_TRUE(world.system.isArmed(RelayoutTimer)) << "the control window answers";
    handlePostedMessages();
    // Pumping posted messages while the gate is closed must not deliver any result early.
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay));

    checks.open();
    // handleMessagesUntil pumps messages until a is shown and returns false if that never happens.
    ASSERT_TRUE(handleMessagesUntil([&] { return world.fake->wallpaperOf(kDisplay) == a; }));
    // checkingThread is the thread the check ran on; the control window belongs to this test
    // thread, so the two must differ.
    EXPECT_NE(GetCurrentThreadId(), checks.checkingThread.load());
    EXPECT_EQ(pick(kSlideshowTooltip, kEnglish), tooltip(world));
    EXPECT_EQ(std::vector<std::wstring>{}, world.system.debugLines);
}

TEST(DroppedFiles, ACheckStillRunningAtExitLeavesNoThreadAndChangesNothing)
{
    PictureFolder pictures;
    std::vector<std::wstring> files;
    // Forty files give the opened check enough work that shutdown can meet it while it is still
    // running.
    for (int i = 0; i < 40; ++i)
        files.push_back(pictures.png(L"p" + std::to_wstring(i) + L".png"));
    GatedFileChecks checks;
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    world.fileChecks = &checks;

    world.app.applyFileList(files);
    checks.open();
    world.app.shutdown();

    // The count is read right after shutdown returns, so shutdown itself must have ended the
    // check's thread.
    EXPECT_EQ(0u, checks.threads.running());
    // Whatever the check posted before shutdown is delivered here and still must neither set the
    // wallpaper nor log.
    handlePostedMessages();
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay));
    EXPECT_EQ(std::vector<std::wstring>{}, world.system.debugLines);
}

} // namespace
