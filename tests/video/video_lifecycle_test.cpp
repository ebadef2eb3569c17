// Video wallpapers in the program: opening in the background while the earlier wallpaper
// stays, the commit with its undo record, the failures and the 12-second deadline, pausing
// while windows hide it or the session and power say so, the rebuild of lost windows, "Use
// current video frame" and undo, and the end of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_media_engine.h"
#include "tests/support/shell_windows.h"
#include "tests/support/temp_folder.h"
#include "tests/support/video_clips.h"
#include "common/strings.h"
#include "tests/support/wallpaper_world.h"
#include "tests/video/video_world.h"
#include "video/video_wallpaper.h"

namespace {

// The one display of the fixture. Its size matches the 320x240 host window and the size of the
// saved frame that the current-frame test expects.
constexpr RECT kScreen{0, 0, 320, 240};
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Set as the shell's background in SetUp. The first test expects the video's background to follow
// it.
constexpr COLORREF kPurple = RGB(128, 0, 128);
// The code that the notification carries when an open reaches its 12-second deadline.
constexpr HRESULT kTimeout = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

// Lies right of kScreen and shares the edge at x = 320. Tests with two displays register it as
// kDisplay2.
constexpr RECT kSecondScreen{320, 0, 640, 240};

// A top-level window of the test made the foreground window.
class ForegroundWindow {
public:
    // The window is a visible popup over the given area. SetForegroundWindow puts it in front so
    // that it lies above the video windows.
    explicit ForegroundWindow(RECT area)
        : window_(CreateWindowExW(0, L"STATIC", L"cover", WS_POPUP | WS_VISIBLE, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr))
    {
        SetForegroundWindow(window_);
    }
    ~ForegroundWindow() { close(); }
    // Sets the handle to null after destroying the window, so the destructor does nothing for a
    // window already closed.
    void close()
    {
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }
    HWND window() const { return window_; }

private:
    HWND window_;
};

// One display with a still picture applied: stretch is the program's fit while the shell's own
// position is center, so a fit change can be told apart from a shell change. Notifications are
// cleared so that each test sees only its own.
class VideoLifecycleTest : public testing::Test {
protected:
    void SetUp() override
    {
        world.fake->addDisplay(kDisplay1, kScreen, oldPicture);
        world.fake->setPosition(DWPOS_CENTER);
        world.fake->setBackgroundColor(kPurple);
        ASSERT_EQ(S_OK, world.settings.setFitMode(FitStretch));
        // Video windows are created as children of the test's host window, which lets tests
        // compare GetParent against host->window().
        world.findHost = host->lookup();
        world.engine.applyFileList({oldPicture});
        // The still has to be in place first: every video test expects it to stay until the video
        // is shown.
        ASSERT_EQ(world.engine.currentState().mode, ModeStill);
        world.notifications.clear();
    }

    void TearDown() override
    {
        // Lets a video still opening come to rest before the fixture is torn down, so its engine
        // is not shut down mid-load.
        if (world.video.firstOpening())
            settle(*world.video.firstOpening()->video);
    }

    // Ticks until no video is pending any more, as the program's video timer would; the
    // decoder runs on its own threads, so wall time passes between ticks, the clock seam does not.
    void tickUntilSettled()
    {
        // tickWhileOpening has its own limit; the assertion turns a video that never settled into
        // a failure with a message.
        world.tickWhileOpening();
        ASSERT_FALSE(world.video.opening()) << "the video never settled";
    }

    void playPattern()
    {
        world.engine.applyFileList({clipPath(kPatternClip)});
        tickUntilSettled();
        ASSERT_TRUE(world.video.showing()) << "notifications: " << notifications();
    }

    // Ticks until the playing video has shown some more frames.
    void playFor(int ticks)
    {
        // The 15 ms sleep gives the decoder wall time between ticks; the clock seam does not move
        // here.
        for (int i = 0; i < ticks; ++i) {
            world.tick();
            Sleep(15);
        }
    }

    std::string notifications() const { return world.notificationText(); }

    const VideoWallpaper& active() const { return *world.video.activeVideo(); }
    // The timer of a playing video: every 15 ms until the clip's frame rate is known, then when the
    // next frame of the 30 fps clips is due.
    bool tickedAsPlaying() const
    {
        // The upper bound is max(kVideoTickMs, 34), because integer 1000/30 is 33 and one more is
        // added.
        const UINT period = world.video.timerPeriod();
        return period >= kShortestFrameWaitMs && period <= std::max(kVideoTickMs, 1000u / 30 + 1);
    }
    // A count that stays the same across ticks proves nothing was drawn to that window.
    UINT presentsOf(std::size_t window) const
    {
        UINT count = 0;
        active().videoWindows()[window].swapChain->GetLastPresentCount(&count);
        return count;
    }

    PictureFolder pictures;
    std::wstring oldPicture = pictures.png(L"old.png", RGB(0, 0, 255));
    // Opens are real unless a test stalls them (the engine then never delivers a frame) or plays
    // them on stand-in engines with red frames. Tests that play a paused video again use the
    // stand-ins: Wine 8's presentation clock releases a sample's pending timer once too often when
    // a paused session starts again, and the freed timer now and then crashes the process.
    bool stallOpens = false;
    // Tests set this before playPattern. It takes effect only for opens that start after it is
    // set.
    bool standInEngines = false;
    std::vector<Microsoft::WRL::ComPtr<FakeMediaEngine>> standIns;
    VideoOpener openStandIn = paintedEngineOpener(kRed, standIns);
    VideoWorld world{[this](VideoWallpaper& video, const std::wstring& path, double position) {
        if (stallOpens)
            return S_OK;
        return standInEngines ? openStandIn(video, path, position) : video.open(path, position);
    }};
    // 320x240 matches kScreen, so one video window fills the host.
    std::unique_ptr<TestHostWindow> host = std::make_unique<TestHostWindow>(320, 240);
};

TEST_F(VideoLifecycleTest, AVideoOpensBehindTheEarlierWallpaperAndIsShownWithItsFirstFrame)
{
    // Nothing changes at once: the mode stays still and the tooltip says the video is opening.
    world.engine.applyFileList({clipPath(kPatternClip)});
    // Opening: the earlier picture stays, the tick runs every 15 ms.
    ASSERT_TRUE(world.video.opening()) << notifications();
    EXPECT_EQ(world.tooltip, pick(kOpeningVideoTooltip, kEnglish));
    EXPECT_EQ(world.video.timerPeriod(), kVideoTickMs);
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);

    tickUntilSettled();
    ASSERT_TRUE(world.video.showing()) << notifications();
    // The mode switches to video only once the first frame has arrived.
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    EXPECT_EQ(world.engine.currentState().files, std::vector<std::wstring>{clipPath(kPatternClip)});
    EXPECT_EQ(world.tooltip, pick(kVideoTooltip, kEnglish));
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    // The shell's own wallpaper is untouched under the video, and undo would bring the picture back.
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    // The undo record's target is the still that was replaced, not the video.
    ASSERT_TRUE(world.engine.undoEntry());
    EXPECT_EQ(world.engine.undoEntry()->stateOfTarget().mode, ModeStill);

    // One shown window over the display, in the host, with the clip's frame in it.
    ASSERT_EQ(active().videoWindows().size(), 1u);
    const HWND window = active().videoWindows().front().window.get();
    EXPECT_EQ(GetParent(window), host->window());
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0);
    // The pattern clip is red at the top-left and white near the bottom-right, so both samples
    // prove the frame is drawn at full size.
    const BackBuffer frame = readBackBuffer(active(), 0);
    EXPECT_TRUE(closeTo(frame.at(40, 30), kRed)) << describe(frame.at(40, 30));
    EXPECT_TRUE(closeTo(frame.at(280, 210), kWhite)) << describe(frame.at(280, 210));
    EXPECT_EQ(world.video.background(), kPurple);
    EXPECT_TRUE(tickedAsPlaying()) << world.video.timerPeriod();
}

// A clip that cannot play, and the HRESULT that its notification must carry.
struct BrokenClip {
    const char* name;
    const wchar_t* clip;
    HRESULT code; // S_OK: whatever failure the engine reports
};

class VideoOpenFailure : public VideoLifecycleTest, public testing::WithParamInterface<BrokenClip> {};

TEST_P(VideoOpenFailure, LeavesTheEarlierWallpaperAndSaysWhy)
{
    world.engine.applyFileList({clipPath(GetParam().clip)});
    tickUntilSettled();
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);
    EXPECT_EQ(world.engine.currentState().files, std::vector<std::wstring>{oldPicture});
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    ASSERT_EQ(world.notifications.size(), 1u);
    const std::wstring& line = world.notifications.front();
    // rfind with position 0 tests only a prefix: the program's name, the failure text and the
    // opening bracket of the code.
    EXPECT_EQ(line.rfind(L"Peltorine: " + std::wstring(pick(kVideoPlayFailed, kEnglish)) + L" [", 0), 0u) << utf8(line);
    // A known code must give the exact line. Otherwise the line must not show code 0, so some real
    // failure was reported.
    if (GetParam().code != S_OK)
        EXPECT_EQ(line, notificationLine(pick(kVideoPlayFailed, kEnglish), GetParam().code));
    else
        EXPECT_EQ(line.find(L"[0]"), std::wstring::npos) << utf8(line);
    // No video remains: the timer stops and Media Foundation shuts down.
    EXPECT_EQ(0u, world.video.timerPeriod());
    // Once no video is left, Media Foundation is shut down as well.
    EXPECT_FALSE(world.video.mediaFoundationStarted());
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoOpenFailure,
                         testing::Values(BrokenClip{"SoundOnly", kSoundOnlyClip, MF_E_INVALIDMEDIATYPE},
                                         BrokenClip{"Corrupt", kCorruptClip, S_OK}),
                         [](const testing::TestParamInfo<BrokenClip>& info) { return std::string(info.param.name); });

TEST_F(VideoLifecycleTest, AnOpenWithoutAFrameWithinTwelveSecondsIsGivenUp)
{
    // A source that never delivers a frame nor an error; the clock seam moves to the deadline.
    stallOpens = true;
    world.engine.applyFileList({clipPath(kPatternClip)});
    ASSERT_TRUE(world.video.opening());
    // The first tick starts nothing new; the deadline counts from the apply, 12000 ms later.
    world.tick();
    // 11999 ms is one short of the deadline, so the open must still be pending.
    world.system.now += 11999;
    world.tick();
    ASSERT_TRUE(world.video.opening()) << "given up before the deadline";
    // At exactly 12000 ms the open is given up, so the deadline is inclusive.
    world.system.now += 1;
    world.tick();
    EXPECT_FALSE(world.video.opening());
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoPlayFailed, kEnglish), kTimeout)});
    EXPECT_EQ(world.engine.currentState().files, std::vector<std::wstring>{oldPicture});
    EXPECT_EQ(0u, world.video.timerPeriod());
}

TEST_F(VideoLifecycleTest, ASecondVideoReplacesOneStillOpeningWithoutAMessage)
{
    world.engine.applyFileList({clipPath(kPatternClip)});
    settle(*world.video.firstOpening()->video);
    world.system.now += 5000;
    world.engine.applyFileList({clipPath(kPatternClip)});
    ASSERT_TRUE(world.video.opening());
    // The deadline restarts from the second apply. The 7000 ms left on the first open are not
    // kept.
    EXPECT_EQ(world.video.firstOpening()->deadline, world.system.now + 12000);
    tickUntilSettled();
    EXPECT_TRUE(world.video.showing());
    // The replaced open is dropped silently; the success of the second open is the only outcome.
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

// The shell restarting while a video opens: no host for its windows when its first frame comes.
class OpeningWithoutHost : public VideoLifecycleTest {
protected:
    void openToFirstFrame()
    {
        // An empty VideoHost stands for a shell that has no host window.
        world.findHost = [] { return VideoHost{}; };
        world.engine.applyFileList({clipPath(kPatternClip)});
        const ULONGLONG end = GetTickCount64() + 20000;
        // Ticks until the first frame has come, with 20 s of wall time as a limit.
        while (world.video.opening() && !world.video.firstOpening()->video->hasVideoFrame() && GetTickCount64() < end) {
            world.tick();
            Sleep(5);
        }
        // It stays opening even with a frame, because there is no host to show it in.
        ASSERT_TRUE(world.video.opening()) << notifications();
        ASSERT_TRUE(world.video.firstOpening()->video->hasVideoFrame());
    }
};

TEST_F(OpeningWithoutHost, TheVideoWaitsForTheNewShellsHostAndIsShownInIt)
{
    openToFirstFrame();
    // One millisecond short of kShellWaitMs, the wait goes on and the still remains the wallpaper.
    world.system.now += kShellWaitMs - 1;
    world.tick();
    ASSERT_TRUE(world.video.opening()) << "given up before the shell had its time: " << notifications();
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);

    // The host is back, and one tick is enough to show the video in it.
    world.findHost = host->lookup();
    world.tick();
    EXPECT_FALSE(world.video.opening());
    ASSERT_TRUE(world.video.showing()) << notifications();
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    EXPECT_EQ(GetParent(active().videoWindows().front().window.get()), host->window());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(OpeningWithoutHost, WithoutAHostWithinThirtySecondsTheEarlierWallpaperStays)
{
    openToFirstFrame();
    // At exactly kShellWaitMs the open is given up and reported with ERROR_NOT_FOUND.
    world.system.now += kShellWaitMs;
    world.tick();
    EXPECT_FALSE(world.video.opening());
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    EXPECT_EQ(world.notifications, std::vector<std::wstring>{notificationLine(
                                       pick(kVideoPlayFailed, kEnglish), HRESULT_FROM_WIN32(ERROR_NOT_FOUND))});
}

// Real top-level windows in the desktop, looked at as the control window's coalescing timer
// would have the lifecycle look (the test stands in for the window events).
TEST_F(VideoLifecycleTest, ARealWindowCoveringTheDisplayPausesTheVideoAndMinimizingOrHidingItResumes)
{
    standInEngines = true;
    playPattern();
    // The rectangle goes 10 pixels past every edge of the 320x240 display.
    ForegroundWindow cover(RECT{-10, -10, 330, 250});
    // updateCover is what the control window's coalescing timer would run; nothing else looks at
    // the windows.
    world.video.updateCover();
    EXPECT_TRUE(world.video.covered());
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseCovered});
    EXPECT_FALSE(world.video.playing());
    // While paused, the timer is armed only to release the engine after kReleasePausedVideoMs.
    EXPECT_EQ(world.video.timerPeriod(), kReleasePausedVideoMs)
        << "nothing wakes a covered video but the window events, and once the release of its engine";
    // Paused: neither the time nor the window moves while ticks go by.
    const double pausedAt = world.video.position();
    const UINT presents = presentsOf(0);
    playFor(20);
    EXPECT_NEAR(world.video.position(), pausedAt, 0.05);
    EXPECT_EQ(presentsOf(0), presents);

    // A minimized window no longer hides the display, so the next look resumes the video.
    ShowWindow(cover.window(), SW_MINIMIZE);
    world.video.updateCover();
    EXPECT_FALSE(world.video.covered()) << "a minimized window covers nothing";
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(tickedAsPlaying()) << world.video.timerPeriod();
    playFor(20);
    EXPECT_GT(world.video.position(), pausedAt) << "it plays on from where it was";

    // Restoring the window covers the display again. Hiding it afterwards has to uncover it just
    // as minimizing did.
    ShowWindow(cover.window(), SW_RESTORE);
    world.video.updateCover();
    ASSERT_TRUE(world.video.covered());
    ShowWindow(cover.window(), SW_HIDE);
    world.video.updateCover();
    EXPECT_FALSE(world.video.covered()) << "a hidden window covers nothing";
    EXPECT_TRUE(world.video.playing());
}

TEST_F(VideoLifecycleTest, ASmallerRealWindowDoesNotPauseTheVideo)
{
    playPattern();
    // 200 of the 240 rows are covered. The 40 rows left show the video, so it keeps playing.
    ForegroundWindow cover(RECT{0, 0, 320, 200});
    world.video.updateCover();
    EXPECT_FALSE(world.video.covered());
    EXPECT_EQ(world.video.hiddenDisplays(), std::vector<bool>{false});
    EXPECT_TRUE(tickedAsPlaying()) << world.video.timerPeriod();
}

TEST_F(VideoLifecycleTest, TheWindowsAreNotLookedAtOnATimer)
{
    playPattern();
    // windowsAbove replaces the real window list for the lifecycle's queries.
    world.system.windowsAbove = std::vector<RECT>{kScreen};
    world.video.updateCover();
    ASSERT_TRUE(world.video.covered());
    const int queries = world.system.windowQueries;
    // 40 ticks at 250 ms each are ten seconds on the clock seam.
    for (int i = 0; i < 40; ++i) {
        world.system.now += 250;
        world.tick();
    }
    EXPECT_EQ(world.system.windowQueries, queries) << "ten seconds of ticks asked for the windows";
    EXPECT_TRUE(world.video.covered());
}

TEST_F(VideoLifecycleTest, AHiddenDisplayIsNotPresentedWhileTheOtherPlaysAndShowsTheFrameAgainAtOnce)
{
    world.fake->addDisplay(kDisplay2, kSecondScreen, oldPicture);
    playPattern();
    ASSERT_EQ(active().videoWindows().size(), 2u);
    // A maximized window on the first display only.
    world.system.windowsAbove = std::vector<RECT>{kScreen};
    world.video.updateCover();
    EXPECT_EQ(world.video.hiddenDisplays(), (std::vector<bool>{true, false}));
    // Covered means every display is hidden. With one display still showing, the video plays.
    EXPECT_FALSE(world.video.covered());
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(tickedAsPlaying()) << world.video.timerPeriod();
    const UINT hiddenPresents = presentsOf(0);
    const UINT shownPresents = presentsOf(1);
    // Only the visible display is presented while the video plays.
    playFor(30);
    EXPECT_EQ(presentsOf(0), hiddenPresents) << "the hidden display was presented";
    EXPECT_GT(presentsOf(1), shownPresents);

    // The window goes: the first display gets the current frame at once, without a tick.
    world.system.windowsAbove = std::vector<RECT>{};
    world.video.updateCover();
    EXPECT_EQ(world.video.hiddenDisplays(), (std::vector<bool>{false, false}));
    // The display that shows again gets exactly one present, made inside updateCover.
    EXPECT_EQ(presentsOf(0), hiddenPresents + 1);
}

TEST_F(VideoLifecycleTest, SeveralWindowsThatTogetherCoverEveryDisplayPauseIt)
{
    standInEngines = true;
    world.fake->addDisplay(kDisplay2, kSecondScreen, oldPicture);
    playPattern();
    // Two snapped halves of the first display and a game on the second, none focused.
    world.system.windowsAbove = std::vector<RECT>{{0, 0, 160, 240}, {160, 0, 320, 240}, {310, -20, 650, 260}};
    world.video.updateCover();
    EXPECT_EQ(world.video.hiddenDisplays(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(world.video.covered());
    EXPECT_EQ(world.video.timerPeriod(), kReleasePausedVideoMs);
    const double pausedAt = world.video.position();
    playFor(20);
    EXPECT_NEAR(world.video.position(), pausedAt, 0.05);
    // A gap of one pixel between the halves: that display shows, the video plays.
    world.system.windowsAbove = std::vector<RECT>{{0, 0, 160, 240}, {161, 0, 320, 240}, {310, -20, 650, 260}};
    world.video.updateCover();
    EXPECT_EQ(world.video.hiddenDisplays(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(world.video.playing());
}

TEST_F(VideoLifecycleTest, TheUsersPauseOutlastsTheCoverAndPlayOutlastsNothingElse)
{
    playPattern();
    // Pause reasons are bits held apart: cover sets and clears only PauseCovered, and play clears
    // only PauseUser.
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    world.system.windowsAbove = std::vector<RECT>{kScreen};
    world.video.updateCover();
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseUser | PauseCovered});
    world.system.windowsAbove = std::vector<RECT>{};
    world.video.updateCover();
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseUser});
    EXPECT_FALSE(world.video.playing());

    world.system.windowsAbove = std::vector<RECT>{kScreen};
    world.video.updateCover();
    // Clearing the user's pause leaves PauseCovered set, so the video stays paused and only the
    // release timer is armed.
    ASSERT_EQ(world.video.setUserPaused(false), S_OK);
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseCovered}) << "play does not uncover";
    EXPECT_FALSE(world.video.playing());
    EXPECT_EQ(world.video.timerPeriod(), kReleasePausedVideoMs);
}

TEST_F(VideoLifecycleTest, ThirtySecondsIntoAPauseTheEngineGoesTheFrameStaysAndPlayReopensIt)
{
    playPattern();
    playFor(5);
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    // timeOnceStill reads the position once it stops moving, since the decoder may settle after
    // the pause.
    const double pausedAt = timeOnceStill([&] { return world.video.position(); });
    // One millisecond short of kReleasePausedVideoMs, the engine is kept.
    world.system.now += kReleasePausedVideoMs - 1;
    world.tick();
    EXPECT_FALSE(active().engineReleased());

    // At exactly kReleasePausedVideoMs the engine is released, and the timer stops for good.
    world.system.now += 1;
    world.tick();
    ASSERT_TRUE(active().engineReleased());
    EXPECT_EQ(world.video.timerPeriod(), 0u) << "nothing wakes the program any more";
    EXPECT_NEAR(world.video.position(), pausedAt, 0.05);
    // The frame stays on screen, and can still be drawn again with another fit.
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
    // Without an engine, the kept frame can still be drawn again with another fit.
    ASSERT_EQ(world.video.redrawVideo(world.video.videoOn(kDisplay1), FitCenter, std::nullopt), S_OK);
    const BackBuffer redrawn = readBackBuffer(active(), 0);
    EXPECT_TRUE(closeTo(redrawn.at(40, 30), kRed)) << describe(redrawn.at(40, 30));
    EXPECT_TRUE(closeTo(redrawn.at(280, 210), kWhite)) << describe(redrawn.at(280, 210));
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    EXPECT_TRUE(world.notifications.empty()) << notifications();

    // Play opens a new engine for the same file, so the video can go on after a release.
    ASSERT_EQ(world.video.setUserPaused(false), S_OK);
    EXPECT_FALSE(active().engineReleased());
    EXPECT_TRUE(tickedAsPlaying()) << world.video.timerPeriod();
    // A new engine plays; Wine's cannot seek, so it may start from the beginning.
    const double reopenedAt = world.video.position();
    // Waits up to 10 s of wall time for the position to move, since the new engine may start from
    // 0.
    const ULONGLONG end = GetTickCount64() + 10000;
    while (world.video.position() == reopenedAt && GetTickCount64() < end)
        playFor(1);
    EXPECT_NE(world.video.position(), reopenedAt) << notifications();
    EXPECT_TRUE(world.video.showing());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(VideoLifecycleTest, AFileGoneWhileItsEngineWasLetGoOfLeavesItsFrameAsTheStill)
{
    // The clip is copied into a temporary folder so that the test can delete it.
    TempFolder folder;
    const std::wstring clip = folder / L"going.mp4";
    ASSERT_TRUE(CopyFileW(clipPath(kPatternClip).c_str(), clip.c_str(), FALSE));
    world.engine.applyFileList({clip});
    tickUntilSettled();
    ASSERT_TRUE(world.video.showing()) << notifications();
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    // Releases the engine, so that play has to reopen the file after it is deleted.
    world.system.now += kReleasePausedVideoMs;
    world.tick();
    ASSERT_TRUE(active().engineReleased());
    ASSERT_TRUE(DeleteFileW(clip.c_str()));

    (void)world.video.setUserPaused(false);
    for (int i = 0; i < 400 && world.video.showing(); ++i)
        playFor(1);
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);
    // The still is a new file made from the last frame, not the picture that was under the video.
    const std::wstring still = world.fake->wallpaperOf(kDisplay1);
    EXPECT_NE(still, oldPicture);
    EXPECT_NE(GetFileAttributesW(still.c_str()), INVALID_FILE_ATTRIBUTES) << "the last frame is the still";
}

// affected is the group of reasons that one system message decides. holding is what that group
// holds after the message: one call replaces all the group's bits, so Remote clears Disconnected.
struct SystemPauseCase {
    const char* name;
    PauseReasons affected;
    PauseReasons holding;
};

class SystemPause : public VideoLifecycleTest, public testing::WithParamInterface<SystemPauseCase> {};

TEST_P(SystemPause, HoldsTheLastFrameOnScreenAndPlaysOnFromThereOnceItEnds)
{
    standInEngines = true;
    playPattern();
    const SystemPauseCase& pause = GetParam();
    // A paused video keeps its window, its frame and video mode; the still is not put back.
    world.video.setSystemPause(pause.affected, pause.holding);
    EXPECT_EQ(world.video.pauseReasons(), pause.holding);
    EXPECT_FALSE(world.video.playing());
    EXPECT_EQ(world.video.timerPeriod(), kReleasePausedVideoMs);
    const double pausedAt = world.video.position();
    const UINT presents = presentsOf(0);
    playFor(20);
    EXPECT_NEAR(world.video.position(), pausedAt, 0.05);
    EXPECT_EQ(presentsOf(0), presents) << "a paused video presented frames";
    // The frame stays: the window shows, the video is the wallpaper, the still was not put back.
    EXPECT_TRUE(world.video.showing());
    EXPECT_NE(GetWindowLongPtrW(active().videoWindows().front().window.get(), GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    EXPECT_TRUE(world.notifications.empty()) << notifications();

    // Holding 0 clears the whole group and resumes. The frame is presented at once, before any
    // tick.
    world.video.setSystemPause(pause.affected, 0);
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{0});
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(tickedAsPlaying()) << world.video.timerPeriod();
    EXPECT_GT(presentsOf(0), presents) << "the frame is drawn again at the resume";
    playFor(20);
    // The position moves on, and not back: it does not restart from 0.
    EXPECT_NE(world.video.position(), pausedAt);
    EXPECT_GE(world.video.position(), pausedAt) << "it plays on from where it was";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SystemPause,
    testing::Values(SystemPauseCase{"Locked", PauseLocked, PauseLocked},
                    SystemPauseCase{"Disconnected", PauseDisconnected, PauseDisconnected},
                    SystemPauseCase{"Remote", PauseDisconnected | PauseRemote, PauseRemote},
                    SystemPauseCase{"Suspended", PauseSuspended, PauseSuspended},
                    SystemPauseCase{"DisplayOff", PauseDisplayOff | PauseDisplayDimmed, PauseDisplayOff},
                    SystemPauseCase{"DisplayDimmed", PauseDisplayOff | PauseDisplayDimmed, PauseDisplayDimmed},
                    SystemPauseCase{"BatterySaver", PauseBatterySaver, PauseBatterySaver}),
    [](const testing::TestParamInfo<SystemPauseCase>& info) { return std::string(info.param.name); });

TEST_F(VideoLifecycleTest, EachSystemReasonHoldsTheVideoUntilTheLastGoes)
{
    standInEngines = true;
    playPattern();
    world.video.setSystemPause(PauseLocked, PauseLocked);
    // The second call in the display group replaces PauseDisplayOff with PauseDisplayDimmed, so
    // the result holds PauseLocked and PauseDisplayDimmed.
    world.video.setSystemPause(PauseDisplayOff | PauseDisplayDimmed, PauseDisplayOff);
    world.video.setSystemPause(PauseDisplayOff | PauseDisplayDimmed, PauseDisplayDimmed);
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseLocked | PauseDisplayDimmed});
    world.video.setSystemPause(PauseLocked, 0);
    EXPECT_FALSE(world.video.playing()) << "the dimmed display still holds it";
    world.video.setSystemPause(PauseDisplayOff | PauseDisplayDimmed, 0);
    EXPECT_TRUE(world.video.playing());
    // Reasons that are not the system's are not its to set.
    world.video.setSystemPause(PauseUser | PauseCovered, PauseUser | PauseCovered);
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{0});
}

TEST_F(VideoLifecycleTest, ANewVideoClearsTheUsersPauseButNotTheSystems)
{
    standInEngines = true;
    playPattern();
    // Both the lock and the user's pause hold the video before the new one is applied.
    world.video.setSystemPause(PauseLocked, PauseLocked);
    ASSERT_EQ(world.video.setUserPaused(true), S_OK);
    world.engine.applyFileList({clipPath(kPatternClip)});
    tickUntilSettled();
    ASSERT_TRUE(world.video.showing()) << notifications();
    // The lock carries over to the new video, but the user's pause does not.
    EXPECT_EQ(world.video.pauseReasons(), PauseReasons{PauseLocked});
    EXPECT_FALSE(world.video.userPaused());
    EXPECT_EQ(world.video.timerPeriod(), kReleasePausedVideoMs);
    const double pausedAt = world.video.position();
    playFor(20);
    // A video shown while a system reason holds starts paused, with only the release timer armed.
    EXPECT_NEAR(world.video.position(), pausedAt, 0.05) << "a video shown while locked starts paused";
    world.video.setSystemPause(PauseLocked, 0);
    EXPECT_TRUE(world.video.playing());
}

TEST_F(VideoLifecycleTest, AfterTheLockTheWindowsAreBuiltAgainInTheHostTheShellMadeMeanwhile)
{
    standInEngines = true;
    playPattern();
    world.video.setSystemPause(PauseLocked, PauseLocked);
    // windowsCreated counts video windows; a rebuild must add exactly one.
    const int created = world.windowsCreated;
    // The host is destroyed during the lock, and a new one is found through findHost.
    host.reset();
    auto newHost = std::make_unique<TestHostWindow>(320, 240);
    world.findHost = newHost->lookup();
    // Ending the lock checks the windows and rebuilds them in the new host.
    world.video.setSystemPause(PauseLocked, 0);
    ASSERT_TRUE(world.video.showing()) << notifications();
    EXPECT_EQ(world.windowsCreated, created + 1);
    const HWND window = active().videoWindows().front().window.get();
    EXPECT_EQ(GetParent(window), newHost->window());
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed)) << "not the last frame";
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(VideoLifecycleTest, AfterTheLockUnchangedWindowsAreKept)
{
    standInEngines = true;
    playPattern();
    const HWND window = active().videoWindows().front().window.get();
    const int created = world.windowsCreated;
    // When the host is unchanged, ending a pause keeps the same window and creates none.
    world.video.setSystemPause(PauseSuspended, PauseSuspended);
    world.video.setSystemPause(PauseSuspended, 0);
    EXPECT_EQ(active().videoWindows().front().window.get(), window);
    EXPECT_EQ(world.windowsCreated, created);
}

TEST_F(VideoLifecycleTest, WhenTheHostIsDestroyedTheWindowsAreBuiltInTheNewOne)
{
    playPattern();
    host.reset();
    auto newHost = std::make_unique<TestHostWindow>(320, 240);
    world.findHost = newHost->lookup();
    // One tick finds the windows gone and builds them again in the host that findHost now returns.
    world.tick();
    ASSERT_TRUE(world.video.showing()) << notifications();
    ASSERT_TRUE(active().windowsAlive());
    const HWND window = active().videoWindows().front().window.get();
    EXPECT_EQ(GetParent(window), newHost->window());
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

TEST_F(VideoLifecycleTest, WithoutAnyHostThePlayingVideoFallsBackToItsFrameAsAStillAtTheDeadline)
{
    playPattern();
    host.reset();
    world.findHost = [] { return VideoHost{}; };
    // The tick finds no host. The video waits for one without any notice until kShellWaitMs.
    world.tick();
    EXPECT_TRUE(world.video.awaitingHost());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    // At the deadline the current frame becomes the still, reported as kVideoStopped with
    // ERROR_NOT_FOUND.
    world.system.now += kShellWaitMs;
    world.tick();
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeStill);
    ASSERT_EQ(world.engine.currentState().files.size(), 1u);
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), world.engine.currentState().files.front());
    EXPECT_EQ(world.notifications, std::vector<std::wstring>{notificationLine(pick(kVideoStopped, kEnglish),
                                                                                HRESULT_FROM_WIN32(ERROR_NOT_FOUND))});
    EXPECT_EQ(0u, world.video.timerPeriod());
}

TEST_F(VideoLifecycleTest, TheCurrentFrameBecomesTheStillAndUndoReopensTheVideo)
{
    playPattern();
    playFor(20);
    const double position = world.video.position();
    // The frame becomes the still, the video stops and its timer is cleared.
    world.video.useCurrentFrame();
    EXPECT_TRUE(world.notifications.empty()) << notifications();
    EXPECT_FALSE(world.video.showing());
    EXPECT_EQ(0u, world.video.timerPeriod());
    ASSERT_EQ(world.engine.currentState().mode, ModeStill);
    const std::wstring frame = world.engine.currentState().files.front();
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), frame);
    // rfind at 0 checks that the path begins with the data folder.
    EXPECT_EQ(frame.rfind(world.folder.path(), 0), 0u) << "the frame is kept in the data folder";

    // The PNG is the video's whole frame at its own size.
    Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
    Microsoft::WRL::ComPtr<IWICBitmapFrameDecode> decoded;
    // The saved file is decoded with WIC to check its size.
    ASSERT_EQ(world.imaging->CreateDecoderFromFilename(frame.c_str(), nullptr, GENERIC_READ,
                                                                  WICDecodeMetadataCacheOnDemand, &decoder),
              S_OK);
    ASSERT_EQ(decoder->GetFrame(0, &decoded), S_OK);
    UINT width = 0;
    UINT height = 0;
    decoded->GetSize(&width, &height);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);

    // Undo reopens the video where it was and, once it plays, the picture under it is back.
    ASSERT_TRUE(world.engine.undoEntry());
    EXPECT_EQ(world.engine.undoEntry()->stateOfTarget().mode, ModeVideo);
    // The undo target is the video at the position where its frame was taken, within 0.2 s.
    EXPECT_NEAR(world.engine.undoEntry()->stateOfTarget().position, position, 0.2);
    world.engine.undoLastChange();
    ASSERT_TRUE(world.video.opening());
    EXPECT_TRUE(world.engine.videoOpening());
    EXPECT_NEAR(world.video.firstOpening()->position, position, 0.2);
    tickUntilSettled();
    ASSERT_TRUE(world.video.showing()) << notifications();
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    // Once the video is shown again, the shell's own wallpaper is the old picture once more, and
    // the undo record is used up.
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    EXPECT_FALSE(world.engine.undoEntry());
}

TEST_F(VideoLifecycleTest, AFrameTheDesktopRefusesLeavesTheVideoPlayingAndNoFileBehind)
{
    standInEngines = true;
    playPattern();
    // Every SetWallpaper call fails, so the frame cannot become the desktop picture.
    world.fake->failEveryCallOf(L"SetWallpaper", E_ACCESSDENIED);
    world.video.useCurrentFrame();
    EXPECT_EQ(world.notifications,
              std::vector<std::wstring>{notificationLine(pick(kVideoFrameFailed, kEnglish), E_ACCESSDENIED)});
    ASSERT_TRUE(world.video.showing());
    EXPECT_EQ(world.engine.currentState().mode, ModeVideo);
    EXPECT_EQ(world.fake->wallpaperOf(kDisplay1), oldPicture);
    EXPECT_NE(0u, world.video.timerPeriod());
    WIN32_FIND_DATAW found{};
    // The data folder must hold no PNG, since the frame file is not kept after the failure.
    const HANDLE search = FindFirstFileW((world.settings.dataFolder() + L"\\*.png").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left behind: " << testing::PrintToString(std::wstring(found.cFileName));
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    // The video was held still only while its frame was saved.
    const double failedAt = world.video.position();
    // The position has to move, proving the pause for the save has ended.
    playFor(20);
    EXPECT_NE(world.video.position(), failedAt) << "still paused";
}

TEST_F(VideoLifecycleTest, AFitChangeRedrawsThePlayingVideoAndUndoDrawsTheOldFitAgain)
{
    playPattern();
    // Calls to the shell are recorded; the count taken here marks where the fit change's own calls
    // begin.
    const int calls = static_cast<int>(world.fake->calls().size());
    const auto shellPosition = world.fake->state().position;
    world.engine.setFit(FitCenter);
    EXPECT_EQ(world.engine.currentState().fit, FitCenter);
    // The stored Fit setting is "0" after FitCenter and "2" after undo brings FitStretch back.
    EXPECT_EQ(world.setting(L"Fit"), L"0");
    // The shell's position is not touched: only the video is drawn again.
    EXPECT_EQ(world.fake->state().position, shellPosition);
    for (std::size_t i = static_cast<std::size_t>(calls); i < world.fake->calls().size(); ++i)
        EXPECT_NE(world.fake->calls()[i].method, L"SetPosition");

    // Undo draws the video again with the old fit instead of reopening it, and leaves no undo
    // record.
    world.engine.undoLastChange();
    EXPECT_FALSE(world.video.opening()) << "the video is drawn again, not reopened";
    EXPECT_EQ(world.engine.currentState().fit, FitStretch);
    EXPECT_EQ(world.setting(L"Fit"), L"2");
    EXPECT_FALSE(world.engine.undoEntry());
    EXPECT_TRUE(world.notifications.empty()) << notifications();
}

// A fake shell layout, with the options passed to FakeShellWindows.
struct ShellCase {
    const char* name;
    ShellLayout layout;
    ShellLayoutOptions options;
};

class VideoInTheShell : public VideoLifecycleTest, public testing::WithParamInterface<ShellCase> {};

TEST_P(VideoInTheShell, TheWindowsSitBehindTheIconsInTheShellsOwnWindows)
{
    FakeShellWindows shell(GetParam().layout, GetParam().options);
    ASSERT_EQ(shell.creationError(), 0u);
    // findDesktopHost does the real lookup against the fake shell's windows.
    world.findHost = [] { return findDesktopHost(true); };
    playPattern();
    const HWND window = active().videoWindows().front().window.get();
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    // Without a redirection bitmap, the window is a layered child placed right after the icon
    // view. Otherwise it is the first child of the wallpaper worker and is not layered.
    if (GetParam().options.noRedirectionBitmap) {
        // A layered child of "Progman", right below the icon view.
        EXPECT_EQ(GetParent(window), shell.progman());
        EXPECT_EQ(GetWindow(shell.iconView(), GW_HWNDNEXT), window);
        EXPECT_NE(exStyle & WS_EX_LAYERED, 0);
    } else {
        // The first child of the wallpaper-layer worker behind the icons.
        EXPECT_EQ(GetParent(window), shell.wallpaperWorker());
        EXPECT_EQ(GetWindow(shell.wallpaperWorker(), GW_CHILD), window);
        EXPECT_EQ(exStyle & WS_EX_LAYERED, 0);
    }
    EXPECT_TRUE(closeTo(readBackBuffer(active(), 0).at(40, 30), kRed));
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoInTheShell,
                         testing::Values(ShellCase{"Worker", ShellLayout::WorkerHostsIconView, {}},
                                         ShellCase{"ProgmanWithoutRedirectionBitmap",
                                                   ShellLayout::ProgmanHostsIconView,
                                                   {true, false, false}}),
                         [](const testing::TestParamInfo<ShellCase>& info) { return std::string(info.param.name); });

TEST_F(VideoLifecycleTest, UsingTheFrameWithoutAVideoDoesNothing)
{
    // With no video showing, useCurrentFrame has no frame to save.
    EXPECT_FALSE(world.video.showing());
    world.video.useCurrentFrame();
    EXPECT_TRUE(world.notifications.empty());
    EXPECT_EQ(world.engine.currentState().files, std::vector<std::wstring>{oldPicture});
}

TEST_F(VideoLifecycleTest, EveryVideoIsLentTheOneDeviceWithAnEngineOfItsOwn)
{
    playPattern();
    // The device of the playing video, compared with the one lent to the next video.
    ID3D11Device* const device = active().graphicsDevice();
    ASSERT_NE(device, nullptr);
    world.engine.applyFileList({clipPath(kPatternClip)});
    ASSERT_TRUE(world.video.opening());
    // The next video is a separate object with its own engine, yet it shares the same device.
    const VideoWallpaper* const next = world.video.firstOpening()->video;
    EXPECT_NE(next, &active());
    EXPECT_EQ(next->graphicsDevice(), device);
    tickUntilSettled();
    // Once shown, the new video becomes the active one, still on the same device.
    ASSERT_EQ(world.video.activeVideo(), next) << notifications();
    EXPECT_EQ(active().graphicsDevice(), device);
    EXPECT_TRUE(active().hasVideoFrame());
}

TEST_F(VideoLifecycleTest, ShutdownWithAVideoPlayingAndAnotherOpeningReleasesBoth)
{
    playPattern();
    const HWND window = active().videoWindows().front().window.get();
    world.engine.applyFileList({clipPath(kPatternClip)});
    ASSERT_TRUE(world.video.opening());
    ASSERT_TRUE(world.video.showing());
    // The opening video settles before shutdown, so its engine is not shut down mid-load.
    settle(*world.video.firstOpening()->video);
    // Shutdown releases both the showing and the opening video, destroys the window and stops
    // Media Foundation.
    world.video.shutdown();
    EXPECT_FALSE(world.video.opening());
    EXPECT_FALSE(world.video.showing());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(world.video.mediaFoundationStarted());
    // Media Foundation starts again for a later video.
    world.engine.applyFileList({clipPath(kPatternClip)});
    EXPECT_TRUE(world.video.mediaFoundationStarted());
}

} // namespace
