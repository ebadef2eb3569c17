// Each display its own wallpaper: the plan's decisions by table, then the engine over a stand-in
// desktop of three displays, with the video side recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/strings.h"
#include "tests/support/wallpaper_world.h"
#include "wallpaper/desktop_plan.h"

namespace {

// Short names serve as monitor ids in the plan tables; kThree never gets a set-up of its own, so
// it stands for a display that only the set-up for every display can reach.
const std::wstring kOne = L"one";
const std::wstring kTwo = L"two";
const std::wstring kThree = L"three";

// Builds a plan entry holding a single file; an empty monitor marks the set-up for every display,
// which is how the tables below read it.
PlannedWallpaper planned(WallpaperMode mode, const std::wstring& monitor, const std::wstring& file = L"f")
{
    PlannedWallpaper entry;
    entry.state.mode = mode;
    entry.state.monitor = monitor;
    entry.state.files = {file};
    return entry;
}

// Writes "every" for an empty monitor, so an expected list can tell the set-up for every display
// apart from a missing entry.
std::vector<std::wstring> monitorsOf(const std::vector<WallpaperState>& states)
{
    std::vector<std::wstring> monitors;
    for (const WallpaperState& state : states)
        monitors.push_back(state.monitor.empty() ? L"every" : state.monitor);
    return monitors;
}

// replacedStates returns the states a change aimed at the target would replace, in plan order,
// because vectors compare element by element.
TEST(DesktopPlanTest, AChangeReplacesExactlyTheSetUpsOfItsTarget)
{
    const DesktopPlan plan = {planned(ModeStill, L""), planned(ModeVideo, kOne), planned(ModeSlideshow, kTwo)};
    struct Case {
        std::wstring target;
        std::vector<std::wstring> replaced;
    };
    // An empty target replaces all three entries, while a display's own target replaces only its
    // own entry.
    const Case cases[] = {
        {L"", {L"every", kOne, kTwo}},
        {kOne, {kOne}},
        {kTwo, {kTwo}},
        {kThree, {}}, // it showed the set-up for every display, which stays for the others
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(utf8(test.target));
        // The trace names the target, so a failing row shows which case it was.
        EXPECT_EQ(test.replaced, monitorsOf(replacedStates(plan, test.target)));
    }
}

// shownOn gives a display its own entry if it has one, otherwise the entry for every display,
// otherwise null.
TEST(DesktopPlanTest, EachDisplayShowsItsOwnSetUpElseTheOneForEveryDisplay)
{
    const DesktopPlan withEvery = {planned(ModeStill, L"", L"every"), planned(ModeVideo, kTwo, L"clip")};
    const DesktopPlan withoutEvery = {planned(ModeVideo, kTwo, L"clip")};
    struct Case {
        const char* name;
        const DesktopPlan* plan;
        std::wstring display;
        std::wstring shows; // empty: nothing of ours
    };
    const Case cases[] = {
        {"own set-up", &withEvery, kTwo, L"clip"},
        {"set-up for every display", &withEvery, kOne, L"every"},
        {"every display asked for", &withEvery, L"", L"every"},
        {"nothing for the others", &withoutEvery, kOne, L""},
        {"own set-up alone", &withoutEvery, kTwo, L"clip"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A null result is compared as an empty string, which is the "nothing of ours" row.
        const PlannedWallpaper* shown = shownOn(*test.plan, test.display);
        EXPECT_EQ(test.shows, shown ? shown->state.files.front() : L"");
    }
}

// displaysOf lists the attached displays a state paints: the set-up for every display skips
// displays with their own entry, and an own set-up counts only if its display is attached.
TEST(DesktopPlanTest, TheSetUpForEveryDisplayLeavesOutThoseWithTheirOwn)
{
    const std::vector<std::wstring> attached = {kOne, kTwo, kThree};
    const DesktopPlan plan = {planned(ModeVideo, L""), planned(ModeStill, kTwo), planned(ModeStill, L"gone")};
    struct Case {
        const char* name;
        WallpaperState state;
        std::vector<std::wstring> displays;
    };
    const Case cases[] = {
        {"every display but the second", plan[0].state, {kOne, kThree}},
        {"its own display", plan[1].state, {kTwo}},
        {"a display that is gone", plan[2].state, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // "gone" is not in the attached list, so its set-up paints nothing, even though it stays
        // in the plan.
        EXPECT_EQ(test.displays, displaysOf(plan, test.state, attached));
    }
}

// describedDisplay keeps a chosen display, falls back to the first attached one, and gives an
// empty name when no display is attached.
TEST(DesktopPlanTest, TheMenuDescribesTheChosenDisplayElseTheFirst)
{
    EXPECT_EQ(kTwo, describedDisplay(kTwo, {kOne, kTwo}));
    EXPECT_EQ(kOne, describedDisplay(L"", {kOne, kTwo}));
    EXPECT_EQ(L"", describedDisplay(L"", {}));
    // A fit goes to a display's own set-up; otherwise to every display, as the shell has one position.
    const DesktopPlan plan = {planned(ModeStill, L""), planned(ModeVideo, kTwo)};
    EXPECT_EQ(kTwo, fitTarget(plan, kTwo));
    // kOne has no set-up of its own, so the fit goes to the set-up for every display.
    EXPECT_EQ(L"", fitTarget(plan, kOne));
    EXPECT_EQ(L"", fitTarget(plan, L""));
}

// --- The engine with three displays ---

const wchar_t* const kDisplay3 = L"\\\\?\\DISPLAY#PEL0003#1&cc&0&UID3#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
// The third display is 1280 by 1024 pixels and starts at x = 3200.
constexpr RECT kRect3{3200, 0, 4480, 1024};
// Two different clips let the open requests tell the two videos apart.
const wchar_t* const kClip = L"C:\\clips\\sea.mp4";
const wchar_t* const kOtherClip = L"C:\\clips\\fire.mp4";

// Three attached displays each start with their own old picture, so a test can see exactly which
// displays a change touched.
class DisplayPlanEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.fake->addDisplay(kDisplay1, kRect1, L"C:\\old one.jpg");
        world.fake->addDisplay(kDisplay2, kRect2, L"C:\\old two.jpg");
        world.fake->addDisplay(kDisplay3, kRect3, L"C:\\old three.jpg");
    }

    // An ASSERT inside a void helper returns only from the helper, not from the calling test.
    void choose(const std::wstring& display) { ASSERT_EQ(S_OK, world.settings.setTargetMonitor(display)); }

    // A video dropped for the chosen display, opened and handed back ready as the video side does.
    VideoId showVideo(const std::wstring& display, const wchar_t* clip = kClip)
    {
        choose(display);
        world.engine.applyFileList({clip});
        // The request is copied rather than referenced, because later changes append to
        // openRequests.
        const RecordingWallpaperEvents::OpenRequest request = world.events.openRequests.back();
        // EXPECT rather than ASSERT is used here, because gtest's ASSERT macros need a void
        // function and this helper returns a VideoId.
        EXPECT_EQ(S_OK, world.engine.videosReady(request.change));
        return request.video;
    }

    // Null means the display shows nothing of ours.
    const PlannedWallpaper* on(const std::wstring& display) const { return world.engine.shownOn(display); }

    // Lists what the desktop shows on displays 1, 2 and 3, in that order.
    std::vector<std::wstring> shown() const
    {
        return {world.fake->wallpaperOf(kDisplay1), world.fake->wallpaperOf(kDisplay2),
                world.fake->wallpaperOf(kDisplay3)};
    }

    // Declaration order matters: a, b and c are made from pictures, so pictures must be built
    // before them.
    PictureFolder pictures;
    WallpaperWorld world;
    const std::wstring a = pictures.png(L"a.png");
    // Distinct colours keep b and c from being the same image as a.
    const std::wstring b = pictures.png(L"b.png", RGB(200, 10, 10));
    const std::wstring c = pictures.png(L"c.png", RGB(10, 200, 10));
};

TEST_F(DisplayPlanEngineTest, APictureOnTheSecondDisplayKeepsTheVideoOnTheFirst)
{
    const VideoId video = showVideo(kDisplay1);
    choose(kDisplay2);
    world.engine.applyFileList({a});

    ASSERT_NE(nullptr, on(kDisplay1));
    EXPECT_EQ(ModeVideo, on(kDisplay1)->state.mode);
    EXPECT_EQ(video, on(kDisplay1)->video);
    EXPECT_EQ(ModeStill, on(kDisplay2)->state.mode);
    EXPECT_EQ(nullptr, on(kDisplay3));
    // The commit for the picture ended no video.
    EXPECT_TRUE(world.events.commits.back().ended.empty()) << "no video stopped";
    // Display 1 keeps its old desktop picture, since the video is drawn by the video side rather
    // than set as the shell's wallpaper.
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\old one.jpg", a, L"C:\\old three.jpg"}), shown());
    EXPECT_TRUE(world.notifications().empty()) << ::testing::PrintToString(world.notifications());
}

TEST_F(DisplayPlanEngineTest, TwoVideosOnTwoDisplaysAndAllDisplaysEndsThemBoth)
{
    const VideoId first = showVideo(kDisplay1);
    const VideoId second = showVideo(kDisplay2, kOtherClip);
    // Two own set-ups exist side by side, so opening the second video ends nothing.
    EXPECT_TRUE(world.events.commits.back().ended.empty()) << "the second video does not replace the first";
    EXPECT_EQ(first, on(kDisplay1)->video);
    EXPECT_EQ(second, on(kDisplay2)->video);

    choose(L"");
    world.engine.applyFileList({a});
    // A change for every display replaces both own entries, so both videos end in one commit, in
    // plan order.
    EXPECT_EQ((std::vector<VideoId>{first, second}), world.events.commits.back().ended);
    // The plan collapses to the single entry for every display.
    ASSERT_EQ(1u, world.engine.plan().size());
    EXPECT_EQ(L"", world.engine.plan().front().state.monitor);
    EXPECT_EQ((std::vector<std::wstring>{a, a, a}), shown());
}

TEST_F(DisplayPlanEngineTest, UndoRestoresOnlyTheDisplaysTheLastChangeTouched)
{
    choose(kDisplay1);
    world.engine.applyFileList({a});
    choose(kDisplay2);
    world.engine.applyFileList({b});
    // Display 3 was never targeted, so it keeps its old picture.
    ASSERT_EQ((std::vector<std::wstring>{a, b, L"C:\\old three.jpg"}), shown());

    // The shell showed something else on display 1 meanwhile: the undo of display 2 leaves it.
    world.fake->setWallpaperOf(kDisplay1, c);
    world.engine.undoLastChange();

    // The undo covers display 2 only: it gets its old picture back, and display 1 keeps what the
    // shell put there.
    EXPECT_EQ((std::vector<std::wstring>{c, L"C:\\old two.jpg", L"C:\\old three.jpg"}), shown());
    ASSERT_NE(nullptr, on(kDisplay1));
    // The plan still records a for display 1, even though the desktop shows c.
    EXPECT_EQ(std::vector<std::wstring>{a}, on(kDisplay1)->state.files);
    EXPECT_EQ(nullptr, on(kDisplay2));
    // Only one step is kept: once undone, nothing is left to undo.
    EXPECT_FALSE(world.engine.undoEntry().has_value());
}

TEST_F(DisplayPlanEngineTest, UndoingAPictureOverAVideoLeavesTheOtherDisplaysVideoPlaying)
{
    const VideoId first = showVideo(kDisplay1);
    const VideoId second = showVideo(kDisplay2, kOtherClip);
    // The video side reports the video as shown at 7.5 s; the test expects the reopen to resume
    // from that position.
    world.events.shown = true;
    world.events.position = 7.5;
    choose(kDisplay2);
    world.engine.applyFileList({a});
    // Only display 2's video ends when the picture replaces it.
    EXPECT_EQ(std::vector<VideoId>{second}, world.events.commits.back().ended);

    world.engine.undoLastChange();

    // Only display 2's video opens again, where it was; display 1's is not touched.
    const RecordingWallpaperEvents::OpenRequest& reopen = world.events.openRequests.back();
    EXPECT_EQ(kDisplay2, reopen.state.monitor);
    EXPECT_EQ(kOtherClip, reopen.state.files.front());
    EXPECT_DOUBLE_EQ(7.5, reopen.state.position);
    // Completing the reopen ends nothing, so display 1's video survives the undo.
    ASSERT_EQ(S_OK, world.engine.videosReady(reopen.change));
    EXPECT_TRUE(world.events.commits.back().ended.empty());
    EXPECT_EQ(first, on(kDisplay1)->video);
    EXPECT_EQ(reopen.video, on(kDisplay2)->video);
    // The undo also puts the shell's old picture back under the reopened video.
    EXPECT_EQ(L"C:\\old two.jpg", world.fake->wallpaperOf(kDisplay2));
}

TEST_F(DisplayPlanEngineTest, AFailingChangeOnOneDisplayLeavesEveryOtherDisplayAsItWas)
{
    const VideoId video = showVideo(kDisplay1);
    choose(kDisplay3);
    world.engine.applyFileList({b});
    // Snapshots the desktop and the commit count, so the failed change can be checked to have left
    // both untouched.
    const FakeDesktopState before = world.fake->state();
    const std::size_t commits = world.events.commits.size();

    // Every later SetWallpaper call fails with access denied.
    world.fake->failEveryCallOf(L"SetWallpaper", E_ACCESSDENIED);
    choose(kDisplay2);
    world.engine.applyFileList({a});

    // The desktop is unchanged and no part of the change is kept.
    EXPECT_EQ(before, world.fake->state());
    EXPECT_EQ(commits, world.events.commits.size()) << "no video was stopped or shown";
    EXPECT_EQ(video, on(kDisplay1)->video);
    EXPECT_EQ(std::vector<std::wstring>{b}, on(kDisplay3)->state.files);
    EXPECT_EQ(nullptr, on(kDisplay2));
    // Exactly one notification, made from the English failure text and the error code.
    EXPECT_EQ((std::vector<std::wstring>{notificationLine(pick(kWallpaperChangeFailed, kEnglish), E_ACCESSDENIED)}),
              world.notifications());
}

TEST_F(DisplayPlanEngineTest, AChangeToAnotherDisplayDoesNotCancelAVideoStillOpening)
{
    choose(kDisplay1);
    world.engine.applyFileList({kClip});
    // The request is copied, because the open is finished only after the next change.
    const RecordingWallpaperEvents::OpenRequest opening = world.events.openRequests.back();

    choose(kDisplay2);
    world.engine.applyFileList({a});
    // A change on another display neither cancels the pending open nor ends the opening state.
    EXPECT_TRUE(world.events.cancelledChanges.empty());
    EXPECT_TRUE(world.engine.videoOpening());

    // The earlier open still lands on display 1 after the picture change on display 2.
    ASSERT_EQ(S_OK, world.engine.videosReady(opening.change));
    EXPECT_EQ(ModeVideo, on(kDisplay1)->state.mode);
    EXPECT_EQ(ModeStill, on(kDisplay2)->state.mode);

    // Another video for the same display does replace the opening one.
    choose(kDisplay3);
    world.engine.applyFileList({kClip});
    // A second clip for the same display while this one is opening cancels exactly this change.
    const ChangeId replaced = world.events.openRequests.back().change;
    world.engine.applyFileList({kOtherClip});
    EXPECT_EQ(std::vector<ChangeId>{replaced}, world.events.cancelledChanges);
}

TEST_F(DisplayPlanEngineTest, TwoSlideshowsKeepTheirOwnIntervalsAndPositions)
{
    const std::wstring d = pictures.png(L"d.png");
    // The interval is given in seconds and is kept per set-up when applied: 5 here, 15 for display
    // 2.
    ASSERT_EQ(S_OK, world.settings.setSlideshowInterval(5));
    choose(kDisplay1);
    world.engine.applyFileList({a, b});
    ASSERT_EQ(S_OK, world.settings.setSlideshowInterval(15));
    choose(kDisplay2);
    world.engine.applyFileList({c, d});
    ASSERT_EQ((std::vector<std::wstring>{a, c, L"C:\\old three.jpg"}), shown());
    // The single timer runs at the shortest wait: display 1 is due in 5 s and display 2 in 15 s,
    // so the period is 5000 ms.
    EXPECT_EQ(5000u, world.engine.slideshowPeriod()) << "the timer serves the nearest";

    // The program's one timer, delivered when due: at 5 s and 10 s only the first moves on.
    const std::vector<std::vector<std::wstring>> expected = {
        {b, c, L"C:\\old three.jpg"}, // 5 s
        {a, c, L"C:\\old three.jpg"}, // 10 s
        {b, d, L"C:\\old three.jpg"}, // 15 s: both
    };
    for (const auto& step : expected) {
        // The test clock moves by the period, so each firing is exactly at the next due time.
        world.now += world.engine.slideshowPeriod();
        world.engine.slideshowTimerFired();
        EXPECT_EQ(step, shown());
    }
    // After 15 s, display 1 is next due at 20 s and display 2 at 30 s, so the nearest is still
    // 5000 ms away.
    EXPECT_EQ(5000u, world.engine.slideshowPeriod());
    // Display 1 went a, b, a, b and display 2 went c, d, so both stand at index 1.
    EXPECT_EQ(1u, on(kDisplay1)->state.index);
    EXPECT_EQ(1u, on(kDisplay2)->state.index);
    EXPECT_EQ(5, on(kDisplay1)->state.interval);
    EXPECT_EQ(15, on(kDisplay2)->state.interval);
}

TEST_F(DisplayPlanEngineTest, ASlideshowForEveryDisplayGoesOnAroundADisplaysOwnPicture)
{
    choose(L"");
    world.engine.applyFileList({a, b});
    choose(kDisplay2);
    world.engine.applyFileList({c});
    // The slideshow for every display steps on displays 1 and 3 only, while display 2 keeps its
    // own c.
    world.engine.slideshowTimerFired();
    EXPECT_EQ((std::vector<std::wstring>{b, c, b}), shown());
    // Back to every display: the second display's own picture ends.
    choose(L"");
    world.engine.applyFileList({a});
    EXPECT_EQ((std::vector<std::wstring>{a, a, a}), shown());
    // The own entry for display 2 is gone, not just hidden.
    EXPECT_EQ(1u, world.engine.plan().size());
}

TEST_F(DisplayPlanEngineTest, AVideoForEveryDisplayLeavesTheDisplaysThatGetTheirOwn)
{
    const VideoId video = showVideo(L"");
    choose(kDisplay2);
    world.engine.applyFileList({a});
    // Each exclusion pairs a video with the displays it must leave out; display 2's own picture
    // adds display 2.
    ASSERT_FALSE(world.events.exclusions.empty());
    EXPECT_EQ(video, world.events.exclusions.back().first);
    EXPECT_EQ(std::vector<std::wstring>{kDisplay2}, world.events.exclusions.back().second);

    // Undone, display 2 shows the video again.
    world.engine.undoLastChange();
    EXPECT_EQ(video, world.events.exclusions.back().first);
    // After the undo, the video leaves out no display.
    EXPECT_TRUE(world.events.exclusions.back().second.empty());
    EXPECT_EQ(video, on(kDisplay2)->video);

    // Once every display has its own, the video for every display is shown nowhere and ends.
    for (const wchar_t* display : {kDisplay1, kDisplay2, kDisplay3}) {
        choose(display);
        world.engine.applyFileList({b});
    }
    // The third own set-up leaves the video for every display with no display, so that commit ends
    // it.
    EXPECT_EQ(std::vector<VideoId>{video}, world.events.commits.back().ended);
    // Three own entries remain; the entry for every display is dropped.
    EXPECT_EQ(3u, world.engine.plan().size());
}

TEST_F(DisplayPlanEngineTest, TheFrameOfOneDisplaysVideoLeavesTheOtherVideoPlaying)
{
    const VideoId first = showVideo(kDisplay1);
    const VideoId second = showVideo(kDisplay2, kOtherClip);
    world.events.shown = true;
    const std::wstring frame = world.settings.newDataFilePath();
    // Makes a real picture file at a new data path, to be handed over as the chosen frame.
    ASSERT_TRUE(CopyFileW(a.c_str(), frame.c_str(), FALSE));

    // Pairs each video with the picture of its frame; only the first video is given one here.
    ASSERT_EQ(S_OK, world.engine.videoFramesChosen({{first, frame}}));

    // Only that video ends and becomes a still frame on its display.
    EXPECT_EQ(std::vector<VideoId>{first}, world.events.commits.back().ended);
    EXPECT_EQ(ModeStill, on(kDisplay1)->state.mode);
    EXPECT_EQ(frame, world.fake->wallpaperOf(kDisplay1));
    EXPECT_EQ(second, on(kDisplay2)->video);
    // Display 2's video plays on, over its unchanged old picture.
    EXPECT_EQ(L"C:\\old two.jpg", world.fake->wallpaperOf(kDisplay2));
}

TEST_F(DisplayPlanEngineTest, TheFrameOfTheVideoForEveryDisplayLeavesADisplaysOwnVideoPlaying)
{
    const VideoId every = showVideo(L"");
    const VideoId own = showVideo(kDisplay2, kOtherClip);
    world.events.shown = true;
    const std::wstring frame = world.settings.newDataFilePath();
    ASSERT_TRUE(CopyFileW(a.c_str(), frame.c_str(), FALSE));

    ASSERT_EQ(S_OK, world.engine.videoFramesChosen({{every, frame}}));

    // Ending the video for every display leaves display 2's own video running.
    EXPECT_EQ(std::vector<VideoId>{every}, world.events.commits.back().ended);
    EXPECT_EQ(own, on(kDisplay2)->video);
    // The frame goes only to displays 1 and 3, which had no set-up of their own.
    EXPECT_EQ((std::vector<std::wstring>{frame, L"C:\\old two.jpg", frame}), shown());
}

TEST_F(DisplayPlanEngineTest, ADisplayThatGoesEndsItsOwnSetUpAndItsVideo)
{
    const VideoId video = showVideo(kDisplay2);
    choose(kDisplay3);
    world.engine.applyFileList({a});

    world.fake->removeDisplay(kDisplay2);
    // The engine learns of the removal only through displaysChanged.
    world.engine.displaysChanged();

    // The removed display's own entry goes, and with it its video.
    EXPECT_EQ(std::vector<VideoId>{video}, world.events.commits.back().ended);
    EXPECT_EQ(nullptr, on(kDisplay2));
    EXPECT_EQ(ModeStill, on(kDisplay3)->state.mode);

    // Back again, it shows what the shell shows there: nothing of ours.
    world.fake->addDisplay(kDisplay2, kRect2, L"C:\\old two.jpg");
    world.engine.displaysChanged();
    // No entry comes back for the returning display.
    EXPECT_EQ(nullptr, on(kDisplay2));
    EXPECT_EQ(L"C:\\old two.jpg", world.fake->wallpaperOf(kDisplay2));
}

TEST_F(DisplayPlanEngineTest, TheSetUpForEveryDisplayEndsWithItsLastDisplayAndPaintsNoOther)
{
    // Shown on display 1 alone: the others have their own pictures.
    choose(L"");
    world.engine.applyFileList({a, b});
    for (const wchar_t* display : {kDisplay2, kDisplay3}) {
        choose(display);
        world.engine.applyFileList({c});
    }
    // The slideshow for every display now reaches display 1 alone.
    ASSERT_EQ((std::vector<std::wstring>{a, c, c}), shown());

    world.fake->removeDisplay(kDisplay1);
    world.engine.displaysChanged();
    // The timer fires after the display has gone, to show the slideshow paints neither remaining
    // display.
    world.engine.slideshowTimerFired();

    EXPECT_EQ(c, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ(c, world.fake->wallpaperOf(kDisplay3));
    // The slideshow's entry ended with its last display.
    EXPECT_EQ(2u, world.engine.plan().size()) << "the slideshow held no display any more";
    // A period of 0 means no slideshow is left to time.
    EXPECT_EQ(0u, world.engine.slideshowPeriod());
    EXPECT_TRUE(world.notifications().empty()) << ::testing::PrintToString(world.notifications());
}

TEST_F(DisplayPlanEngineTest, TheVideoForEveryDisplayEndsWithItsLastDisplayAndItsStopPaintsNoOther)
{
    const VideoId video = showVideo(L"");
    for (const wchar_t* display : {kDisplay2, kDisplay3}) {
        choose(display);
        world.engine.applyFileList({c});
    }

    world.fake->removeDisplay(kDisplay1);
    world.engine.displaysChanged();

    EXPECT_EQ(std::vector<VideoId>{video}, world.events.commits.back().ended);
    // Only the two own entries remain.
    EXPECT_EQ(2u, world.engine.plan().size());
    // Its last frame, had it stopped by itself, would not come over the others' pictures either.
    const std::wstring frame = world.settings.newDataFilePath();
    ASSERT_TRUE(CopyFileW(a.c_str(), frame.c_str(), FALSE));
    // The ended video's stop is refused, and its frame is not painted anywhere.
    EXPECT_TRUE(FAILED(world.engine.videoStopped(video, frame)));
    EXPECT_EQ(c, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ(c, world.fake->wallpaperOf(kDisplay3));
}

TEST_F(DisplayPlanEngineTest, UndoForADisplayThatIsGoneBringsNothingBack)
{
    choose(kDisplay2);
    // A slideshow and then a still, so the undo would bring the slideshow back.
    world.engine.applyFileList({a, b});
    world.engine.applyFileList({c});
    ASSERT_TRUE(world.engine.undoEntry().has_value());
    // Only the desktop loses the display; the engine has not been told yet.
    world.fake->removeDisplay(kDisplay2);

    // Before the program hears of it: the undo fails and says so.
    world.engine.undoLastChange();
    ASSERT_NE(nullptr, on(kDisplay2));
    EXPECT_EQ(ModeStill, on(kDisplay2)->state.mode) << "no slideshow for a display that is gone";
    // The failed undo leaves the still in place and reports one notification.
    EXPECT_EQ(1u, world.notifications().size());

    // Once it hears of it, nothing of that display is left to undo.
    world.engine.displaysChanged();
    EXPECT_FALSE(world.engine.undoEntry().has_value());
    world.engine.undoLastChange();
    EXPECT_TRUE(world.engine.plan().empty());
    // With nothing to undo, the undo shows no further notification.
    EXPECT_EQ(1u, world.notifications().size());

    // An undo for every display brings back the set-ups of the displays still there only.
    choose(kDisplay3);
    world.engine.applyFileList({a, b});
    world.fake->addDisplay(kDisplay2, kRect2, L"C:\\old two.jpg");
    world.engine.displaysChanged();
    choose(kDisplay2);
    world.engine.applyFileList({b});
    choose(L"");
    world.engine.applyFileList({c});
    world.fake->removeDisplay(kDisplay2);
    world.engine.displaysChanged();
    // The undo of the change for every display restores only display 3's slideshow, because
    // display 2 is gone again.
    world.engine.undoLastChange();
    EXPECT_EQ(nullptr, on(kDisplay2));
    ASSERT_NE(nullptr, on(kDisplay3));
    EXPECT_EQ(ModeSlideshow, on(kDisplay3)->state.mode);
    EXPECT_EQ(1u, world.engine.plan().size());
}

TEST_F(DisplayPlanEngineTest, AFitForOneDisplayRedrawsOnlyItsVideo)
{
    showVideo(kDisplay1);
    showVideo(kDisplay2, kOtherClip);
    world.events.shown = true;
    choose(kDisplay2);

    // The fit goes to display 2's own set-up, so only its video is redrawn, once.
    world.engine.setFit(FitCenter);

    ASSERT_EQ(1u, world.events.redraws.size());
    EXPECT_EQ(FitCenter, world.events.redraws.front().first);
    EXPECT_EQ(FitCenter, on(kDisplay2)->state.fit);
    // Display 1's video keeps its fill.
    EXPECT_EQ(FitFill, on(kDisplay1)->state.fit);
    // The shell's own position setting stays at fill.
    EXPECT_EQ(DWPOS_FILL, world.fake->state().position) << "the shell's pictures keep their position";

    // Undone: that video is drawn again with its fit, not opened again.
    const std::size_t opened = world.events.openRequests.size();
    world.engine.undoLastChange();
    // The undo opens no video again and only redraws it with the old fit.
    EXPECT_EQ(opened, world.events.openRequests.size());
    EXPECT_EQ(FitFill, world.events.redraws.back().first);
    EXPECT_EQ(FitFill, on(kDisplay2)->state.fit);
}

} // namespace
