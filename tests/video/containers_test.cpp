// Every container Media Foundation opens: the Media Engine decides what plays, and a frame it
// hands over has the clip's own colours.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_media_engine.h"
#include "tests/support/png_pixels.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_clips.h"
#include "tests/support/wallpaper_world.h"
#include "tools/desktop_wallpaper/registration.h"
#include "tests/video/video_world.h"
#include "video/playable_container.h"
#include "video/video_wallpaper.h"

namespace {

struct ContainerClip {
    const char* name;
    const wchar_t* clip;
};

void PrintTo(const ContainerClip& clip, std::ostream* out)
{
    *out << clip.name;
}

// The pixel of a premultiplied, opaque picture as a colour.
COLORREF colourAt(const PixelImage& image, int x, int y)
{
    const std::uint32_t pixel =
        image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
    return RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
}

bool looksLike(COLORREF pixel, COLORREF colour)
{
    return closeTo(Bgra{GetBValue(pixel), GetGValue(pixel), GetRValue(pixel), 255}, colour);
}

class VideoContainer : public testing::TestWithParam<ContainerClip> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(ole.result()));
        ASSERT_EQ(mediaFoundation.result(), S_OK);
    }

    // The first frame of a playing clip, as the program saves it; empty when none came.
    PixelImage firstFrame(RestingVideo& video, const wchar_t* clip)
    {
        const HRESULT opened = video.open(clipPath(clip), 0.0);
        EXPECT_EQ(opened, S_OK) << std::hex << opened;
        const HRESULT pumped = pumpUntilFrame(video);
        EXPECT_EQ(pumped, S_OK) << std::hex << pumped;
        if (pumped != S_OK)
            return {};
        const std::wstring path = folder / L"frame.png";
        if (FAILED(video.saveFramePng(createImagingFactory().Get(), path)))
            return {};
        return loadPng(path);
    }

    OleScope ole;
    MediaFoundationScope mediaFoundation;
    TempFolder folder;
};

class PlayingContainer : public VideoContainer {};

TEST_P(PlayingContainer, ShowsTheClipsQuadrants)
{
    RestingVideo video;
    const PixelImage frame = firstFrame(video, GetParam().clip);
    ASSERT_EQ(frame.width, 160);
    ASSERT_EQ(frame.height, 120);
    EXPECT_TRUE(looksLike(colourAt(frame, 20, 15), RGB(255, 0, 0))) << std::hex << colourAt(frame, 20, 15);
    EXPECT_TRUE(looksLike(colourAt(frame, 140, 15), RGB(0, 255, 0))) << std::hex << colourAt(frame, 140, 15);
    EXPECT_TRUE(looksLike(colourAt(frame, 20, 105), RGB(0, 0, 255))) << std::hex << colourAt(frame, 20, 105);
    EXPECT_TRUE(looksLike(colourAt(frame, 140, 105), RGB(255, 255, 255))) << std::hex << colourAt(frame, 140, 105);
}

// What Wine 8's Media Engine plays (measured); Windows plays these as well.
INSTANTIATE_TEST_SUITE_P(
    Clips, PlayingContainer,
    testing::Values(ContainerClip{"MovH264", kMovClip}, ContainerClip{"M4vH264", kM4vClip},
                    ContainerClip{"MatroskaH264", kMatroskaClip}, ContainerClip{"MatroskaVp9", kMatroskaVp9Clip},
                    ContainerClip{"WebmVp9", kWebmVp9Clip}, ContainerClip{"ThreeGpH264", kThreeGpClip}),
    [](const testing::TestParamInfo<ContainerClip>& info) { return std::string(info.param.name); });

class UnplayableOnWine : public VideoContainer {};

// Wine 8's Media Engine opens neither AVI nor ASF; Windows plays both.
TEST_P(UnplayableOnWine, IsRefusedWithTheEnginesCodeAndNoFrame)
{
    if (!runningOnWine())
        GTEST_SKIP() << "Windows' Media Engine plays this container";
    RestingVideo video;
    const HRESULT opened = video.open(clipPath(GetParam().clip), 0.0);
    const HRESULT result = FAILED(opened) ? opened : pumpUntilFrame(video);
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    EXPECT_FALSE(video.hasVideoFrame());
}

INSTANTIATE_TEST_SUITE_P(Clips, UnplayableOnWine,
                         testing::Values(ContainerClip{"AviH264", kAviClip}, ContainerClip{"Wmv", kWmvClip}),
                         [](const testing::TestParamInfo<ContainerClip>& info) {
                             return std::string(info.param.name);
                         });

// A 10-bit clip is either drawn with its own colours (the engine's transfer converts it) or refused;
// never shown with others.
TEST_F(VideoContainer, ATenBitClipShowsItsColoursOrIsRefused)
{
    RestingVideo video;
    const HRESULT opened = video.open(clipPath(kTenBitClip), 0.0);
    const HRESULT result = FAILED(opened) ? opened : pumpUntilFrame(video);
    // Wine 8's engine refuses it (E_POINTER); Windows converts it in the transfer.
    RecordProperty("result", static_cast<int>(result));
    if (FAILED(result)) {
        EXPECT_FALSE(video.hasVideoFrame());
        return;
    }
    ASSERT_EQ(result, S_OK);
    const std::wstring path = folder / L"frame.png";
    ASSERT_EQ(video.saveFramePng(createImagingFactory().Get(), path), S_OK);
    const PixelImage frame = loadPng(path);
    ASSERT_EQ(frame.width, 160);
    EXPECT_TRUE(looksLike(colourAt(frame, 20, 15), RGB(255, 0, 0))) << std::hex << colourAt(frame, 20, 15);
    EXPECT_TRUE(looksLike(colourAt(frame, 140, 105), RGB(255, 255, 255))) << std::hex << colourAt(frame, 140, 105);
}

// The engine may rule a container out before it reads the file; an engine that cannot tell (Wine
// 8's) or says maybe is left to try it.
TEST(PlayableContainer, TheEnginesNoRefusesAtOnceAndAnythingElseLetsTheFileBeTried)
{
    struct Case {
        const char* name;
        const wchar_t* path;
        HRESULT canPlayResult;
        MF_MEDIA_ENGINE_CANPLAY answer;
        const wchar_t* asked; // the type the engine was asked about; null: not asked
        HRESULT expected;
    };
    const Case cases[] = {
        {"cannot tell", L"C:\\v\\clip.avi", E_NOTIMPL, MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED,
         L"CanPlayType(video/x-msvideo)", S_OK},
        {"no", L"C:\\v\\clip.avi", S_OK, MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED, L"CanPlayType(video/x-msvideo)",
         MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        {"no to a camera's", L"C:\\v\\CLIP.MOV", S_OK, MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED,
         L"CanPlayType(video/quicktime)", MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        {"maybe", L"C:\\v\\clip.mkv", S_OK, MF_MEDIA_ENGINE_CANPLAY_MAYBE, L"CanPlayType(video/x-matroska)", S_OK},
        {"probably", L"C:\\v\\clip.webm", S_OK, MF_MEDIA_ENGINE_CANPLAY_PROBABLY, L"CanPlayType(video/webm)", S_OK},
        {"no container of ours", L"C:\\v\\clip.mpg", S_OK, MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED, nullptr, S_OK},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Microsoft::WRL::ComPtr<FakeMediaEngine> engine = FakeMediaEngine::create();
        engine->canPlayResult = row.canPlayResult;
        engine->canPlayAnswer = row.answer;
        EXPECT_EQ(refuseUnplayableContainer(*engine.Get(), row.path), row.expected);
        EXPECT_EQ(engine->calls, row.asked ? std::vector<std::wstring>{row.asked} : std::vector<std::wstring>{});
    }
}

// An engine that says at once it cannot play a container: the open is refused before the file is
// read, the earlier wallpaper stays and the user is told, with the code.
TEST(VideoContainersInTheLifecycle, AnEarlyNoFromTheEngineLeavesTheDesktopAndSaysWhy)
{
    const Microsoft::WRL::ComPtr<FakeMediaEngine> engine = FakeMediaEngine::create();
    engine->canPlayResult = S_OK;
    engine->canPlayAnswer = MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED;
    VideoWorld world{[&engine](VideoWallpaper& video, const std::wstring& path, double position) {
        if (const HRESULT hr = video.openEngine(engine, engine->sink, position); FAILED(hr))
            return hr;
        return refuseUnplayableContainer(*engine.Get(), path);
    }};
    PictureFolder pictures;
    const std::wstring oldPicture = pictures.png(L"old.png");
    world.fake->addDisplay(kDisplay1, RECT{0, 0, 640, 480}, L"");
    world.engine.applyFileList({oldPicture});
    world.notifications.clear();

    world.engine.applyFileList({L"C:\\Videos\\camera.mov"});

    EXPECT_FALSE(world.video.opening());
    EXPECT_EQ(world.engine.currentState().files, std::vector<std::wstring>{oldPicture});
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    EXPECT_EQ(world.notifications, std::vector<std::wstring>{notificationLine(L"Couldn't open the video as wallpaper.",
                                                                              MF_E_UNSUPPORTED_BYTESTREAM_TYPE)});
    EXPECT_EQ(engine->calls, std::vector<std::wstring>{L"CanPlayType(video/quicktime)"});
}

// In the program's lifecycle: the earlier wallpaper stays and the user is told why.
TEST(VideoContainersInTheLifecycle, AContainerTheEngineCannotPlayLeavesTheDesktopAndSaysWhy)
{
    if (!runningOnWine())
        GTEST_SKIP() << "Windows' Media Engine plays AVI and WMV";
    for (const wchar_t* clip : {kAviClip, kWmvClip}) {
        SCOPED_TRACE(utf8(clip));
        PictureFolder pictures;
        const std::wstring oldPicture = pictures.png(L"old.png");
        VideoWorld world;
        TestHostWindow host(640, 480);
        world.findHost = host.lookup();
        world.fake->addDisplay(kDisplay1, RECT{0, 0, 640, 480}, L"");
        world.engine.applyFileList({oldPicture});
        ASSERT_EQ(world.engine.currentState().mode, ModeStill);
        world.notifications.clear();

        world.engine.applyFileList({clipPath(clip)});
        world.tickWhileOpening();

        EXPECT_FALSE(world.video.opening());
        EXPECT_FALSE(world.video.showing());
        EXPECT_EQ(world.engine.currentState().files, std::vector<std::wstring>{oldPicture});
        EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
        // Wine 8's engine fails both with E_POINTER once it has tried the file.
        EXPECT_EQ(world.notifications,
                  std::vector<std::wstring>{notificationLine(pick(kVideoPlayFailed, kEnglish), E_POINTER)});
    }
}

} // namespace
