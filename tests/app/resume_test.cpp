// The wallpaper outlives an exit: what each display showed is saved in the data folder and taken
// up again by the next start over the same stand-in desktop, where it is still ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/strings.h"
#include "settings/ini_text.h"
#include "tests/support/command_sender.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "tests/support/windowed_world.h"
#include "wallpaper/saved_plan.h"

namespace {

// Both display identifiers that the fake desktop knows after SetUp.
constexpr const wchar_t* kFirst = L"\\\\?\\DISPLAY#1";
constexpr const wchar_t* kSecond = L"\\\\?\\DISPLAY#2";

class ResumeTest : public ::testing::Test {
protected:
    // The second display and its old picture are added before start, so the program knows both
    // displays from the beginning.
    void SetUp() override
    {
        world.fake->addDisplay(kSecond, {1920, 0, 3840, 1080}, L"C:\\old two.jpg");
        ASSERT_EQ(S_OK, world.start());
        a = pictures.png(L"a.png");
        b = pictures.png(L"b.png");
        c = pictures.png(L"c.png");
    }

    // The saved plan lives in wallpapers.ini in the data folder's Peltorine folder.
    std::wstring planFile() const { return world.folder / L"Peltorine\\wallpapers.ini"; }
    std::vector<SavedDisplay> savedPlan() const
    {
        // A file that is missing or does not decode reads as an empty plan, so savedIndex returns
        // -1 for every display.
        return decodeSavedPlan(readFileBytes(planFile())).value_or(std::vector<SavedDisplay>{});
    }
    // The slideshow index the file holds for a display; -1 when it holds nothing for it.
    long long savedIndex(const std::wstring& display) const
    {
        for (const SavedDisplay& saved : savedPlan()) {
            if (saved.display == display)
                return static_cast<long long>(saved.state.index);
        }
        return -1;
    }
    void setOn(const std::wstring& display, std::vector<std::wstring> files, Application* application = nullptr)
    {
        CommandRequest request;
        request.kind = CommandKind::Set;
        request.files = std::move(files);
        // Empty means every display (0); kFirst is 1, and any other display is sent as 2.
        request.display = display.empty() ? 0u : display == kFirst ? 1u : 2u;
        CommandSender sender;
        // The request goes through the control window the same way another process would send it;
        // application lets a test aim at the program after a restart.
        ASSERT_EQ(TRUE, sender.send((application ? application : &world.app)->controlWindow(), request));
    }
    // The next start, up to the moment the relayout timer takes up what was saved.
    Application& restart()
    {
        EXPECT_EQ(S_OK, world.restart());
        world.system.debugLines.clear();
        world.fake->clearCalls();
        // Debug lines and the call log are cleared before the relayout timer fires, so the checks
        // see only what resuming does.
        world.fireTimer(RelayoutTimer);
        return world.app;
    }
    std::wstring status(Application& application)
    {
        CommandRequest request;
        request.kind = CommandKind::Status;
        CommandSender sender;
        // An empty text stands for a failed send or a missing reply.
        if (sender.send(application.controlWindow(), request) != TRUE || !sender.reply)
            return L"";
        return sender.reply->text;
    }
    void nextSlide()
    {
        // The clock moves on by one full ten-second interval, so the slideshow step is due when
        // the timer fires.
        world.system.now += 10'000;
        world.fireTimer(SlideshowTimer);
    }

    PictureFolder pictures;
    WindowedWorld world{false};
    std::wstring a, b, c;
};

TEST_F(ResumeTest, ASlideshowGoesOnWithThePictureAfterItsLastAndAStillIsOursAgain)
{
    setOn(kFirst, {a, b, c});
    setOn(kSecond, {c});
    // One step leaves the first display on b at index 1, while the second keeps c as a still.
    nextSlide();
    ASSERT_EQ(b, world.fake->wallpaperOf(kFirst));

    Application& next = restart();

    EXPECT_EQ(c, world.fake->wallpaperOf(kFirst)) << "the picture after the last one shown";
    EXPECT_EQ(c, world.fake->wallpaperOf(kSecond));
    // The only SetWallpaper call is the first display's new picture; the second display already
    // shows its still and is left as it is.
    EXPECT_EQ(1, world.fake->callCount(L"SetWallpaper")) << "the still is not drawn again\n"
                                                         << utf8(world.fake->callsText());
    EXPECT_EQ(10'000u, world.system.periodOf(SlideshowTimer)) << "the next picture a full interval later";
    ASSERT_NE(nullptr, next.wallpaper().shownOn(kSecond));
    EXPECT_EQ(ModeStill, next.wallpaper().shownOn(kSecond)->state.mode);
    EXPECT_FALSE(next.wallpaper().undoEntry().has_value()) << "undo is not carried over";
    const std::wstring json = status(next);
    // Both displays are reported as resumed: the slideshow with interval 10 and the still with a
    // null interval.
    EXPECT_NE(std::wstring::npos, json.find(L"\"interval\": 10, \"resumed\": true")) << utf8(json);
    EXPECT_NE(std::wstring::npos, json.find(L"\"interval\": null, \"resumed\": true")) << utf8(json);
    EXPECT_TRUE(world.system.debugLines.empty()) << utf8(world.system.debugLines.front());
}

TEST_F(ResumeTest, ADisplayWhosePictureSomeoneElseChangedIsLeftAlone)
{
    setOn(kFirst, {a, b});
    setOn(kSecond, {c});
    world.app.shutdown();
    // Changing the first display's picture between exit and start makes that display no longer
    // ours.
    world.fake->setWallpaperOf(kFirst, L"C:\\theirs.jpg");

    Application& next = restart();

    EXPECT_EQ(L"C:\\theirs.jpg", world.fake->wallpaperOf(kFirst));
    EXPECT_EQ(nullptr, next.wallpaper().shownOn(kFirst));
    EXPECT_FALSE(world.system.isArmed(SlideshowTimer));
    ASSERT_NE(nullptr, next.wallpaper().shownOn(kSecond)) << "the other display is still ours";
    EXPECT_TRUE(next.wallpaper().shownOn(kSecond)->resumed);
    EXPECT_EQ(-1, savedIndex(kFirst)) << "its saved state is dropped";
    // Only the second display's entry is left in the file.
    EXPECT_EQ(1u, savedPlan().size());
}

TEST_F(ResumeTest, TheSlideshowForEveryDisplayComesBackOnNoDisplayWhosePictureSomeoneElseChanged)
{
    // A slideshow for every display, then a still on the second display; after the second display
    // changes hands, two steps must still leave it alone.
    setOn(L"", {a, b});
    setOn(kSecond, {c});
    world.app.shutdown();
    world.fake->setWallpaperOf(kSecond, L"C:\\theirs.jpg");

    Application& next = restart();
    nextSlide();
    nextSlide();

    EXPECT_EQ(L"C:\\theirs.jpg", world.fake->wallpaperOf(kSecond));
    EXPECT_EQ(nullptr, next.wallpaper().shownOn(kSecond));
    ASSERT_NE(nullptr, next.wallpaper().shownOn(kFirst)) << "the first display still showed it";
    EXPECT_EQ(ModeSlideshow, next.wallpaper().shownOn(kFirst)->state.mode);
}

TEST_F(ResumeTest, ACrashRightAfterASlideshowStepLosesNeitherTheSlideshowNorItsPlace)
{
    // The second round starts from the program restarted in the first round.
    for (const std::wstring& display : {std::wstring(kFirst), std::wstring()}) {
        SCOPED_TRACE(display.empty() ? "every display" : "its own display");
        setOn(display, {a, b, c});
        nextSlide();
        ASSERT_EQ(b, world.fake->wallpaperOf(kFirst));
        // The file as it was at the moment of the crash: written before the step.
        const std::string atCrash = readFileBytes(planFile());
        world.app.shutdown();
        // Writing the captured bytes back undoes anything shutdown saved, so the restart sees only
        // what was on disk before exit.
        writeFileBytes(planFile(), atCrash);

        Application& next = restart();

        EXPECT_EQ(c, world.fake->wallpaperOf(kFirst)) << "the picture after the one it showed";
        ASSERT_NE(nullptr, next.wallpaper().shownOn(kFirst));
        EXPECT_EQ(ModeSlideshow, next.wallpaper().shownOn(kFirst)->state.mode);
        EXPECT_TRUE(world.system.isArmed(SlideshowTimer));
    }
}

TEST_F(ResumeTest, ADisplayThatIsGoneTakesItsStateWithIt)
{
    setOn(kFirst, {a});
    setOn(kSecond, {b, c});
    world.app.shutdown();
    // The second display is removed while the program is down; only the first display's still
    // comes back, no slideshow timer runs, and the removed display's entry leaves the file.
    world.fake->removeDisplay(kSecond);

    Application& next = restart();

    ASSERT_NE(nullptr, next.wallpaper().shownOn(kFirst));
    EXPECT_EQ(ModeStill, next.wallpaper().shownOn(kFirst)->state.mode);
    EXPECT_EQ(1u, next.wallpaper().plan().size());
    EXPECT_FALSE(world.system.isArmed(SlideshowTimer));
    EXPECT_EQ(-1, savedIndex(kSecond));
}

TEST_F(ResumeTest, ASlideshowGoesOnWithThePicturesLeftAndStopsWithOneNoticeWhenNoneIs)
{
    const std::wstring d = pictures.png(L"d.png");
    setOn(kFirst, {a, b, c});
    setOn(kSecond, {c, d});
    nextSlide(); // the first shows b, the second d
    world.app.shutdown();
    // Deleting c and d leaves the first display with a and b, so after b it moves on to a; the
    // second display has no picture left, so it stops.
    ASSERT_TRUE(DeleteFileW(c.c_str()));
    ASSERT_TRUE(DeleteFileW(d.c_str()));

    Application& next = restart();

    EXPECT_EQ(a, world.fake->wallpaperOf(kFirst)) << "c is gone: the next one left";
    EXPECT_EQ(d, world.fake->wallpaperOf(kSecond)) << "the second display keeps its last picture";
    ASSERT_EQ(1u, world.system.debugLines.size());
    // The one notice is the slideshow failure for the display that has no pictures left.
    EXPECT_NE(std::wstring::npos, world.system.debugLines.front().find(pick(kSlideshowFailed, kEnglish)));
    EXPECT_TRUE(next.wallpaper().shownOn(kFirst)->resumed);
}

TEST_F(ResumeTest, ADamagedOrOversizedSavedPlanIsIgnoredAndReplacedAtTheNextChange)
{
    struct Case {
        const char* name;
        std::string bytes;
        const std::wstring* next;
    };
    // One file that does not decode as a plan and one 16 bytes over kLongestSavedPlan; each round
    // uses a different picture, so the rewritten file is known to come from that round.
    const Case cases[] = {
        {"damaged", std::string("\xff\xfe[Pl\0an]", 9), &a},
        {"oversized", std::string(kLongestSavedPlan + 16, 'x'), &b},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        world.app.shutdown();
        writeFileBytes(planFile(), test.bytes);

        Application& next = restart();

        // A bad plan file does not stop the start, and nothing is resumed from it.
        EXPECT_NE(nullptr, next.controlWindow()) << "the start went on";
        EXPECT_TRUE(next.wallpaper().plan().empty());
        setOn(kFirst, {*test.next}, &next);
        const std::vector<SavedDisplay> saved = savedPlan();
        ASSERT_EQ(1u, saved.size());
        EXPECT_EQ(std::vector<std::wstring>{*test.next}, saved.front().state.files);
    }
}

TEST_F(ResumeTest, PositionsAreSavedAtExitSessionEndAndSuspendButNotAtEveryTick)
{
    const std::wstring d = pictures.png(L"d.png");
    setOn(kFirst, {a, b, c, d});
    const auto shownIndex = [this] { return static_cast<long long>(world.app.wallpaper().shownOn(kFirst)->state.index); };
    // Setting the list writes the file at once, with index 0.
    ASSERT_EQ(0, savedIndex(kFirst));
    nextSlide();
    nextSlide();
    EXPECT_EQ(0, savedIndex(kFirst)) << "two pictures within a minute write nothing";
    // After 10 s and 20 s, the next 41 s bring the clock to 61 s since the file was written, past
    // a minute, so this step writes index 3.
    world.system.now += 41'000;
    world.fireTimer(SlideshowTimer);
    EXPECT_EQ(3, shownIndex());
    EXPECT_EQ(3, savedIndex(kFirst)) << "the next picture a minute after the file was written";

    struct Moment {
        const char* name;
        UINT message;
        WPARAM wParam;
        LRESULT answer;
    };
    // The answers each message must get: TRUE to the question about ending the session, 0 to the
    // end of session, and TRUE to suspend.
    const Moment moments[] = {
        {"sign-out asked", WM_QUERYENDSESSION, 0, TRUE},
        {"sign-out", WM_ENDSESSION, TRUE, 0},
        {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, TRUE},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        nextSlide();
        // The step just made is not yet in the file, so the equality after the message shows that
        // the message itself saved the position.
        ASSERT_NE(shownIndex(), savedIndex(kFirst));
        EXPECT_EQ(moment.answer, SendMessageW(world.app.controlWindow(), moment.message, moment.wParam, 0));
        EXPECT_EQ(shownIndex(), savedIndex(kFirst));
    }
    nextSlide();
    const long long last = shownIndex();
    ASSERT_NE(last, savedIndex(kFirst));
    // Shutdown writes the last position, which no step had saved.
    world.app.shutdown();
    EXPECT_EQ(last, savedIndex(kFirst)) << "at exit";
}

} // namespace
