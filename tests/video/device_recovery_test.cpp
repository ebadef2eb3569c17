// A video that survives the graphics card and the decoder: a device lost at a present, a draw or
// a transfer is made again and the video plays on without a word, three losses within a minute
// give the still; a display driven by another adapter moves the video to a device there; a window
// that nobody can see (an occluded present) pauses like a covered one; the decoder's error reopens
// the file once. Wine never loses a device nor has a second adapter: the losses, the occlusion
// and the adapters come from FaultyGraphics, and the engines are stand-ins (a real one shut down
// while it hands frames over can deadlock under Wine 8).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/strings.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/faulty_graphics.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_clips.h"
#include "tests/support/wallpaper_world.h"
#include "tests/video/video_world.h"
#include "video/failure_window.h"
#include "video/graphics_services.h"
#include "video/video_wallpaper.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr RECT kScreen{0, 0, 320, 240};
constexpr RECT kSecondScreen{320, 0, 640, 240};
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kPurple = RGB(128, 0, 128);
constexpr LUID kAdapterA{1, 0};
constexpr LUID kAdapterB{2, 0};
constexpr HRESULT kDecodeFailure = static_cast<HRESULT>(0xC00D36C4);      // MF_E_UNSUPPORTED_BYTESTREAM_TYPE
constexpr HRESULT kOtherDecodeFailure = static_cast<HRESULT>(0xC00D5212); // MF_E_TOPO_CODEC_NOT_FOUND

bool sameLuid(const std::optional<LUID>& first, const LUID& second)
{
    return first && sameAdapter(*first, second);
}

// The lifecycle over FaultyGraphics, its videos on stand-in engines with red frames; the clip's
// name only tells the engines apart.
class SurvivingVideo : public testing::Test {
protected:
    void SetUp() override
    {
        world.fake->addDisplay(kDisplay1, kScreen, oldPicture);
        world.fake->setPosition(DWPOS_CENTER);
        world.fake->setBackgroundColor(kPurple);
        ASSERT_EQ(S_OK, world.settings.setFitMode(FitStretch));
        world.findHost = host.lookup();
        world.engine.applyFileList({oldPicture});
        ASSERT_EQ(world.engine.currentState().mode, ModeStill) << notifications();
        world.notifications.clear();
    }

    // The pattern clip shown and playing, a few frames in.
    void play()
    {
        world.engine.applyFileList({clipPath(kPatternClip)});
        for (int i = 0; i < 20 && world.video.opening(); ++i)
            world.tick();
        ASSERT_TRUE(world.video.showing()) << notifications();
        ticks(10);
        ASSERT_TRUE(world.video.playing());
    }
    // The video timer, n times, 15 ms of the clock apart.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            world.system.now += 15;
            world.tick();
        }
    }

    std::string notifications() const { return world.notificationText(); }
    const VideoWallpaper& active() const { return *world.video.activeVideo(); }
    FakeMediaEngine& engine() const { return *standIns.back().Get(); }
    UINT presentsOf(std::size_t window) const
    {
        UINT count = 0;
        active().videoWindows()[window].swapChain->GetLastPresentCount(&count);
        return count;
    }
    ID3D11Device* swapChainDevice(std::size_t window) const
    {
        ComPtr<ID3D11Device> device;
        active().videoWindows()[window].swapChain->GetDevice(IID_PPV_ARGS(&device));
        return device.Get();
    }

    PictureFolder pictures;
    std::wstring oldPicture = pictures.png(L"old.png", RGB(0, 0, 255));
    FaultyGraphics graphics;
    std::vector<ComPtr<FakeMediaEngine>> standIns;
    // Each engine's start position, in order.
    std::vector<double> openedAt;
    // The next engine made fails its transfers with this code.
    HRESULT nextEngineTransfer = S_OK;
    // The next open fails with this code, and makes no engine.
    HRESULT nextOpenFailure = S_OK;
    VideoWorld world{[this](VideoWallpaper& video, const std::wstring&, double position) {
                         if (const HRESULT failure = std::exchange(nextOpenFailure, S_OK); FAILED(failure))
                             return failure;
                         ComPtr<FakeMediaEngine> made = FakeMediaEngine::create();
                         made->deliverFrames = true;
                         made->frameColour = kRed;
                         made->transferResult = std::exchange(nextEngineTransfer, S_OK);
                         standIns.push_back(made);
                         openedAt.push_back(position);
                         return video.openEngine(made, made->sink, position);
                     },
                     &graphics};
    TestHostWindow host{320, 240};
};

// --- A lost device ---

enum class LossAt { Present, Draw, Transfer };

struct LossCase {
    const char* name;
    LossAt at;
};

class DeviceLoss : public SurvivingVideo, public testing::WithParamInterface<LossCase> {};

TEST_P(DeviceLoss, IsMadeAgainOnANewDeviceAndTheVideoPlaysOnWithoutAWord)
{
    play();
    // Held, so that no new device takes its address.
    const ComPtr<ID3D11Device> lost = active().graphicsDevice();
    const HWND window = active().videoWindows().front().window.get();
    const UINT presentsBefore = presentsOf(0);
    ASSERT_GT(world.video.position(), 0.0);
    switch (GetParam().at) {
    case LossAt::Present:
        graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_HUNG);
        break;
    case LossAt::Draw:
        graphics.loseAtDraw(DXGI_ERROR_DEVICE_RESET);
        break;
    case LossAt::Transfer:
        engine().transferResult = DXGI_ERROR_DEVICE_REMOVED;
        break;
    }
    world.system.now += 15;
    world.tick();

    // Everything made again on a new device; the same window, a new engine at the position.
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    ASSERT_TRUE(world.video.showing());
    EXPECT_FALSE(world.video.recoveringDevice());
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    ASSERT_NE(active().graphicsDevice(), nullptr);
    EXPECT_NE(active().graphicsDevice(), lost.Get());
    EXPECT_EQ(graphics.creations.size(), 2u);
    ASSERT_EQ(active().videoWindows().size(), 1u);
    EXPECT_EQ(active().videoWindows().front().window.get(), window) << "the window was replaced";
    EXPECT_EQ(swapChainDevice(0), active().graphicsDevice()) << "the swap chain stayed on the lost device";
    ASSERT_EQ(standIns.size(), 2u);
    // Where the lost engine had got to.
    EXPECT_GT(openedAt.back(), 0.0);
    EXPECT_DOUBLE_EQ(openedAt.back(), standIns.front()->GetCurrentTime()) << "not reopened at the position";
    // The frame on screen stays until the new one is drawn: nothing presented yet.
    EXPECT_EQ(presentsOf(0), 0u);
    EXPECT_GT(presentsBefore, 0u);

    ticks(5);
    EXPECT_TRUE(world.video.playing());
    EXPECT_GT(presentsOf(0), 0u) << "the new device drew nothing";
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
    EXPECT_FALSE(engine().transferred.empty());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

INSTANTIATE_TEST_SUITE_P(Where, DeviceLoss,
                         testing::Values(LossCase{"AtAPresent", LossAt::Present}, LossCase{"AtADraw", LossAt::Draw},
                                         LossCase{"AtATransfer", LossAt::Transfer}),
                         [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST_F(SurvivingVideo, ThreeLossesWithinAMinuteGiveTheStillWithTheDevicesReason)
{
    play();
    for (int loss = 1; loss <= 2; ++loss) {
        graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_HUNG);
        world.system.now += 20000;
        world.tick();
        ASSERT_TRUE(world.video.showing()) << "given up at loss " << loss << ": " << notifications();
        ticks(3);
        EXPECT_TRUE(world.video.playing());
    }
    EXPECT_TRUE(world.notifications.empty()) << notifications();

    graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_HUNG);
    world.system.now += 15;
    world.tick();
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoStopped, kEnglish), DXGI_ERROR_DEVICE_HUNG)});
    EXPECT_EQ(world.video.timerPeriod(), 0u);
}

TEST_F(SurvivingVideo, LossesMoreThanAMinuteApartAreEachMadeAgain)
{
    play();
    const auto lose = [&](std::uint64_t after) {
        graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED);
        world.system.now += after;
        world.tick();
        ticks(2);
    };
    lose(0);
    lose(31000);
    lose(31000); // the first is a minute and more ago
    EXPECT_TRUE(world.video.showing()) << notifications();
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    EXPECT_EQ(graphics.creations.size(), 4u);
    lose(10000); // three within 41 s
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoStopped, kEnglish), DXGI_ERROR_DEVICE_REMOVED)});
}

TEST_F(SurvivingVideo, ADeviceThatCannotBeMadeAtOnceIsTriedAgainLaterWhileTheFrameStays)
{
    play();
    const HWND window = active().videoWindows().front().window.get();
    graphics.failCreations = 1;
    graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED);
    world.tick();
    EXPECT_TRUE(world.video.recoveringDevice());
    EXPECT_TRUE(world.video.showing());
    EXPECT_EQ(world.video.timerPeriod(), kDeviceRetryMs);
    EXPECT_EQ(active().graphicsDevice(), nullptr);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0) << "the window with the frame went";
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    // Meanwhile nothing is drawn, and a change of fit waits for the new device.
    EXPECT_EQ(world.video.redrawVideo(world.video.videoOn(kDisplay1), FitCenter, std::nullopt), S_OK);
    world.system.now += kDeviceRetryMs - 1;
    world.tick();
    EXPECT_TRUE(world.video.recoveringDevice());

    world.system.now += 1;
    world.tick();
    EXPECT_FALSE(world.video.recoveringDevice());
    ASSERT_NE(active().graphicsDevice(), nullptr);
    ticks(3);
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(160, 120), kRed));
    EXPECT_EQ(active().videoWindows().front().window.get(), window);
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(SurvivingVideo, ADeviceThatCannotBeMadeAgainGivesTheStillAtTheThirdFailure)
{
    play();
    graphics.failCreations = 5;
    graphics.creationFailure = DXGI_ERROR_UNSUPPORTED;
    graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED); // the loss, and the first try fails
    world.tick();
    ASSERT_TRUE(world.video.recoveringDevice());
    world.system.now += kDeviceRetryMs;
    world.tick(); // the second try fails: the third failure within a minute
    EXPECT_FALSE(world.video.showing());
    EXPECT_FALSE(world.video.recoveringDevice());
    // The frame went with the device: the shell's own wallpaper, which lay under the video, shows.
    EXPECT_EQ(world.engine.currentState().mode, ModeNone);
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoStopped, kEnglish), DXGI_ERROR_UNSUPPORTED)});
    EXPECT_EQ(world.video.timerPeriod(), 0u);
}

TEST_F(SurvivingVideo, ADeviceLostInSleepIsMadeAgainWhenTheComputerWakes)
{
    play();
    world.video.setSystemPause(PauseSuspended, PauseSuspended);
    const ComPtr<ID3D11Device> lost = active().graphicsDevice();
    // The first present after the wake finds the device gone.
    graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED);
    world.video.setSystemPause(PauseSuspended, 0);
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    ASSERT_TRUE(world.video.showing());
    EXPECT_NE(active().graphicsDevice(), lost.Get());
    EXPECT_TRUE(world.video.playing());
    ticks(3);
    EXPECT_GT(presentsOf(0), 0u);
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
}

TEST_F(SurvivingVideo, ADeviceLostWhilePausedKeepsTheVideoPausedUntilItPlays)
{
    play();
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    graphics.loseAtPresent(DXGI_ERROR_DEVICE_RESET);
    // A window that shows again draws the frame at once: the present finds the device gone.
    world.system.windowsAbove = std::vector<RECT>{kScreen};
    world.video.updateCover();
    world.system.windowsAbove = std::vector<RECT>{};
    world.video.updateCover();
    ASSERT_TRUE(world.video.showing()) << notifications();
    EXPECT_EQ(graphics.creations.size(), 2u);
    EXPECT_TRUE(active().engineReleased()) << "a paused video opened an engine";
    EXPECT_EQ(standIns.size(), 1u);
    EXPECT_EQ(world.video.timerPeriod(), 0u);

    ASSERT_EQ(world.video.setUserPaused(false), S_OK);
    EXPECT_EQ(standIns.size(), 2u);
    ticks(3);
    EXPECT_TRUE(world.video.playing());
    EXPECT_GT(presentsOf(0), 0u);
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(SurvivingVideo, AFitChangeThatFindsTheDeviceLostIsDrawnByTheNewDevice)
{
    play();
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED);
    world.engine.setFit(FitCenter);
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    EXPECT_EQ(world.engine.currentState().fit, FitCenter);
    EXPECT_EQ(graphics.creations.size(), 2u);
    ASSERT_EQ(world.video.setUserPaused(false), S_OK);
    ticks(3);
    // The 64x48 frame in the middle of the display, the background around it.
    const BackBuffer drawn = readBackBuffer(active(), 0);
    EXPECT_TRUE(closeTo(drawn.at(160, 120), kRed)) << describe(drawn.at(160, 120));
    EXPECT_TRUE(closeTo(drawn.at(10, 10), kPurple)) << describe(drawn.at(10, 10));
}

TEST_F(SurvivingVideo, AVideoOpeningWhenTheDeviceIsLostOpensOnTheNewOne)
{
    nextEngineTransfer = DXGI_ERROR_DEVICE_REMOVED;
    world.engine.applyFileList({clipPath(kPatternClip)});
    for (int i = 0; i < 20 && world.video.opening(); ++i)
        world.tick();
    ASSERT_TRUE(world.video.showing()) << notifications();
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    EXPECT_EQ(standIns.size(), 2u);
    EXPECT_EQ(graphics.creations.size(), 2u);
    EXPECT_EQ(swapChainDevice(0), active().graphicsDevice());
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
}

TEST_F(SurvivingVideo, ANewVideoIsNotLentADeviceThatWasLost)
{
    play();
    graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED);
    world.tick();
    ID3D11Device* const current = active().graphicsDevice();
    world.engine.applyFileList({clipPath(kPatternClip)});
    ASSERT_TRUE(world.video.opening());
    EXPECT_EQ(world.video.firstOpening()->video->graphicsDevice(), current);
    EXPECT_EQ(graphics.creations.size(), 2u);
}

// --- Another adapter ---

TEST_F(SurvivingVideo, TheFirstDeviceIsMadeOnTheAdapterThatDrivesTheDisplay)
{
    graphics.displayAdapter = kAdapterB;
    play();
    ASSERT_EQ(graphics.creations.size(), 1u);
    EXPECT_TRUE(sameLuid(graphics.creations.front(), kAdapterB));
    EXPECT_TRUE(sameAdapter(active().videoDevice()->adapter(), kAdapterB));
}

TEST_F(SurvivingVideo, ASwapChainOnAnotherAdapterThanItsDisplaysIsRebuiltOnTheRightOneAfterADisplayChange)
{
    graphics.displayAdapter = kAdapterA;
    play();
    const ComPtr<ID3D11Device> before = active().graphicsDevice();
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    // The display moved to the other graphics card (a dock, a laptop's other GPU).
    graphics.displayAdapter = kAdapterB;
    world.video.relayout();
    ASSERT_TRUE(world.video.showing()) << notifications();
    ASSERT_NE(active().graphicsDevice(), before.Get());
    ASSERT_EQ(graphics.creations.size(), 2u);
    EXPECT_TRUE(sameLuid(graphics.creations.back(), kAdapterB));
    EXPECT_TRUE(sameAdapter(active().videoDevice()->adapter(), kAdapterB));
    EXPECT_EQ(swapChainDevice(0), active().graphicsDevice());
    // The frame came along: the paused video shows it on the new device at once.
    EXPECT_NE(GetWindowLongPtrW(active().videoWindows().front().window.get(), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed))
        << describe(readBackBuffer(active(), 0).at(40, 30));
    EXPECT_TRUE(world.notifications.empty()) << notifications();

    ASSERT_EQ(world.video.setUserPaused(false), S_OK);
    ticks(3);
    EXPECT_TRUE(world.video.playing());
    EXPECT_GT(presentsOf(0), 1u);
}

TEST_F(SurvivingVideo, ADisplayChangeOnTheSameAdapterKeepsTheDevice)
{
    play();
    ID3D11Device* const before = active().graphicsDevice();
    world.video.relayout();
    EXPECT_EQ(active().graphicsDevice(), before);
    EXPECT_EQ(graphics.creations.size(), 1u);
    EXPECT_EQ(standIns.size(), 1u);
}

TEST_F(SurvivingVideo, WhenTheAdaptersChangedTheDisplayChangeMakesANewDevice)
{
    play();
    const ComPtr<ID3D11Device> before = active().graphicsDevice();
    graphics.factoryIsCurrent = false; // an adapter added or removed: the old list is stale
    world.video.relayout();
    EXPECT_NE(active().graphicsDevice(), before.Get());
    EXPECT_EQ(graphics.creations.size(), 2u);
    ticks(3);
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

// The system's own answers under Wine: one adapter, whose device is where the display is, and a
// factory that stays current; a display change never moves the device there.
TEST(SystemGraphics, FindTheAdapterOfTheDisplayWhereTheDeviceIs)
{
    std::shared_ptr<VideoDevice> device;
    ASSERT_EQ(VideoDevice::create(device), S_OK);
    EXPECT_TRUE(device->factoryCurrent());
    const std::optional<LUID> adapter = GraphicsServices::standard().adapterOfDisplay(RECT{0, 0, 64, 64});
    RecordProperty("displayAdapterFound", adapter ? "yes" : "no");
    if (adapter) {
        EXPECT_TRUE(sameAdapter(*adapter, device->adapter()));
    }
    EXPECT_EQ(device->removedReason(), S_OK);
}

// --- A window that nobody can see ---

TEST_F(SurvivingVideo, AnOccludedWindowPausesTheVideoUntilATestPresentShowsIt)
{
    play();
    const HWND window = active().videoWindows().front().window.get();
    graphics.occluded.insert(window);
    ticks(1);
    EXPECT_EQ(world.video.hiddenDisplays(), std::vector<bool>{true});
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseCovered});
    EXPECT_FALSE(world.video.playing());
    EXPECT_TRUE(world.video.showing());
    EXPECT_TRUE(world.notifications.empty()) << "an occluded present is no failure: " << notifications();
    EXPECT_EQ(world.video.timerPeriod(), kOccludedTestMs);
    const std::size_t transferred = engine().transferred.size();

    const int tests = graphics.testPresents;
    world.system.now += kOccludedTestMs;
    world.tick();
    EXPECT_EQ(graphics.testPresents, tests + 1);
    EXPECT_FALSE(world.video.playing());
    EXPECT_EQ(engine().transferred.size(), transferred) << "a paused video transferred frames";

    graphics.occluded.clear();
    const UINT presents = presentsOf(0);
    world.system.now += kOccludedTestMs;
    world.tick();
    EXPECT_EQ(world.video.hiddenDisplays(), std::vector<bool>{false});
    EXPECT_TRUE(world.video.playing());
    EXPECT_EQ(presentsOf(0), presents + 1) << "the frame was not drawn again at once";
    ticks(3);
    EXPECT_GT(engine().transferred.size(), transferred);
}

TEST_F(SurvivingVideo, AnOccludedDisplayIsNotPresentedWhileTheOtherPlays)
{
    world.fake->addDisplay(kDisplay2, kSecondScreen, oldPicture);
    play();
    ASSERT_EQ(active().videoWindows().size(), 2u);
    graphics.occluded.insert(active().videoWindows().front().window.get());
    ticks(1);
    EXPECT_EQ(world.video.hiddenDisplays(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(world.video.playing());
    const UINT occludedPresents = presentsOf(0);
    const UINT shownPresents = presentsOf(1);
    ticks(5);
    EXPECT_EQ(presentsOf(0), occludedPresents);
    EXPECT_GT(presentsOf(1), shownPresents);

    graphics.occluded.clear();
    ticks(1);
    EXPECT_EQ(world.video.hiddenDisplays(), (std::vector<bool>{false, false}));
    EXPECT_GT(presentsOf(0), occludedPresents);
}

// --- The decoder's error ---

TEST_F(SurvivingVideo, AnEngineErrorMidPlayReopensTheFileOnceAtItsPosition)
{
    play();
    const double position = world.video.position();
    const HWND window = active().videoWindows().front().window.get();
    engine().error = kDecodeFailure;
    world.system.now += 15;
    world.tick();
    ASSERT_TRUE(world.video.showing()) << notifications();
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    ASSERT_EQ(standIns.size(), 2u);
    EXPECT_NEAR(openedAt.back(), position, 0.001);
    // The frame stays meanwhile, and the windows too.
    EXPECT_TRUE(active().hasVideoFrame());
    EXPECT_EQ(active().videoWindows().front().window.get(), window);
    EXPECT_EQ(graphics.creations.size(), 1u) << "an engine's error is not the device's";
    ticks(3);
    EXPECT_TRUE(world.video.playing());
    EXPECT_FALSE(engine().transferred.empty());

    // A second error within a minute: the still, with the engine's code.
    world.system.now += 30000;
    engine().error = kOtherDecodeFailure;
    world.tick();
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoStopped, kEnglish), kOtherDecodeFailure)});
    EXPECT_EQ(standIns.size(), 2u);
}

TEST_F(SurvivingVideo, AnEngineErrorEventReopensTooAndErrorsAMinuteApartEachReopen)
{
    play();
    engine().sink->EventNotify(MF_MEDIA_ENGINE_EVENT_ERROR, MF_MEDIA_ENGINE_ERR_DECODE,
                               static_cast<DWORD>(kDecodeFailure));
    ticks(1);
    ASSERT_EQ(standIns.size(), 2u);
    ticks(3);
    EXPECT_TRUE(world.video.playing());

    world.system.now += kEngineErrorSpanMs;
    engine().sink->EventNotify(MF_MEDIA_ENGINE_EVENT_ERROR, MF_MEDIA_ENGINE_ERR_DECODE,
                               static_cast<DWORD>(kDecodeFailure));
    ticks(1);
    EXPECT_TRUE(world.video.showing());
    EXPECT_EQ(standIns.size(), 3u);
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(SurvivingVideo, AReopenThatFailsLeavesTheFrameAsTheStillWithTheReopensCode)
{
    play();
    engine().error = kDecodeFailure;
    nextOpenFailure = E_ACCESSDENIED; // the file cannot be read any more
    world.tick();
    EXPECT_FALSE(world.video.showing());
    ASSERT_EQ(world.engine.currentState().mode, ModeStill);
    const std::wstring still = world.fake->wallpaperOf(kDisplay1);
    EXPECT_NE(still, oldPicture) << "the last frame is the still";
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoStopped, kEnglish), E_ACCESSDENIED)});
}

// --- The rule ---

struct FailureCase {
    const char* name;
    std::vector<std::uint64_t> times;
    std::vector<bool> givesUp;
};

TEST(FailureWindowRule, GivesUpAtTheLimitWithinTheSpan)
{
    const FailureCase cases[] = {
        {"ThreeAtOnce", {0, 0, 0}, {false, false, true}},
        {"ThreeWithinAMinute", {0, 30000, 59999}, {false, false, true}},
        {"TheFirstForgottenAtAMinute", {0, 30000, 60000}, {false, false, false}},
        {"SlidingOn", {0, 30000, 60000, 70000}, {false, false, false, true}},
        {"FarApart", {0, 60000, 120000, 180000}, {false, false, false, false}},
    };
    for (const FailureCase& test : cases) {
        FailureWindow window(3, 60000);
        for (std::size_t i = 0; i < test.times.size(); ++i)
            EXPECT_EQ(window.record(1'000'000 + test.times[i]), test.givesUp[i]) << test.name << " at " << i;
    }
    FailureWindow twice(2, 60000);
    EXPECT_FALSE(twice.record(5));
    twice.clear();
    EXPECT_FALSE(twice.record(6));
    EXPECT_TRUE(twice.record(7));
    EXPECT_EQ(twice.count(60006), 1u);
}

} // namespace
