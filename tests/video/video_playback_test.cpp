// A video wallpaper on its own: the Media Engine's frames in the texture, what each window's
// back buffer shows for every fit mode, the windows behind the icons, and the frame as PNG.
#include <gtest/gtest.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/video_clips.h"
#include "tests/support/wallpaper_world.h"
#include "video/video_wallpaper.h"

using Microsoft::WRL::ComPtr;

namespace {

// Reference colours: the pattern clip's four quadrants, compared within a tolerance through
// closeTo.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Background colour passed to render, so any pixel the frame does not cover reads as purple.
constexpr COLORREF kPurple = RGB(128, 0, 128);
// HRESULT expected when a call is made before what it needs is there (nothing open, no frame yet,
// or a dead window).
constexpr HRESULT kNotReady = HRESULT_FROM_WIN32(ERROR_NOT_READY);
// HRESULT createWindows returns when it gets no display rectangle or no host window.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// Fixture for tests that decode real clips: COM and Media Foundation stay started for each test's
// whole run.
class VideoTest : public testing::Test {
protected:
    // Any COM success code is accepted, while Media Foundation must report exactly S_OK; a failed
    // ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(ole.result()));
        ASSERT_EQ(mediaFoundation.result(), S_OK);
    }

    // The pattern clip open with its first frame in the texture.
    void openPattern(VideoWallpaper& video, double position = 0.0)
    {
        // The second argument is the start position in seconds; openPattern passes 0.0 unless a
        // test asks for another.
        ASSERT_EQ(video.open(clipPath(kPatternClip), position), S_OK);
        ASSERT_EQ(pumpUntilFrame(video), S_OK);
    }

    OleScope ole;
    MediaFoundationScope mediaFoundation;
};

// Decoded PNG held as rows of 32-bit BGRA pixels, row by row from the top.
struct PngImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<Bgra> pixels;
    // Row-major lookup: the pixel (x, y) sits at index y * width + x, so (40, 30) in a 320-wide
    // image is index 9640.
    Bgra at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Any failed WIC step returns an empty image of width 0, which the callers' size assertions catch
// before any pixel is read.
PngImage readPng(const std::wstring& path)
{
    PngImage image;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&image.width, &image.height)))
        return {};
    // Each row is width * 4 bytes with no padding, which is the stride and buffer size passed to
    // CopyPixels.
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    if (FAILED(converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(image.pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(image.pixels.data()))))
        return {};
    return image;
}

// A fresh WIC factory for saveFramePng; the creation HRESULT is not checked here.
ComPtr<IWICImagingFactory> imagingFactory()
{
    ComPtr<IWICImagingFactory> factory;
    CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    return factory;
}

// ---------------------------------------------------------------------------------------------
// Playback

TEST_F(VideoTest, TheFirstFrameOfThePatternIsSavedAsAPngOfItsNativeSize)
{
    // Saves the first decoded frame and reads it back, so each quadrant centre is checked in the
    // file itself rather than in the texture.
    RestingVideo video;
    openPattern(video);
    TempFolder folder;
    const std::wstring path = folder / L"frame.png";
    ASSERT_EQ(video.saveFramePng(imagingFactory().Get(), path), S_OK);

    const PngImage image = readPng(path);
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    // (40, 30) and its three mirrors lie well inside the 160x120 quadrants, away from the counter
    // in the middle and from blurred edges.
    EXPECT_TRUE(closeTo(image.at(40, 30), kRed)) << describe(image.at(40, 30));
    EXPECT_TRUE(closeTo(image.at(280, 30), kGreen)) << describe(image.at(280, 30));
    EXPECT_TRUE(closeTo(image.at(40, 210), kBlue)) << describe(image.at(40, 210));
    EXPECT_TRUE(closeTo(image.at(280, 210), kWhite)) << describe(image.at(280, 210));
    EXPECT_EQ(image.at(40, 30).a, 255); // the frame's fourth byte is no transparency
}

TEST_F(VideoTest, AFourKFrameIsSavedAtItsFullSize)
{
    RestingVideo video;
    // A 3840x2160 clip shows that the saved PNG keeps the decoded size rather than a scaled one.
    ASSERT_EQ(video.open(clipPath(kUhdClip), 0.0), S_OK);
    ASSERT_EQ(pumpUntilFrame(video), S_OK);
    TempFolder folder;
    const std::wstring path = folder / L"uhd.png";
    ASSERT_EQ(video.saveFramePng(imagingFactory().Get(), path), S_OK);
    const PngImage image = readPng(path);
    EXPECT_EQ(image.width, 3840u);
    EXPECT_EQ(image.height, 2160u);
}

TEST_F(VideoTest, ASoundOnlyFileIsRefusedOnceTheEngineIsReady)
{
    RestingVideo video;
    // open succeeds because the media type is only known later; the refusal arrives through
    // pumpUntilFrame once the engine has loaded the file.
    ASSERT_EQ(video.open(clipPath(kSoundOnlyClip), 0.0), S_OK);
    EXPECT_EQ(pumpUntilFrame(video), MF_E_INVALIDMEDIATYPE);
    EXPECT_FALSE(video.hasVideoFrame());
}

TEST_F(VideoTest, AFileTheEngineCannotReadGivesTheEnginesFailure)
{
    RestingVideo video;
    // The corrupt file is accepted at open, and the failure shows up only while pumping; it must
    // be a failure other than the sound-only refusal.
    const HRESULT opened = video.open(clipPath(kCorruptClip), 0.0);
    ASSERT_EQ(opened, S_OK);
    const HRESULT hr = pumpUntilFrame(video);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_NE(hr, MF_E_INVALIDMEDIATYPE);
    EXPECT_FALSE(video.hasVideoFrame());
}

TEST_F(VideoTest, AFileThatDoesNotExistNeverShowsAFrame)
{
    TempFolder folder;
    RestingVideo video;
    const HRESULT opened = video.open(folder / L"gone.mp4", 0.0);
    // A missing file may fail either at open or later while pumping; whichever step reports first
    // is the one checked.
    const HRESULT pumped = SUCCEEDED(opened) ? pumpUntilFrame(video) : opened;
    EXPECT_TRUE(FAILED(pumped)) << std::hex << pumped;
}

// The engine is given the path itself: the source resolver takes a local file's name as it is,
// no file: URL needed (and Wine 8 cannot open a file: URL at all). A name with a fragment mark,
// an escape-like "%41", a space and a Vietnamese letter still opens this very file.
TEST_F(VideoTest, AClipPlaysWhateverCharactersItsNameHas)
{
    TempFolder folder;
    const std::wstring path = folder / L"Phim #2 100%41 Ảnh.mp4";
    // TRUE makes the copy fail instead of overwriting if the name already exists in the fresh
    // folder.
    ASSERT_TRUE(CopyFileW(clipPath(kPatternClip).c_str(), path.c_str(), TRUE)) << GetLastError();
    RestingVideo video;
    ASSERT_EQ(video.open(path, 0.0), S_OK);
    ASSERT_EQ(pumpUntilFrame(video), S_OK);
    TempFolder frames;
    const std::wstring png = frames / L"frame.png";
    ASSERT_EQ(video.saveFramePng(imagingFactory().Get(), png), S_OK);
    const PngImage image = readPng(png);
    ASSERT_EQ(image.width, 320u);
    EXPECT_TRUE(closeTo(image.at(40, 30), kRed)) << describe(image.at(40, 30));
}

// saved is the position passed to open; lowest and highest bound the position read back after the
// first frame.
struct PositionCase {
    double saved;
    double lowest;
    double highest;
};

class VideoStartPosition : public VideoTest, public testing::WithParamInterface<PositionCase> {};

TEST_P(VideoStartPosition, StartsAtTheSavedPositionOrFromTheBeginning)
{
    RestingVideo video;
    openPattern(video, GetParam().saved);
    // Read after the first frame is in, so it reflects any seek the engine made.
    const double now = video.position();
    // A position inside the clip needs an engine that can seek; one that cannot still plays.
    if (GetParam().lowest > 0.0 && now < 1.0)
        GTEST_SKIP() << "this Media Engine cannot seek; the video played from the beginning";
    EXPECT_GE(now, GetParam().lowest);
    EXPECT_LE(now, GetParam().highest);
}

// The clip lasts 3 s; a position at or past its end starts from the beginning.
INSTANTIATE_TEST_SUITE_P(PatternClip, VideoStartPosition,
                         testing::Values(PositionCase{0.0, 0.0, 1.0}, PositionCase{2.0, 1.9, 2.9},
                                         PositionCase{3.0, 0.0, 1.0}, PositionCase{60.0, 0.0, 1.0}));

// A plain VideoWallpaper outside the fixture: with nothing opened each call answers at once,
// S_FALSE from pumpFrame and kNotReady from the others.
TEST(VideoWallpaperUnopened, HasNoTimeNothingToPauseAndNothingToSave)
{
    VideoWallpaper video;
    EXPECT_EQ(video.position(), 0.0);
    EXPECT_EQ(video.pumpFrame(), S_FALSE);
    EXPECT_EQ(video.setPaused(true), kNotReady);
    EXPECT_EQ(video.render(FitFill, 0), kNotReady);
    EXPECT_EQ(video.saveFramePng(nullptr, L"unused.png"), kNotReady);
    EXPECT_FALSE(video.windowsAlive());
}

// ---------------------------------------------------------------------------------------------
// Drawing: what each window's back buffer shows

struct Probe {
    // Index into the displays and their back buffers, a pixel in that window's own coordinates,
    // and the colour expected there.
    std::size_t window;
    UINT x, y;
    COLORREF colour;
};

struct FitCase {
    const char* name;
    FitMode fit;
    // One rectangle per video window, in host coordinates; each back buffer is as large as its
    // rectangle.
    std::vector<RECT> displays;
    std::vector<Probe> probes;
};

// kLeft and kRight sit side by side and form a 400x150 union.
const RECT kWide{0, 0, 200, 100};
const RECT kLeft{0, 0, 200, 150};
const RECT kRight{200, 0, 400, 150};

// The pattern is 320x240: red | green over blue | white, the counter in the middle.
const FitCase kFitCases[] = {
    // 320x240 in the middle of 400x300: a 40-pixel background frame left and right, 30 above and below.
    {"CenterLeavesBackgroundBars",
     FitCenter,
     {RECT{0, 0, 400, 300}},
     {{0, 10, 10, kPurple}, {0, 60, 50, kRed}, {0, 340, 250, kWhite}, {0, 390, 290, kPurple}, {0, 200, 15, kPurple}}},
    // 133x100 in the middle of 200x100: bars left and right.
    {"FitLeavesBarsBesideTheVideo",
     FitFit,
     {kWide},
     {{0, 10, 50, kPurple}, {0, 190, 50, kPurple}, {0, 60, 20, kRed}, {0, 140, 80, kWhite}}},
    // 200x150 over 200x100: 25 rows cut off above and below.
    {"FillCropsAboveAndBelow",
     FitFill,
     {kWide},
     {{0, 10, 10, kRed}, {0, 190, 10, kGreen}, {0, 10, 90, kBlue}, {0, 190, 90, kWhite}}},
    {"StretchCoversTheWindow",
     FitStretch,
     {kWide},
     {{0, 3, 3, kRed}, {0, 196, 3, kGreen}, {0, 3, 96, kBlue}, {0, 196, 96, kWhite}}},
    // Tiles start at the union's corner and continue across the second window.
    {"TileRepeatsAcrossBothWindows",
     FitTile,
     {kLeft, kRight},
     {{0, 10, 10, kRed}, {0, 190, 10, kGreen}, {0, 10, 130, kBlue}, {1, 20, 10, kGreen}, {1, 130, 10, kRed}}},
    // 400x300 over the 400x150 union: each window shows its half.
    {"SpanSharesOneVideoBetweenTheWindows",
     FitSpan,
     {kLeft, kRight},
     {{0, 10, 10, kRed}, {0, 190, 140, kBlue}, {1, 10, 10, kGreen}, {1, 190, 140, kWhite}}},
};

// Runs every kFitCases entry against the pattern clip, named by the entry's name field.
class VideoFit : public VideoTest, public testing::WithParamInterface<FitCase> {};

TEST_P(VideoFit, TheBackBufferShowsTheFramePlacedForTheFitMode)
{
    // Worked example for Fit: 320x240 scaled by 100/240 gives 133x100 with 33 columns of bars each
    // side, so x = 10 and x = 190 are purple while (60, 20) maps into the red quadrant.
    const FitCase& c = GetParam();
    RestingVideo video;
    openPattern(video);
    TestHostWindow host(400, 300);
    // Windows are created inside a 400x300 host, large enough to hold every case's rectangles.
    ASSERT_EQ(video.createWindows(c.displays, host.lookup()), S_OK);
    // One render draws every window with the chosen fit mode and purple as the background.
    ASSERT_EQ(video.render(c.fit, kPurple), S_OK);

    std::vector<BackBuffer> buffers;
    for (std::size_t i = 0; i < c.displays.size(); ++i) {
        buffers.push_back(readBackBuffer(video, i));
        // The buffer must match its rectangle, or probe coordinates would land elsewhere than the
        // fit mode intends.
        ASSERT_EQ(buffers.back().width, static_cast<UINT>(c.displays[i].right - c.displays[i].left));
        ASSERT_EQ(buffers.back().height, static_cast<UINT>(c.displays[i].bottom - c.displays[i].top));
    }
    for (const Probe& probe : c.probes) {
        const Bgra pixel = buffers[probe.window].at(probe.x, probe.y);
        EXPECT_TRUE(closeTo(pixel, probe.colour))
            << "window " << probe.window << " at (" << probe.x << ", " << probe.y << "): " << describe(pixel);
        // Alpha is checked separately from the colour, since samePixels and closeTo-style checks
        // look at colour.
        EXPECT_EQ(pixel.a, 255);
    }
}

// The name field becomes the test name, so a failing case reads as, for example,
// FillCropsAboveAndBelow.
INSTANTIATE_TEST_SUITE_P(PatternClip, VideoFit, testing::ValuesIn(kFitCases),
                         [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The counter box in the middle of the pattern, as a list of pixels of a 320x240 window.
std::vector<Bgra> counterBox(const BackBuffer& buffer)
{
    std::vector<Bgra> box;
    // Rows 108 to 131 and columns 140 to 179 form a 40x24 box of 960 pixels around the centre
    // (160, 120).
    for (UINT y = 108; y < 132; ++y)
        for (UINT x = 140; x < 180; ++x)
            box.push_back(buffer.at(x, y));
    return box;
}

// Colour only; alpha is ignored. The shared prefix is compared first, and lists of different
// lengths are never equal.
bool samePixels(const std::vector<Bgra>& a, const std::vector<Bgra>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
            return false;
    }
    return a.size() == b.size();
}

// Proves frames keep flowing into the window: the counter box has to change while the quadrant
// corners stay put.
TEST_F(VideoTest, EachNewFrameReplacesTheLastInTheWindow)
{
    RestingVideo video;
    openPattern(video);
    TestHostWindow host(320, 240);
    ASSERT_EQ(video.createWindows({RECT{0, 0, 320, 240}}, host.lookup()), S_OK);
    ASSERT_EQ(video.render(FitStretch, kPurple), S_OK);
    const std::vector<Bgra> first = counterBox(readBackBuffer(video, 0));
    // The next frames, as many as the decoder delivers before the clip ends (a busy machine
    // drops some): one of them carries another frame number.
    BackBuffer later;
    bool moved = false;
    // Stops as soon as a change is seen, or when pumpUntilFrame stops returning S_OK, such as at
    // the clip's end.
    while (!moved && pumpUntilFrame(video) == S_OK) {
        ASSERT_EQ(video.render(FitStretch, kPurple), S_OK);
        later = readBackBuffer(video, 0);
        moved = !samePixels(first, counterBox(later));
    }
    ASSERT_TRUE(moved) << "no later frame replaced the first";
    // The later frame must still be the pattern, placed as before, and not some other image.
    EXPECT_TRUE(closeTo(later.at(40, 30), kRed)) << describe(later.at(40, 30));
    EXPECT_TRUE(closeTo(later.at(280, 210), kWhite)) << describe(later.at(280, 210));
}

TEST_F(VideoTest, APausedVideoHasNoNewFrameToTransferOrDraw)
{
    RestingVideo video;
    openPattern(video);
    // Pausing right after the first frame; the wait below then counts any frame that still
    // arrives.
    ASSERT_EQ(video.setPaused(true), S_OK);
    // A frame decoded before the pause may still arrive; after it, nothing does.
    (void)pumpUntilFrame(video, 300);
    int newFrames = 0;
    // About 300 ms of polling at 15 ms steps, some twenty calls, in which pumpFrame's S_OK would
    // mark a new frame.
    const ULONGLONG end = GetTickCount64() + 300;
    while (GetTickCount64() < end) {
        newFrames += video.pumpFrame() == S_OK ? 1 : 0;
        Sleep(15);
    }
    EXPECT_EQ(newFrames, 0);
    // Playing on is left to the lifecycle's tests, on stand-in engines: Wine 8's presentation
    // clock frees a pending timer too early when a paused session starts again, which can crash.
}

TEST_F(VideoTest, NothingIsDrawnBeforeTheFirstFrame)
{
    RestingVideo video;
    // Opened but never pumped, so no frame has reached the texture yet.
    ASSERT_EQ(video.open(clipPath(kPatternClip), 0.0), S_OK);
    TestHostWindow host(200, 100);
    ASSERT_EQ(video.createWindows({kWide}, host.lookup()), S_OK);
    // Windows exist, but render refuses until a frame is there.
    EXPECT_EQ(video.render(FitFill, kPurple), kNotReady);
    settle(video);
}

TEST_F(VideoTest, NothingIsDrawnOnceAWindowIsGone)
{
    RestingVideo video;
    openPattern(video);
    TestHostWindow host(400, 150);
    ASSERT_EQ(video.createWindows({kLeft, kRight}, host.lookup()), S_OK);
    ASSERT_TRUE(video.windowsAlive());
    // Destroying either window of the pair is enough for windowsAlive to report false and for
    // render to refuse.
    DestroyWindow(video.videoWindows()[1].window.get());
    EXPECT_FALSE(video.windowsAlive());
    EXPECT_EQ(video.render(FitFill, kPurple), kNotReady);
}

TEST_F(VideoTest, TheWindowsDieWithTheirHost)
{
    RestingVideo video;
    openPattern(video);
    // Held in a unique_ptr so the host can be destroyed mid-test, taking its child windows with
    // it.
    auto host = std::make_unique<TestHostWindow>(400, 150);
    ASSERT_EQ(video.createWindows({kLeft, kRight}, host->lookup()), S_OK);
    host.reset();
    EXPECT_FALSE(video.windowsAlive());
    // Built again in a new host, they draw again.
    TestHostWindow newHost(400, 150);
    // createWindows works again after the old set died with its host.
    ASSERT_EQ(video.createWindows({kLeft, kRight}, newHost.lookup()), S_OK);
    EXPECT_TRUE(video.windowsAlive());
    EXPECT_EQ(video.render(FitFill, kPurple), S_OK);
}

// ---------------------------------------------------------------------------------------------
// The windows behind the icons

TEST_F(VideoTest, WindowsAreHiddenMouseTransparentChildrenUntilShown)
{
    // Nothing is opened here; createGraphics alone prepares what createWindows needs.
    VideoWallpaper video;
    TestHostWindow host(400, 150);
    ASSERT_EQ(video.createGraphics(), S_OK);
    ASSERT_EQ(video.createWindows({kLeft, kRight}, host.lookup()), S_OK);
    ASSERT_EQ(video.videoWindows().size(), 2u);
    for (const VideoWindow& record : video.videoWindows()) {
        wchar_t className[64] = {};
        GetClassNameW(record.window.get(), className, 64);
        EXPECT_STREQ(className, L"Peltorine.Video");
        EXPECT_EQ(GetParent(record.window.get()), host.window());
        // Created without WS_VISIBLE, so nothing shows until showWindows is called.
        EXPECT_EQ(GetWindowLongPtrW(record.window.get(), GWL_STYLE) & WS_VISIBLE, 0);
        const LONG_PTR exStyle = GetWindowLongPtrW(record.window.get(), GWL_EXSTYLE);
        // Mouse-transparent and never activated; WS_EX_LAYERED must be absent under a normal host.
        EXPECT_EQ(exStyle & (WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED),
                  WS_EX_NOACTIVATE | WS_EX_TRANSPARENT);
        // HTTRANSPARENT passes clicks through to whatever lies beneath the video windows.
        EXPECT_EQ(SendMessageW(record.window.get(), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    }
    RECT second{};
    GetWindowRect(video.videoWindows()[1].window.get(), &second);
    // Treating the RECT as two POINTs converts both corners from screen to host client
    // coordinates, where the second window must span x 200 to 400.
    MapWindowPoints(HWND_DESKTOP, host.window(), reinterpret_cast<POINT*>(&second), 2);
    EXPECT_EQ(second.left, 200);
    EXPECT_EQ(second.right, 400);
    video.showWindows();
    for (const VideoWindow& record : video.videoWindows())
        EXPECT_NE(GetWindowLongPtrW(record.window.get(), GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(VideoTest, UnderAHostWithoutRedirectionBitmapTheWindowsAreOpaqueLayeredWindows)
{
    VideoWallpaper video;
    // The third argument makes a host without a redirection bitmap; the windows must then be
    // layered.
    TestHostWindow host(200, 100, true);
    ASSERT_EQ(video.createGraphics(), S_OK);
    ASSERT_EQ(video.createWindows({kWide}, host.lookup()), S_OK);
    const HWND window = video.videoWindows().front().window.get();
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    // Full alpha with LWA_ALPHA makes the layered window fully opaque.
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
}

TEST_F(VideoTest, NoDisplayOrNoHostMeansNotFoundAndNoWindows)
{
    VideoWallpaper video;
    ASSERT_EQ(video.createGraphics(), S_OK);
    TestHostWindow host(200, 100);
    // An empty display list and a lookup that yields an empty VideoHost each give kNotFound and
    // leave no windows.
    EXPECT_EQ(video.createWindows({}, host.lookup()), kNotFound);
    EXPECT_EQ(video.createWindows({kWide}, [] { return VideoHost{}; }), kNotFound);
    EXPECT_TRUE(video.videoWindows().empty());
}

TEST_F(VideoTest, BuildingTheWindowsAgainReplacesTheOldSet)
{
    VideoWallpaper video;
    ASSERT_EQ(video.createGraphics(), S_OK);
    TestHostWindow host(400, 150);
    ASSERT_EQ(video.createWindows({kLeft, kRight}, host.lookup()), S_OK);
    // The old handle is kept only to prove, after rebuilding, that it no longer names a window.
    const HWND old = video.videoWindows().front().window.get();
    ASSERT_EQ(video.createWindows({kLeft}, host.lookup()), S_OK);
    EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(video.videoWindows().size(), 1u);
}

// Number of presents on that window's swap chain; the HRESULT is ignored, so a failed query reads
// as 0.
UINT presentsOf(const VideoWallpaper& video, std::size_t window)
{
    UINT count = 0;
    video.videoWindows()[window].swapChain->GetLastPresentCount(&count);
    return count;
}

TEST_F(VideoTest, AHiddenWindowIsNeitherDrawnNorPresentedAndShowsTheFrameOnceVisibleAgain)
{
    RestingVideo video;
    openPattern(video);
    TestHostWindow host(400, 150);
    ASSERT_EQ(video.createWindows({kLeft, kRight}, host.lookup()), S_OK);
    ASSERT_EQ(video.render(FitStretch, kPurple), S_OK);
    // Baselines taken after one render, so later counts are compared as differences.
    const UINT left = presentsOf(video, 0);
    const UINT right = presentsOf(video, 1);

    video.setWindowHidden(0, true);
    EXPECT_TRUE(video.videoWindows()[0].hidden);
    ASSERT_EQ(video.render(FitStretch, kPurple), S_OK);
    ASSERT_EQ(video.render(FitStretch, kPurple), S_OK);
    // Two renders leave the hidden left window at its baseline and add exactly two presents to the
    // right one.
    EXPECT_EQ(presentsOf(video, 0), left) << "a hidden display is not presented";
    EXPECT_EQ(presentsOf(video, 1), right + 2);

    video.setWindowHidden(0, false);
    ASSERT_EQ(video.render(FitStretch, kPurple), S_OK);
    // One render after unhiding adds one present and draws the current frame, red at (20, 20).
    EXPECT_EQ(presentsOf(video, 0), left + 1);
    EXPECT_TRUE(closeTo(readBackBuffer(video, 0).at(20, 20), kRed)) << describe(readBackBuffer(video, 0).at(20, 20));
    // An index past the windows changes nothing.
    video.setWindowHidden(5, true);
    EXPECT_FALSE(video.videoWindows()[1].hidden);
}

} // namespace
