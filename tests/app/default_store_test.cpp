// Choosing the default wallpaper: real pictures made with WIC, a real data folder and
// settings file, and a scripted file dialog in place of the shell's.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "common/picture_files.h"
#include "common/strings.h"
#include "platform/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "tests/support/windowed_world.h"
#include "tray/menu_model.h"

using Microsoft::WRL::ComPtr;

namespace {

// A 4x4 picture in a container other than PNG or JPEG, encoded with WIC.
std::wstring writeForeignPicture(const std::wstring& path, const GUID& container)
{
    // Each WIC step runs only if all before it succeeded. Any failure yields an empty path, which
    // the caller asserts against.
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IWICPalette> palette;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (SUCCEEDED(hr))
        hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(container, nullptr, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(4, 4);
    // GIF takes palette indices; the others take what they can of 24-bit colour.
    WICPixelFormatGUID format =
        container == GUID_ContainerFormatGif ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&format);
    // Only the indexed format needs a palette. The grey palette gives each 0x80 byte a colour.
    if (SUCCEEDED(hr) && format == GUID_WICPixelFormat8bppIndexed) {
        hr = factory->CreatePalette(&palette);
        if (SUCCEEDED(hr))
            hr = palette->InitializePredefined(WICBitmapPaletteTypeFixedGray256, FALSE);
        if (SUCCEEDED(hr))
            hr = frame->SetPalette(palette.Get());
    }
    // Stride is 4 pixels times bytes per pixel: 12 bytes for 24-bit BGR, 4 for indexed. The buffer
    // holds 4 rows of that, 48 or 16 bytes.
    const UINT bytesPerPixel = format == GUID_WICPixelFormat8bppIndexed ? 1 : 3;
    std::vector<BYTE> pixels(4 * 4 * bytesPerPixel, 0x80);
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(4, 4 * bytesPerPixel, static_cast<UINT>(pixels.size()), pixels.data());
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    return SUCCEEDED(hr) ? path : std::wstring();
}

bool isGuidName(const std::wstring& name, const std::wstring& extension)
{
    // A braced upper-case GUID is 32 hex digits, 4 hyphens and 2 braces: 38 characters. The name
    // must be exactly that plus the extension.
    static const std::wregex guid(L"\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    return name.size() == 38 + extension.size() && std::regex_match(name.substr(0, 38), guid) &&
           name.substr(38) == extension;
}

// One call of the file dialog, as the store made it.
struct DialogCall {
    HWND owner;
    bool forDefault;
    std::uint32_t language;
};

// A started program with its data folder in a temporary local application-data folder,
// a fake desktop with two displays, a real WIC factory, a tray icon that takes balloons, and a
// file dialog that answers with the next scripted list.
class DefaultStoreTest : public ::testing::Test {
protected:
    static constexpr const wchar_t* kFirstDisplay = L"\\\\?\\DISPLAY#1";

    DefaultStoreTest()
    {
        world.fake->addDisplay(kDisplay2, kRect2, L"C:\\old.jpg");
        // Installed before start(). Each dialog call takes the next scripted answer, front first.
        // With no answers left it returns an empty list, which means cancel.
        world.chooseFiles = [this](HWND owner, bool forDefault, std::uint32_t language) {
            dialogCalls.push_back({owner, forDefault, language});
            std::vector<std::wstring> answer;
            if (!dialogAnswers.empty()) {
                answer = dialogAnswers.front();
                dialogAnswers.erase(dialogAnswers.begin());
            }
            return answer;
        };
        EXPECT_EQ(S_OK, world.start());
        // Start-up's desktop calls, icon calls and notifications are dropped, so each test sees
        // only its own.
        world.fake->clearCalls();
        world.system.iconCalls.clear();
        world.system.debugLines.clear();
    }

    std::wstring dataFolder() const { return world.folder / L"Peltorine"; }
    std::optional<std::wstring> defaultKey() const { return world.setting(L"Default"); }
    const Settings& settings() const { return world.app.settings(); }

    // The files that the choice added to the data folder.
    std::vector<std::wstring> copies() const
    {
        std::vector<std::wstring> names = filesIn(dataFolder());
        // The settings file and the wallpaper list are not copies made by a choice.
        std::erase_if(names, [](const std::wstring& name) { return name == L"settings.ini" || name == L"wallpapers.ini"; });
        return names;
    }

    // The balloons shown, as (warning?, text).
    std::vector<std::pair<bool, std::wstring>> balloons() const
    {
        std::vector<std::pair<bool, std::wstring>> shown;
        for (const auto& call : world.system.iconCalls) {
            // Only icon updates carrying balloon text count. Each must carry the program's title.
            if (call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO)) {
                EXPECT_STREQ(L"Peltorine", call.data.szInfoTitle);
                shown.emplace_back(call.data.dwInfoFlags == NIIF_WARNING, call.data.szInfo);
            }
        }
        return shown;
    }

    // Chooses path as the default and expects the store to take it.
    std::wstring chooseSuccessfully(const std::wstring& path)
    {
        // Returns whatever path the settings now hold. Callers check it themselves.
        dialogAnswers.push_back({path});
        world.app.chooseDefaultWallpaper();
        return settings().defaultWallpaperPath();
    }

    PictureFolder pictures;
    WindowedWorld world{false};
    std::vector<std::vector<std::wstring>> dialogAnswers;
    std::vector<DialogCall> dialogCalls;
};

TEST_F(DefaultStoreTest, ChoosingAPngStoresAByteForByteCopyUnderAGuidName)
{
    const std::wstring source = pictures.png(L"Sunset.png");
    dialogAnswers.push_back({source});

    world.app.chooseDefaultWallpaper();

    ASSERT_EQ(1u, dialogCalls.size());
    EXPECT_EQ(world.app.controlWindow(), dialogCalls[0].owner);
    EXPECT_TRUE(dialogCalls[0].forDefault);
    EXPECT_EQ(kEnglish, dialogCalls[0].language);
    const std::vector<std::wstring> stored = copies();
    ASSERT_EQ(1u, stored.size());
    EXPECT_TRUE(isGuidName(stored[0], L".png")) << stored[0];
    // The copy is the source byte for byte, not a re-encoded picture.
    EXPECT_EQ(readFileBytes(source), readFileBytes(dataFolder() + L"\\" + stored[0]));
    EXPECT_EQ(stored[0], defaultKey());
    EXPECT_EQ(dataFolder() + L"\\" + stored[0], settings().defaultWallpaperPath());
    EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Default wallpaper saved.", S_OK)}, world.system.debugLines);
    EXPECT_EQ((std::vector<std::pair<bool, std::wstring>>{{false, L"Default wallpaper saved."}}), balloons());
    EXPECT_FALSE(world.app.widget().errorFlash());
    // Choosing only stores the picture; the desktop is not touched.
    EXPECT_EQ(0, world.fake->totalCalls()) << world.fake->callsText();
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kFirstDisplay));
}

TEST_F(DefaultStoreTest, VietnameseDialogAndMessage)
{
    world.app.executeCommand(kCommandVietnamese, {});
    world.system.iconCalls.clear();

    chooseSuccessfully(pictures.jpeg(L"Ảnh.jpg"));

    ASSERT_EQ(1u, dialogCalls.size());
    EXPECT_EQ(kVietnamese, dialogCalls[0].language);
    EXPECT_EQ((std::vector<std::pair<bool, std::wstring>>{{false, L"Đã lưu hình nền mặc định."}}), balloons());
}

TEST_F(DefaultStoreTest, UpperCaseJpegExtensionIsKeptAndTheNextStartUsesTheCopy)
{
    const std::wstring source = pictures.jpeg(L"Photo.JPEG");

    // The stored name keeps the source's ".JPEG" spelling.
    const std::wstring stored = chooseSuccessfully(source);

    const std::vector<std::wstring> names = copies();
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(isGuidName(names[0], L".JPEG")) << names[0];
    EXPECT_EQ(readFileBytes(source), readFileBytes(stored));

    // A fresh Settings over the same folder reads the same stored path, as the next start would.
    Settings next;
    ASSERT_EQ(S_OK, next.prepare(world.folder.path()));
    next.read(kDefaultFit);
    EXPECT_EQ(stored, next.defaultWallpaperPath());
}

TEST_F(DefaultStoreTest, PngContentNamedJpgIsStoredUnderItsOwnName)
{
    // Content is PNG but the name says .jpg; the copy keeps ".jpg".
    const std::wstring stored = chooseSuccessfully(pictures.png(L"really-a-png.jpg"));

    ASSERT_EQ(1u, copies().size());
    EXPECT_TRUE(isGuidName(copies()[0], L".jpg")) << copies()[0];
    EXPECT_EQ(dataFolder() + L"\\" + copies()[0], stored);
}

TEST_F(DefaultStoreTest, EachNewChoiceReleasesThePreviousCopy)
{
    std::wstring stored;
    // Four choices in a row leave only the last copy, and the Default key names it.
    for (const wchar_t* name : {L"one.png", L"two.png", L"three.png", L"four.png"})
        stored = chooseSuccessfully(pictures.png(name));

    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(stored)}, copies());
    EXPECT_EQ(fileNameOf(stored), defaultKey());
}

TEST_F(DefaultStoreTest, APreviousCopyTheDesktopShowsStays)
{
    const std::wstring first = chooseSuccessfully(pictures.png(L"one.png"));
    // Shows the first copy on the desktop. A later choice must then leave that file in place.
    world.app.restoreDefaultWallpaper();
    ASSERT_EQ(first, world.fake->wallpaperOf(kFirstDisplay));

    const std::wstring second = chooseSuccessfully(pictures.png(L"two.png"));

    std::vector<std::wstring> expected{fileNameOf(first), fileNameOf(second)};
    // The two copies have random GUID names, so both lists are sorted to compare the sets.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, copies());
}

// Picture files the store must refuse.
struct RefusedCase {
    const char* name;
    std::wstring (*make)(PictureFolder& pictures);
    // The code expected; S_OK: whatever the picture probe says about the file.
    HRESULT code;
};

// Lets gtest print a case by its name.
void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class DefaultStoreRefusalTest : public DefaultStoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DefaultStoreRefusalTest, IsReportedAndLeavesNothingBehind)
{
    const RefusedCase& c = GetParam();
    // A working default exists first, so the test can show a refusal leaves it and its copy as
    // they were.
    const std::wstring previous = chooseSuccessfully(pictures.png(L"previous.png"));
    world.system.debugLines.clear();
    world.system.iconCalls.clear();
    const std::wstring source = c.make(pictures);
    ASSERT_FALSE(source.empty());
    HRESULT expected = c.code;
    // For content refused by decoding, the expected code is whatever the WIC probe reports for the
    // same file, asserted to be a failure.
    if (expected == S_OK) {
        ComPtr<IWICBitmapFrameDecode> frame;
        expected = openImageFrame(*createImagingFactory().Get(), source, &frame);
        ASSERT_TRUE(FAILED(expected));
    }
    // The file stays locked while the store looks at it; a refusal by name must not need to open it.
    const bool lock = c.code == WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    std::optional<HeldOpen> held;
    // A missing file cannot be held, so the lock is taken only when the file exists.
    if (lock && fileExists(source))
        held.emplace(source);
    dialogAnswers.push_back({source});

    world.app.chooseDefaultWallpaper();

    const std::wstring message = L"Couldn't save the default wallpaper. Choose a valid picture.";
    EXPECT_EQ(std::vector<std::wstring>{notificationLine(message, expected)}, world.system.debugLines);
    EXPECT_EQ((std::vector<std::pair<bool, std::wstring>>{{true, message}}), balloons());
    // The previous copy is the only file left, and it is still the default in memory and on disk.
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(previous)}, copies());
    EXPECT_EQ(previous, settings().defaultWallpaperPath());
    EXPECT_EQ(fileNameOf(previous), defaultKey());
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DefaultStoreRefusalTest,
    ::testing::Values(RefusedCase{"GarbageNamedJpg", [](PictureFolder& p) { return p.garbage(L"broken.jpg"); }, S_OK},
                      RefusedCase{"GarbageNamedBmp", [](PictureFolder& p) { return p.garbage(L"broken.bmp"); }, S_OK},
                      RefusedCase{"MissingFile", [](PictureFolder& p) { return p.path() + L"\\gone.png"; }, S_OK},
                      // No decoder declares the extension: refused by its name.
                      RefusedCase{"PngContentNamedTxt", [](PictureFolder& p) { return p.png(L"picture.txt"); },
                                  WINCODEC_ERR_UNKNOWNIMAGEFORMAT},
                      RefusedCase{"VideoByItsName", [](PictureFolder& p) { return p.png(L"clip.mov"); },
                                  WINCODEC_ERR_UNKNOWNIMAGEFORMAT}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Whatever the machine's decoders take is stored byte for byte under its own extension; the content
// decides, not the name.
TEST_F(DefaultStoreTest, EveryFormatTheDecodersTakeIsStoredUnderItsOwnExtension)
{
    struct Case {
        std::wstring source;
        std::wstring extension;
    };
    // GIF content is named .png, and PNG content is named .gif. Each is stored under the extension
    // of its source name.
    const Case cases[] = {
        {writeForeignPicture(pictures.path() + L"\\scan.bmp", GUID_ContainerFormatBmp), L".bmp"},
        {writeForeignPicture(pictures.path() + L"\\scan.TIFF", GUID_ContainerFormatTiff), L".TIFF"},
        {writeForeignPicture(pictures.path() + L"\\animated.png", GUID_ContainerFormatGif), L".png"},
        {pictures.png(L"picture.gif"), L".gif"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(utf8(row.source));
        ASSERT_FALSE(row.source.empty());
        world.system.debugLines.clear();
        // Each row replaces the default left by the row before it.
        const std::wstring stored = chooseSuccessfully(row.source);
        EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Default wallpaper saved.", S_OK)},
                  world.system.debugLines);
        EXPECT_TRUE(isGuidName(fileNameOf(stored), row.extension)) << utf8(stored);
        EXPECT_EQ(readFileBytes(row.source), readFileBytes(stored));
        EXPECT_EQ(fileNameOf(stored), defaultKey());
    }
}

TEST_F(DefaultStoreTest, FailedCopyIsReportedWithTheSystemsCode)
{
    const std::wstring source = pictures.png(L"fine.png");
    // The data folder went away under the running program.
    ASSERT_TRUE(MoveFileW(dataFolder().c_str(), (world.folder / L"moved away").c_str()));
    dialogAnswers.push_back({source});

    world.app.chooseDefaultWallpaper();

    EXPECT_EQ(
        std::vector<std::wstring>{notificationLine(L"Couldn't save the default wallpaper. Choose a valid picture.",
                                                   HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))},
        world.system.debugLines);
    EXPECT_EQ(L"", settings().defaultWallpaperPath());
    EXPECT_FALSE(defaultKey().has_value());
}

TEST_F(DefaultStoreTest, FailedSettingsWriteRemovesTheCopyAndKeepsThePreviousDefault)
{
    const std::wstring previous = chooseSuccessfully(pictures.png(L"previous.png"));
    world.system.debugLines.clear();
    // A read-only source gives a read-only copy; it must go all the same.
    const std::wstring source = pictures.jpeg(L"locked-down.jpg");
    // The copy inherits the read-only attribute. The test expects it removed anyway when the
    // settings write fails under the lock.
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
    dialogAnswers.push_back({source});
    {
        HeldOpen held(world.settingsFile());
        ASSERT_TRUE(held.held());

        world.app.chooseDefaultWallpaper();
    }
    // Restores normal attributes, as DeleteFileW cannot delete a read-only file.
    SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(std::vector<std::wstring>{notificationLine(L"Couldn't save the settings.",
                                                         HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))},
              world.system.debugLines);
    // The new copy is gone and the previous default is kept, on disk and in memory.
    EXPECT_EQ(std::vector<std::wstring>{fileNameOf(previous)}, copies());
    EXPECT_EQ(previous, settings().defaultWallpaperPath());
    EXPECT_EQ(fileNameOf(previous), defaultKey());
}

TEST_F(DefaultStoreTest, CancelledDialogDoesNothing)
{
    // With no answer scripted, the dialog is cancelled. The settings file must not change by a
    // single byte.
    const std::string settingsBefore = readFileBytes(world.settingsFile());

    world.app.chooseDefaultWallpaper();

    EXPECT_EQ(1u, dialogCalls.size());
    EXPECT_TRUE(copies().empty());
    EXPECT_TRUE(world.system.debugLines.empty());
    EXPECT_TRUE(world.system.iconCalls.empty());
    EXPECT_EQ(settingsBefore, readFileBytes(world.settingsFile()));
    EXPECT_EQ(L"", settings().defaultWallpaperPath());
}

TEST_F(DefaultStoreTest, RestoringWithoutAUsableDefaultOpensTheChoiceAndShowsIt)
{
    // No default yet, and then a default whose file has gone.
    for (int round = 0; round < 2; ++round) {
        const std::wstring before = settings().defaultWallpaperPath();
        if (round == 1) {
            ASSERT_TRUE(DeleteFileW(before.c_str()));
        }
        dialogCalls.clear();
        const std::wstring source = pictures.png(L"restored.png");
        dialogAnswers.push_back({source});

        world.app.restoreDefaultWallpaper();

        ASSERT_EQ(1u, dialogCalls.size());
        EXPECT_TRUE(dialogCalls[0].forDefault);
        // A new copy is stored and then shown on both displays.
        ASSERT_NE(before, settings().defaultWallpaperPath());
        EXPECT_EQ(settings().defaultWallpaperPath(), world.fake->wallpaperOf(kFirstDisplay));
        EXPECT_EQ(settings().defaultWallpaperPath(), world.fake->wallpaperOf(kDisplay2));
        EXPECT_EQ(readFileBytes(source), readFileBytes(settings().defaultWallpaperPath()));
    }
}

TEST_F(DefaultStoreTest, RestoringWithoutADefaultAndCancellingChangesNothing)
{
    const FakeDesktopState desktopBefore = world.fake->state();

    // With no default and a cancelled dialog, the desktop keeps its state and nothing is stored.
    world.app.restoreDefaultWallpaper();

    EXPECT_EQ(1u, dialogCalls.size());
    EXPECT_EQ(desktopBefore, world.fake->state());
    EXPECT_TRUE(world.system.debugLines.empty());
    EXPECT_TRUE(copies().empty());
}

TEST_F(DefaultStoreTest, RestoringAUsableDefaultDoesNotAsk)
{
    const std::wstring stored = chooseSuccessfully(pictures.png(L"kept.png"));
    dialogCalls.clear();

    // A default whose file exists is applied without opening the dialog.
    world.app.restoreDefaultWallpaper();

    EXPECT_TRUE(dialogCalls.empty());
    EXPECT_EQ(stored, world.fake->wallpaperOf(kFirstDisplay));
}

} // namespace
