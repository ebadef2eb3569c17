// A picture the imaging component decodes but the shell refuses reaches the desktop as a PNG copy
// in the data folder, made away from the interface thread within a size and a time limit, kept
// while its set-up runs and gone once nothing shows it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/picture_files.h"
#include "platform/paths.h"
#include "settings/stored_pictures.h"
#include "tests/support/file_checks.h"
#include "tests/support/picture_extensions.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/wallpaper_world.h"

namespace {

// Tests that a picture the imaging component decodes but the fake shell refuses (here any ".ico",
// with kRefused) is shown as a PNG copy in the settings' data folder, while the picture the user
// chose stays in the wallpaper state. ShellCopyTest builds one world with one display and that
// refusal. HeldShellCopyTest adds a second world whose file checks and copies wait until the test
// runs them, so the waiting state can be observed. A check or copy runs, and its result reaches
// the engine only through takeFileCheck, in that order. The last test runs checks and copies on
// real threads.
const HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

// Every test starts from display kDisplay1 showing C:\old.jpg, with only ".ico" refused, so the
// PNG, JPEG, BMP and GIF pictures below go to the shell as they are.
class ShellCopyTest : public ::testing::Test {
protected:
    ShellCopyTest()
    {
        world.fake->addDisplay(kDisplay1, kRect1, L"C:\\old.jpg");
        world.fake->refuseExtension(L".ico", kRefused);
    }

    // Writes a one-colour picture into the temporary folder; a failed write marks the test failed
    // but the path is still returned.
    std::wstring picture(const std::wstring& name, PictureFormat format, COLORREF colour)
    {
        const std::wstring path = pictures.path() + L"\\" + name;
        EXPECT_TRUE(writePicture(path, format, {colour}));
        return path;
    }
    // Lists only data-folder entries whose names begin with "{"; heldFiles below lists every
    // entry.
    std::vector<std::wstring> storedFiles() const { return filesIn(world.settings.dataFolder(), L"{*"); }
    std::wstring shown() const { return world.fake->wallpaperOf(kDisplay1); }

    PictureFolder pictures;
    WallpaperWorld world;
    // Built after world because members are constructed in declaration order; placed above world,
    // it would read world's imaging before it exists.
    const ScopedPictureExtensions machine{decoderExtensions(*world.imaging.Get())};
};

TEST_F(ShellCopyTest, TheShellGetsThePictureItselfWhenItTakesIt)
{
    const std::wstring bmp = picture(L"scan.bmp", PictureFormat::Bmp, RGB(200, 30, 40));
    world.engine.applyFileList({bmp});
    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
    EXPECT_EQ(bmp, shown());
    // One call: the accepted BMP needs no retry, and no copy appears in the data folder.
    EXPECT_EQ(1, world.fake->callCount(L"SetWallpaper"));
    EXPECT_EQ(std::vector<std::wstring>{}, storedFiles());
}

TEST_F(ShellCopyTest, ARefusedFormatIsShownAsAPngCopyThatGoesOnceNothingShowsIt)
{
    const std::wstring icon = picture(L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    world.engine.applyFileList({icon});

    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
    // The state keeps the icon's own path although the desktop shows the copy.
    EXPECT_EQ(std::vector<std::wstring>{icon}, world.state().files);
    const std::wstring copy = shown();
    EXPECT_EQ(world.settings.dataFolder(), parentFolderOf(copy));
    EXPECT_TRUE(isStoredPictureName(fileNameOf(copy)));
    EXPECT_EQ(L".png", extensionOf(copy));
    const std::optional<COLORREF> colour = centreColour(copy);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(250, 200, 20))) << std::hex << *colour;
    // Two calls: the refused icon, then its PNG copy.
    EXPECT_EQ(2, world.fake->callCount(L"SetWallpaper")) << utf8(world.fake->callsText());

    // The next change keeps the copy for its undo, which shows it again.
    const std::wstring png = pictures.png(L"b.png");
    world.engine.applyFileList({png});
    EXPECT_EQ(png, shown());
    // The new change's undo record still names the copy, so the copy is kept.
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(copy)}, storedFiles());
    world.engine.undoLastChange();
    EXPECT_EQ(copy, shown());
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(copy)}, storedFiles());

    // Two changes later no record names it.
    world.engine.applyFileList({png});
    // After the undo the copy's state is current; applying b.png moves it into the undo record,
    // and applying c.png replaces that record, so nothing names the copy and it is deleted.
    world.engine.applyFileList({pictures.png(L"c.png")});
    EXPECT_EQ(std::vector<std::wstring>{}, storedFiles());
    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
}

TEST_F(ShellCopyTest, ARefusalThatNoCopyCanHelpIsReportedAndLeavesNothingBehind)
{
    struct Case {
        const char* name;
        const wchar_t* alsoRefused; // the shell refuses the copy's format too
        const wchar_t* file;
        PictureFormat format;
        // How many times the engine itself calls SetWallpaper: once for a refused common format,
        // twice when the icon's copy is refused too.
        int setWallpaperCalls;
    };
    const Case cases[] = {
        // Every shell reads PNG, JPEG and BMP: a refusal of one is reported as it is, with no copy.
        {"png", L".png", L"a.png", PictureFormat::Png, 1},
        {"jpeg", L".jpg", L"a.jpg", PictureFormat::Jpeg, 1},
        {"bmp", L".bmp", L"a.bmp", PictureFormat::Bmp, 1},
        {"icon and png", L".png", L"app.ico", PictureFormat::Ico, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh folder and world for each row, so one row's refusals cannot reach the next; the
        // fixture's world is not used.
        PictureFolder folder;
        WallpaperWorld refusing;
        refusing.fake->addDisplay(kDisplay1, kRect1, L"C:\\old.jpg");
        refusing.fake->refuseExtension(L".ico", kRefused);
        refusing.fake->refuseExtension(row.alsoRefused, kRefused);
        const std::wstring file = folder.path() + L"\\" + row.file;
        ASSERT_TRUE(writePicture(file, row.format, {RGB(1, 2, 3)}));
        // Cleared after set-up, so the counts below cover only the drop.
        refusing.fake->clearCalls();

        refusing.engine.applyFileList({file});

        EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Couldn't change the wallpaper.", kRefused)},
                  refusing.notifications());
        EXPECT_EQ(L"C:\\old.jpg", refusing.fake->wallpaperOf(kDisplay1));
        // No state was committed, so the wallpaper state stays empty.
        EXPECT_EQ(ModeNone, refusing.state().mode);
        EXPECT_EQ(row.setWallpaperCalls + 1, refusing.fake->callCount(L"SetWallpaper"))
            << utf8(refusing.fake->callsText()); // and the restore's
        // Even in the row where a copy was attempted, the data folder ends with no stored file.
        EXPECT_EQ(std::vector<std::wstring>{}, filesIn(refusing.settings.dataFolder(), L"{*"));
    }
}

TEST_F(ShellCopyTest, AMixedSlideshowRunsInNaturalOrderAndLetsEachCopyGo)
{
    const std::wstring img10 = pictures.png(L"img10.png", RGB(10, 10, 10));
    const std::wstring img2 = picture(L"img2.ico", PictureFormat::Ico, RGB(20, 200, 20));
    const std::wstring img1 = picture(L"img1.bmp", PictureFormat::Bmp, RGB(200, 20, 20));
    const std::wstring img3 = picture(L"img3.gif", PictureFormat::Gif, RGB(20, 20, 200));
    world.engine.applyFileList({img10, img2, img1, img3});
    ASSERT_EQ(ModeSlideshow, world.state().mode);
    // Natural order compares the digits as numbers: img2 comes before img10, which plain text
    // order would put between img1 and img2.
    EXPECT_EQ((std::vector<std::wstring>{img1, img2, img3, img10}), world.state().files);
    EXPECT_EQ(img1, shown());

    world.engine.advanceSlideshow();
    // The second picture is the refused icon, so its copy is shown.
    const std::wstring copy = shown();
    EXPECT_EQ(world.settings.dataFolder(), parentFolderOf(copy));
    const std::optional<COLORREF> colour = centreColour(copy);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(20, 200, 20))) << std::hex << *colour;

    world.engine.advanceSlideshow();
    EXPECT_EQ(img3, shown());
    world.engine.advanceSlideshow();
    EXPECT_EQ(img10, shown());
    world.engine.advanceSlideshow();
    EXPECT_EQ(img1, shown());
    // The copy is made once for the slideshow, and shown again at every turn.
    world.engine.advanceSlideshow();
    // The fifth turn wraps back to the icon and shows the same copy path, so the copy lasts across
    // turns.
    EXPECT_EQ(copy, shown());
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(copy)}, storedFiles());

    // It goes once neither the slideshow nor its undo shows it.
    world.engine.applyFileList({pictures.png(L"a.png")});
    // After a.png the undo record holds the slideshow; after b.png it holds a.png, so nothing
    // shows the copy any more.
    world.engine.applyFileList({pictures.png(L"b.png")});
    EXPECT_EQ(std::vector<std::wstring>{}, storedFiles());
    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
}

// The copies are made, and their time limit kept, on the runner that the test holds.
class HeldShellCopyTest : public ShellCopyTest {
protected:
    // The held world gets its own display and refusal; the base constructor set up only world.
    HeldShellCopyTest()
    {
        held.fake->addDisplay(kDisplay1, kRect1, L"C:\\old.jpg");
        held.fake->refuseExtension(L".ico", kRefused);
    }
    // Counts every entry, so tests can prove the whole data folder is unchanged.
    std::vector<std::wstring> heldFiles() const { return filesIn(held.settings.dataFolder(), L"*"); }
    std::wstring heldShown() const { return held.fake->wallpaperOf(kDisplay1); }
    // The check of a list, which the test runs at once.
    void drop(const std::vector<std::wstring>& paths)
    {
        // Queues the list's check on the held runner; runNewest runs only that check, and
        // takeFileCheck hands its result to the engine. Any copy the check begins stays queued.
        held.engine.applyFileList(paths);
        checks.runNewest();
        held.engine.takeFileCheck();
    }
    void runCopies()
    {
        // Runs every queued job, including a copy queued by a check, then delivers the result.
        checks.runAll();
        held.engine.takeFileCheck();
    }

    // Declared before held, so checks exists when held is given its address.
    HeldFileChecks checks;
    WallpaperWorld held{&checks};
};

TEST_F(HeldShellCopyTest, AnIconWhosePngClaimsAHugeFrameIsRefusedBeforeAnythingIsDecodedOrChanged)
{
    const std::wstring huge = pictures.path() + L"\\huge.ico";
    // The file stays under 200 bytes while its PNG header claims a 12000 by 12000 frame, so the
    // refusal rests on the claimed size and not on decoded pixels.
    writeFileBytes(huge, iconHolding(pngClaiming(12000, 12000)));
    ASSERT_LT(readFileBytes(huge).size(), 200u);
    held.fake->clearCalls();
    const WorldImage before = imageOf(held);
    const std::vector<std::wstring> files = heldFiles();

    drop({huge});

    EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Couldn't open image, too large to show: huge.ico",
                                                         kPictureTooLarge)},
              held.notifications());
    // Not even a read reaches the shell, because the calls were cleared just before the drop.
    EXPECT_EQ(0, held.fake->totalCalls()) << utf8(held.fake->callsText());
    EXPECT_TRUE(checks.jobs.empty()) << "no copy is begun";
    EXPECT_EQ(before, imageOf(held));
    EXPECT_EQ(files, heldFiles());
    EXPECT_FALSE(held.engine.checkingFiles());
}

TEST_F(HeldShellCopyTest, TheChangeWaitsForItsCopyWithTheDesktopAsItWas)
{
    const std::wstring icon = picture(L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    const WorldImage before = imageOf(held);
    drop({icon});

    // The shell refused the icon; the copy waits on the runner and nothing of the change shows.
    ASSERT_EQ(1u, checks.jobs.size());
    EXPECT_TRUE(held.engine.checkingFiles());
    EXPECT_EQ(before, imageOf(held));
    // The recorded checking flags go on, off and on again: the check ends, then the copy begins.
    EXPECT_EQ(std::vector<bool>({true, false, true}), held.events.checkingChanges);

    runCopies();
    EXPECT_FALSE(held.engine.checkingFiles());
    EXPECT_EQ(std::vector<std::wstring>{}, held.notifications());
    EXPECT_EQ(std::vector<std::wstring>{icon}, held.state().files);
    const std::wstring copy = heldShown();
    EXPECT_EQ(held.settings.dataFolder(), parentFolderOf(copy));
    const std::optional<COLORREF> colour = centreColour(copy);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(250, 200, 20))) << std::hex << *colour;
    held.engine.undoLastChange();
    // The undo record was taken before the copy ran, so undo brings back the original desktop.
    EXPECT_EQ(before.desktop, held.fake->state());
}

TEST_F(HeldShellCopyTest, ACopyPastItsTimeFailsTheChangeOnceAndLeavesEverythingAsItWas)
{
    const std::wstring icon = picture(L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    const WorldImage before = imageOf(held);
    const std::vector<std::wstring> files = heldFiles();
    drop({icon});
    ASSERT_EQ(1u, checks.jobs.size());

    // Moving the held clock forward by exactly the limit already counts as too late.
    held.now += ShellCopier::kTimeLimitMs;
    runCopies();

    EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Couldn't change the wallpaper.", kShellCopyTimedOut)},
              held.notifications());
    EXPECT_EQ(before, imageOf(held));
    EXPECT_EQ(files, heldFiles());
    EXPECT_FALSE(held.engine.checkingFiles());
    // The last checking event is false, so the interface learns that checking ended.
    EXPECT_FALSE(held.events.checkingChanges.back());

    // Tried again within its time, the same picture shows.
    drop({icon});
    runCopies();
    EXPECT_EQ(std::vector<std::wstring>{icon}, held.state().files);
    // One notification in all: the earlier timeout, and none from the retry, which is measured
    // from its own start.
    EXPECT_EQ(1u, held.notifications().size());
}

TEST_F(HeldShellCopyTest, ANewerDropSupersedesAChangeWaitingForItsCopy)
{
    const std::wstring icon = picture(L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    const std::wstring png = pictures.png(L"b.png");
    drop({icon});
    ASSERT_EQ(1u, checks.jobs.size());

    // The PNG is accepted without a check, so it is committed while the icon's copy still waits.
    held.engine.applyFileList({png});
    runCopies();

    EXPECT_EQ(png, heldShown());
    EXPECT_EQ(std::vector<std::wstring>{}, held.notifications());
    EXPECT_FALSE(held.engine.checkingFiles());
    // Its copy, made after all, goes: nothing shows it.
    EXPECT_EQ(std::vector<std::wstring>{}, filesIn(held.settings.dataFolder(), L"{*"));
    held.engine.undoLastChange();
    // The superseded change never became current, so undo skips it and returns to the original
    // picture.
    EXPECT_EQ(L"C:\\old.jpg", heldShown());
}

TEST_F(HeldShellCopyTest, ASlideshowStepWaitsForItsCopyOnceAndACopyServesUntilThePictureChanges)
{
    const std::wstring icon = picture(L"img1.ico", PictureFormat::Ico, RGB(20, 200, 20));
    const std::wstring png = pictures.png(L"img2.png", RGB(10, 10, 10));
    drop({png, icon});
    // Natural order puts img1.ico first, so the first step needs a copy and the desktop waits on
    // C:\old.jpg.
    ASSERT_EQ(1u, checks.jobs.size());
    EXPECT_EQ(L"C:\\old.jpg", heldShown());
    runCopies();
    ASSERT_EQ(ModeSlideshow, held.state().mode);
    const std::wstring copy = heldShown();
    EXPECT_EQ(held.settings.dataFolder(), parentFolderOf(copy));

    held.engine.advanceSlideshow();
    EXPECT_EQ(png, heldShown());
    // The next turn shows the copy at once: nothing is decoded again.
    held.engine.advanceSlideshow();
    // No job is queued: the copy made for this slideshow is reused.
    EXPECT_TRUE(checks.jobs.empty());
    EXPECT_EQ(copy, heldShown());

    // A picture written again is copied again; until then its step waits and the picture before stays.
    held.engine.advanceSlideshow();
    // The icon is rewritten in a new colour while the PNG is shown, so its earlier copy no longer
    // stands for it.
    ASSERT_TRUE(writePicture(icon, PictureFormat::Ico, {RGB(200, 20, 200)}, 20, 20));
    held.engine.advanceSlideshow();
    ASSERT_EQ(1u, checks.jobs.size());
    EXPECT_EQ(png, heldShown());
    // The slideshow index stays on the PNG until the new copy is ready.
    EXPECT_EQ(1u, held.state().index);
    runCopies();
    EXPECT_EQ(0u, held.state().index);
    const std::wstring again = heldShown();
    // The new copy has a new path and the new colour.
    EXPECT_NE(copy, again);
    const std::optional<COLORREF> colour = centreColour(again);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(200, 20, 200))) << std::hex << *colour;
    EXPECT_EQ(std::vector<std::wstring>{}, held.notifications());
}

// The program's own runner: the check and the copy run on threads of their own.
TEST_F(ShellCopyTest, TheCopyIsMadeAwayFromTheInterfaceThread)
{
    GatedFileChecks checks;
    FinishedEvent finished;
    // The finished event is set each time a result is ready to be taken; the first wait is for the
    // check, the second for the copy.
    WallpaperWorld threaded(&checks, finished.setter());
    threaded.fake->addDisplay(kDisplay1, kRect1, L"C:\\old.jpg");
    threaded.fake->refuseExtension(L".ico", kRefused);
    const std::wstring icon = picture(L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));

    threaded.engine.applyFileList({icon});
    // Opening the gate lets the queued check run on its own thread.
    checks.open();
    ASSERT_TRUE(finished.wait());
    threaded.engine.takeFileCheck();
    // Still checking after the first result: the check has handed over to the copy, and the old
    // picture stays.
    EXPECT_TRUE(threaded.engine.checkingFiles());
    EXPECT_EQ(L"C:\\old.jpg", threaded.fake->wallpaperOf(kDisplay1));

    ASSERT_TRUE(finished.wait());
    threaded.engine.takeFileCheck();
    EXPECT_FALSE(threaded.engine.checkingFiles());
    // The copy ran on a thread other than the test's, which stands for the interface thread.
    EXPECT_NE(GetCurrentThreadId(), checks.checkingThread.load());
    const std::wstring copy = threaded.fake->wallpaperOf(kDisplay1);
    EXPECT_EQ(threaded.settings.dataFolder(), parentFolderOf(copy));
    EXPECT_EQ(L".png", extensionOf(copy));
    EXPECT_EQ(std::vector<std::wstring>{}, threaded.notifications());
}

} // namespace
