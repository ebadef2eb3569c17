// The pictures the program takes are those the machine's imaging component decodes, learned at
// start; a format the shell refuses reaches the desktop as a PNG copy, made on a thread of its own;
// a picture too large to show is refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/picture_files.h"
#include "platform/paths.h"
#include "tests/support/file_checks.h"
#include "tests/support/message_loop.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/wallpaper_world.h"
#include "tests/support/windowed_world.h"

namespace {

// Same single display as the other window tests; it starts with C:\old.jpg.
constexpr const wchar_t* kDisplay = L"\\\\?\\DISPLAY#1";

// The picture is written in the given format with colour as its first colour, the one later read
// back at the centre of a copy; a failed write is recorded as a test failure, but the path is
// still returned.
std::wstring picture(const PictureFolder& folder, const std::wstring& name, PictureFormat format, COLORREF colour)
{
    const std::wstring path = folder.path() + L"\\" + name;
    EXPECT_TRUE(writePicture(path, format, {colour, RGB(0, 0, 0)}));
    return path;
}

TEST(PictureFormats, TheMachinesDecodersDecideWhichPicturesAreTaken)
{
    PictureFolder pictures;
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    // After start the accepted list comes from what the machine's decoders declare, so each of
    // these eight common extensions must be in it.
    const std::vector<std::wstring> accepted = acceptedPictureExtensions();
    for (const wchar_t* extension : {L".png", L".jpg", L".jpeg", L".bmp", L".gif", L".tif", L".tiff", L".ico"})
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), extension), accepted.end()) << utf8(extension);

    struct Case {
        const wchar_t* name;
        PictureFormat format;
    };
    const Case cases[] = {{L"scan.bmp", PictureFormat::Bmp},
                          {L"animation.gif", PictureFormat::Gif},
                          {L"scan.tiff", PictureFormat::Tiff},
                          {L"app.ico", PictureFormat::Ico}};
    // With the real decoders, each of these formats is handed to the shell by its own path, with
    // no copy made and no notice.
    for (const Case& row : cases) {
        SCOPED_TRACE(utf8(row.name));
        // Cleared for each row so that any notice belongs to that row alone.
        world.system.debugLines.clear();
        const std::wstring path = picture(pictures, row.name, row.format, RGB(30, 60, 90));
        world.app.applyFileList({path});
        EXPECT_EQ(std::vector<std::wstring>{}, world.system.debugLines);
        EXPECT_EQ(path, world.fake->wallpaperOf(kDisplay));
    }
}

TEST(PictureFormats, AStandInDecoderListDecidesAndARefusedFormatIsShownAsACopy)
{
    PictureFolder pictures;
    // The world is built unstarted so the decoder list and the refused extension are in place
    // before start reads them.
    WindowedWorld world(false);
    world.listPictureExtensions = [] { return std::vector<std::wstring>{L".ico"}; };
    world.fake->refuseExtension(L".ico", HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    ASSERT_EQ(S_OK, world.start());
    // PNG, JPG and JPEG are at the front of the list even though the list given at start names
    // only .ico.
    EXPECT_EQ((std::vector<std::wstring>{L".png", L".jpg", L".jpeg", L".ico"}), acceptedPictureExtensions());
    world.system.debugLines.clear();

    // Not among what the stand-in decoders declare: refused by its name.
    world.app.applyFileList({picture(pictures, L"scan.bmp", PictureFormat::Bmp, RGB(1, 2, 3))});
    // A file outside the accepted list gets the same notice and E_INVALIDARG as any list that is
    // not taken.
    EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Choose pictures, or one video.", E_INVALIDARG)},
              world.system.debugLines);
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay));

    world.system.debugLines.clear();
    const std::wstring icon = picture(pictures, L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    // The fake shell refuses .ico with ERROR_NOT_SUPPORTED, so the desktop gets a PNG copy in the
    // data folder's Peltorine folder, and the centre colour shows it holds the icon's pixels.
    world.app.applyFileList({icon});
    EXPECT_EQ(std::vector<std::wstring>{}, world.system.debugLines);
    const std::wstring copy = world.fake->wallpaperOf(kDisplay);
    EXPECT_EQ(world.folder / L"Peltorine", parentFolderOf(copy));
    EXPECT_EQ(L".png", extensionOf(copy));
    const std::optional<COLORREF> colour = centreColour(copy);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sameColour(*colour, RGB(250, 200, 20))) << std::hex << *colour;
    // The state still names the icon itself; only the desktop sees the copy.
    EXPECT_EQ(std::vector<std::wstring>{icon}, world.app.wallpaper().currentState().files);
}

// The control window wakes the program for the copy as it does for the check of the list.
TEST(PictureFormats, TheCopyComesThroughTheControlWindowAndAHugePictureIsRefused)
{
    PictureFolder pictures;
    GatedFileChecks checks;
    WindowedWorld world(false);
    world.listPictureExtensions = [] { return std::vector<std::wstring>{L".ico"}; };
    world.fake->refuseExtension(L".ico", HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    world.fileChecks = &checks;
    ASSERT_EQ(S_OK, world.start());
    // The gate opens at once, so nothing here waits on it; it is used to record which thread ran
    // the check.
    checks.open();
    world.system.debugLines.clear();
    // Clearing the call log makes the SetWallpaper count below cover only this test's steps.
    world.fake->clearCalls();

    const std::wstring huge = pictures.path() + L"\\huge.ico";
    // The icon wraps a PNG that claims 12000 by 12000 pixels, and that size alone gets it refused
    // with kPictureTooLarge before the shell is asked to set it.
    writeFileBytes(huge, iconHolding(pngClaiming(12000, 12000)));
    world.app.applyFileList({huge});
    // checkingFiles turns false once the control window has handled the result, so pumping until
    // then makes the refusal visible.
    ASSERT_TRUE(handleMessagesUntil([&] { return !world.app.wallpaper().checkingFiles(); }));
    EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Couldn't open image, too large to show: huge.ico",
                                                         kPictureTooLarge)},
              world.system.debugLines);
    EXPECT_EQ(0, world.fake->callCount(L"SetWallpaper")) << utf8(world.fake->callsText());

    world.system.debugLines.clear();
    const std::wstring icon = picture(pictures, L"app.ico", PictureFormat::Ico, RGB(250, 200, 20));
    world.app.applyFileList({icon});
    // The copy is also waited for through the control window, the same way as the refusal above.
    ASSERT_TRUE(handleMessagesUntil([&] { return !world.app.wallpaper().checkingFiles(); }));
    EXPECT_EQ(std::vector<std::wstring>{}, world.system.debugLines);
    const std::wstring copy = world.fake->wallpaperOf(kDisplay);
    EXPECT_EQ(world.folder / L"Peltorine", parentFolderOf(copy));
    EXPECT_EQ(std::vector<std::wstring>{icon}, world.app.wallpaper().currentState().files);
    // The copy was made on the checking thread, not on the thread that owns the control window.
    EXPECT_NE(GetCurrentThreadId(), checks.checkingThread.load());
}

} // namespace
