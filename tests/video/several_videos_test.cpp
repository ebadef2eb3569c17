// Two videos on two displays at once: each opens, draws on its own display, pauses for its own
// reasons and gives its own frame, while the system's reasons hold for both. The engines are
// stand-ins painting their frames; the windows, swap chains and device are real.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/strings.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/video_clips.h"
#include "tests/support/wallpaper_world.h"
#include "tests/video/video_world.h"
#include "video/video_wallpaper.h"

namespace {

// Checks that two side-by-side displays each keep their own video wallpaper in one test world.
// SetUp registers both displays and the host window, and each test opens clips per display with
// play(). The tests then inspect window rectangles, pause reasons, frame capture, undo and display
// removal through the world's engine, video layer and fake system. kLeft and kRight meet at x =
// 320, so together they tile the 640 by 240 host window.
constexpr RECT kLeft{0, 0, 320, 240};
constexpr RECT kRight{320, 0, 640, 240};
constexpr COLORREF kGreen = RGB(0, 200, 0);

class SeveralVideosTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both displays start with the same blue picture, so a test can tell a captured still from
        // a display whose wallpaper never changed.
        world.fake->addDisplay(kDisplay1, kLeft, oldPicture);
        world.fake->addDisplay(kDisplay2, kRight, oldPicture);
        world.findHost = host->lookup();
        // An empty list of windows above means no display starts covered; the pause test later
        // sets kLeft to cover display 1.
        world.system.windowsAbove = std::vector<RECT>{};
    }

    // A video dropped for one display and ticked until it shows.
    VideoId play(const std::wstring& display, const std::wstring& clip)
    {
        // Targeting a display first makes the clip land on that display alone; an empty name, as
        // in the every-display test, gives one video with a window on each display.
        EXPECT_EQ(S_OK, world.settings.setTargetMonitor(display));
        world.engine.applyFileList({clip});
        world.tickWhileOpening();
        // If nothing shows, the failed EXPECT records the notification text and 0 is returned, so
        // the test goes on without dereferencing a null pointer.
        const PlannedWallpaper* shown = world.engine.shownOn(display);
        EXPECT_TRUE(shown && shown->video != 0) << world.notificationText();
        return shown ? shown->video : 0;
    }

    // Collects the screen rectangle of each window the video draws into; an id with no shown video
    // gives an empty list, so size assertions fail rather than crash.
    std::vector<RECT> windowsOf(VideoId id) const
    {
        std::vector<RECT> rects;
        if (const VideoWallpaper* video = world.video.shownVideo(id)) {
            for (const VideoWindow& window : video->videoWindows())
                rects.push_back(window.screenRect);
        }
        return rects;
    }

    PictureFolder pictures;
    std::wstring oldPicture = pictures.png(L"old.png", RGB(0, 0, 255));
    std::vector<Microsoft::WRL::ComPtr<FakeMediaEngine>> engines;
    VideoWorld world{paintedEngineOpener(kGreen, engines)};
    std::unique_ptr<TestHostWindow> host = std::make_unique<TestHostWindow>(640, 240);
};

// EqualRect returns a BOOL; comparing it with FALSE turns it into a bool for EXPECT_TRUE.
bool sameRect(const RECT& left, const RECT& right)
{
    return EqualRect(&left, &right) != FALSE;
}

TEST_F(SeveralVideosTest, TwoVideosPlayOnTheirOwnDisplaysWithOneDevice)
{
    const VideoId first = play(kDisplay1, clipPath(kPatternClip));
    const VideoId second = play(kDisplay2, clipPath(kPatternClip));

    ASSERT_EQ(2u, world.video.shownCount());
    ASSERT_EQ(1u, windowsOf(first).size());
    ASSERT_EQ(1u, windowsOf(second).size());
    EXPECT_TRUE(sameRect(kLeft, windowsOf(first).front()));
    EXPECT_TRUE(sameRect(kRight, windowsOf(second).front()));
    // Equal device pointers show that both videos render through one shared graphics device.
    EXPECT_EQ(world.video.shownVideo(first)->graphicsDevice(), world.video.shownVideo(second)->graphicsDevice());
    EXPECT_TRUE(world.video.playingVideo(first));
    EXPECT_TRUE(world.video.playingVideo(second));
    EXPECT_TRUE(world.notifications.empty()) << world.notificationText();
}

TEST_F(SeveralVideosTest, EachVideoPausesForItsOwnDisplaysAndTheSystemPausesBoth)
{
    const VideoId first = play(kDisplay1, clipPath(kPatternClip));
    const VideoId second = play(kDisplay2, clipPath(kPatternClip));

    // A window over the left display pauses the left video only.
    world.system.windowsAbove = std::vector<RECT>{kLeft};
    world.video.updateCover();
    EXPECT_EQ(PauseReasons{PauseCovered}, world.video.pauseReasonsOf(first));
    EXPECT_TRUE(world.video.playingVideo(second));

    // The user's pause of display 2 holds that video alone; play brings it back.
    ASSERT_EQ(S_OK, world.video.setUserPaused(true, kDisplay2));
    EXPECT_EQ(PauseReasons{PauseUser}, world.video.pauseReasonsOf(second));
    EXPECT_EQ(PauseReasons{PauseCovered}, world.video.pauseReasonsOf(first));
    // Called without a display, unpausing brings back display 2's video, while display 1's stays
    // paused as covered.
    ASSERT_EQ(S_OK, world.video.setUserPaused(false));
    EXPECT_TRUE(world.video.playingVideo(second));

    // The session's lock holds both; its end leaves the covered one paused.
    world.video.setSystemPause(PauseLocked, PauseLocked);
    EXPECT_EQ(PauseReasons{PauseLocked}, world.video.pauseReasonsOf(second));
    EXPECT_EQ(PauseReasons{PauseCovered | PauseLocked}, world.video.pauseReasonsOf(first));
    world.video.setSystemPause(PauseLocked, 0);
    EXPECT_TRUE(world.video.playingVideo(second));
    EXPECT_FALSE(world.video.playingVideo(first));

    // Paused 30 s, the covered video lets its engine go; the other plays on.
    world.system.now += kReleasePausedVideoMs;
    world.tick();
    EXPECT_TRUE(world.video.shownVideo(first)->engineReleased());
    EXPECT_FALSE(world.video.shownVideo(second)->engineReleased());
    EXPECT_TRUE(world.video.playingVideo(second));
}

TEST_F(SeveralVideosTest, APauseForADisplayWithoutAVideoIsRefused)
{
    play(kDisplay1, clipPath(kPatternClip));
    // Display 2 has no video, so the pause is refused with ERROR_NOT_READY and the first video
    // keeps playing.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_READY), world.video.setUserPaused(true, kDisplay2));
    EXPECT_TRUE(world.video.playing());
}

TEST_F(SeveralVideosTest, TheFrameOfTheChosenDisplayBecomesItsStillAndTheOtherPlaysOn)
{
    const VideoId first = play(kDisplay1, clipPath(kPatternClip));
    const VideoId second = play(kDisplay2, clipPath(kPatternClip));
    world.tick();

    world.video.useCurrentFrame(kDisplay1);

    EXPECT_EQ(nullptr, world.video.shownVideo(first));
    EXPECT_TRUE(world.video.playingVideo(second));
    const PlannedWallpaper* still = world.engine.shownOn(kDisplay1);
    ASSERT_NE(nullptr, still);
    EXPECT_EQ(ModeStill, still->state.mode);
    // The still's first file must now be display 1's wallpaper, while display 2 keeps the old
    // picture.
    EXPECT_EQ(still->state.files.front(), world.fake->wallpaperOf(kDisplay1));
    EXPECT_EQ(oldPicture, world.fake->wallpaperOf(kDisplay2));

    // Undo brings the first video back; the second was never part of it.
    world.engine.undoLastChange();
    world.tickWhileOpening();
    EXPECT_EQ(2u, world.video.shownCount());
    EXPECT_EQ(second, world.video.videoOn(kDisplay2));
    // Only a nonzero id is required on display 1, whereas display 2 must still hold the very same
    // video.
    EXPECT_NE(0u, world.video.videoOn(kDisplay1));
}

TEST_F(SeveralVideosTest, AVideoForEveryDisplayGivesUpTheDisplayThatGetsItsOwn)
{
    const VideoId every = play(L"", clipPath(kPatternClip));
    ASSERT_EQ(2u, windowsOf(every).size());

    const VideoId right = play(kDisplay2, clipPath(kPatternClip));

    // Once display 2 has its own video, the every-display video keeps only its left window.
    ASSERT_EQ(1u, windowsOf(every).size());
    EXPECT_TRUE(sameRect(kLeft, windowsOf(every).front()));
    EXPECT_TRUE(sameRect(kRight, windowsOf(right).front()));
    EXPECT_EQ(every, world.video.videoOn(kDisplay1));
    EXPECT_EQ(right, world.video.videoOn(kDisplay2));
}

TEST_F(SeveralVideosTest, ADisplayThatGoesTakesItsVideoAlong)
{
    play(kDisplay1, clipPath(kPatternClip));
    const VideoId second = play(kDisplay2, clipPath(kPatternClip));

    // The display leaves the fake system first, then the engine and the video layer are told in
    // turn; the second video goes without any notification.
    world.fake->removeDisplay(kDisplay2);
    world.engine.displaysChanged();
    world.video.relayout();

    EXPECT_EQ(nullptr, world.video.shownVideo(second));
    EXPECT_EQ(1u, world.video.shownCount());
    EXPECT_TRUE(world.video.playing());
    EXPECT_TRUE(world.notifications.empty()) << world.notificationText();
}

TEST_F(SeveralVideosTest, ADisplayThatGoesWhileItsVideoOpensFailsThatVideoAloneAndSaysSo)
{
    const VideoId first = play(kDisplay1, clipPath(kPatternClip));
    ASSERT_EQ(S_OK, world.settings.setTargetMonitor(kDisplay2));
    world.engine.applyFileList({clipPath(kPatternClip)});
    // The video must still be opening when display 2 disappears, so the failure hits mid-open.
    ASSERT_TRUE(world.video.opening());

    world.fake->removeDisplay(kDisplay2);
    world.tickWhileOpening();

    EXPECT_FALSE(world.engine.videoOpening());
    EXPECT_EQ(nullptr, world.engine.shownOn(kDisplay2));
    EXPECT_EQ(first, world.video.videoOn(kDisplay1));
    EXPECT_TRUE(world.video.playingVideo(first));
    // Exactly one line is expected: the play failure carrying ERROR_NOT_FOUND, with the first
    // video untouched.
    EXPECT_EQ(std::vector<std::wstring>{notificationLine(pick(kVideoPlayFailed, kEnglish),
                                                         HRESULT_FROM_WIN32(ERROR_NOT_FOUND))},
              world.notifications);
}

} // namespace
