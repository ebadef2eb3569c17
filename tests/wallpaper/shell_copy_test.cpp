// A picture the imaging component decodes but the shell refuses reaches the desktop as a PNG copy
// in the data folder, which goes once nothing shows it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/picture_files.h"
#include "platform/paths.h"
#include "settings/stored_pictures.h"
#include "tests/support/picture_extensions.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/wallpaper_world.h"

namespace {

const HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

class ShellCopyTest : public ::testing::Test {
protected:
    ShellCopyTest()
    {
        world.fake->addDisplay(kDisplay1, kRect1, L"C:\\old.jpg");
        world.fake->refuseExtension(L".ico", kRefused);
    }

    std::wstring picture(const std::wstring& name, PictureFormat format, COLORREF colour)
    {
        const std::wstring path = pictures.path() + L"\\" + name;
        EXPECT_TRUE(writePicture(path, format, {colour}));
        return path;
    }
    std::vector<std::wstring> storedFiles() const { return filesIn(world.settings.dataFolder(), L"{*"); }
    std::wstring shown() const { return world.fake->wallpaperOf(kDisplay1); }

    PictureFolder pictures;
    WallpaperWorld world;
    const ScopedPictureExtensions machine{decoderExtensions(*world.imaging.Get())};
};

TEST_F(ShellCopyTest, TheShellGetsThePictureItselfWhenItTakesIt)
{
    const std::wstring bmp = picture(L"scan.bmp", PictureFormat::Bmp, RGB(200, 30, 40));
    world.engine.applyFileList({bmp});
    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
    EXPECT_EQ(bmp, shown());
    EXPECT_EQ(1, world.fake->callCount(L"SetWallpaper"));
    EXPECT_EQ(std::vector<std::wstring>{}, storedFiles());
}

TEST_F(ShellCopyTest, ARefusedFormatIsShownAsAPngCopyThatGoesOnceNothingShowsIt)
{
    const std::wstring icon = picture(L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    world.engine.applyFileList({icon});

    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
    EXPECT_EQ(std::vector<std::wstring>{icon}, world.state().files);
    const std::wstring copy = shown();
    EXPECT_EQ(world.settings.dataFolder(), parentFolderOf(copy));
    EXPECT_TRUE(isStoredPictureName(fileNameOf(copy)));
    EXPECT_EQ(L".png", extensionOf(copy));
    const std::optional<COLORREF> colour = centreColour(copy);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(250, 200, 20))) << std::hex << *colour;
    EXPECT_EQ(2, world.fake->callCount(L"SetWallpaper")) << utf8(world.fake->callsText());

    // The next change keeps the copy for its undo, which shows it again.
    const std::wstring png = pictures.png(L"b.png");
    world.engine.applyFileList({png});
    EXPECT_EQ(png, shown());
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(copy)}, storedFiles());
    world.engine.undoLastChange();
    EXPECT_EQ(copy, shown());
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(copy)}, storedFiles());

    // Two changes later no record names it.
    world.engine.applyFileList({png});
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
        PictureFolder folder;
        WallpaperWorld refusing;
        refusing.fake->addDisplay(kDisplay1, kRect1, L"C:\\old.jpg");
        refusing.fake->refuseExtension(L".ico", kRefused);
        refusing.fake->refuseExtension(row.alsoRefused, kRefused);
        const std::wstring file = folder.path() + L"\\" + row.file;
        ASSERT_TRUE(writePicture(file, row.format, {RGB(1, 2, 3)}));
        refusing.fake->clearCalls();

        refusing.engine.applyFileList({file});

        EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Couldn't change the wallpaper.", kRefused)},
                  refusing.notifications());
        EXPECT_EQ(L"C:\\old.jpg", refusing.fake->wallpaperOf(kDisplay1));
        EXPECT_EQ(ModeNone, refusing.state().mode);
        EXPECT_EQ(row.setWallpaperCalls + 1, refusing.fake->callCount(L"SetWallpaper"))
            << utf8(refusing.fake->callsText()); // and the restore's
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
    EXPECT_EQ((std::vector<std::wstring>{img1, img2, img3, img10}), world.state().files);
    EXPECT_EQ(img1, shown());

    world.engine.advanceSlideshow();
    const std::wstring copy = shown();
    EXPECT_EQ(world.settings.dataFolder(), parentFolderOf(copy));
    const std::optional<COLORREF> colour = centreColour(copy);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(20, 200, 20))) << std::hex << *colour;

    world.engine.advanceSlideshow();
    EXPECT_EQ(img3, shown());
    EXPECT_FALSE(fileExists(copy));
    world.engine.advanceSlideshow();
    EXPECT_EQ(img10, shown());
    world.engine.advanceSlideshow();
    EXPECT_EQ(img1, shown());
    EXPECT_EQ(std::vector<std::wstring>{}, world.notifications());
}

} // namespace
