// The saved plan's file and the decision of what of it is still ours at the next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/strings.h"
#include "settings/ini_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "wallpaper/saved_plan.h"

namespace {

// Tests the saved plan's encoding, the choice at start-up of which saved set-ups to resume, and
// how the engine uses both. encodeSavedPlan and decodeSavedPlan go through INI-style text. A
// decode returns nullopt for a file it rejects and an empty vector for a plan with no displays.
// resumableStates compares each saved entry with what the desktop shows now. The engine tests put
// displays on a fake desktop, write the plan file, and call loadSavedPlan and then
// resumeSavedPlan. They then finish or fail the video open requests and read back what the engine
// wrote to the file.
const std::wstring kOne = L"\\\\?\\DISPLAY#1";
const std::wstring kTwo = L"\\\\?\\DISPLAY#2";
const std::wstring kThree = L"\\\\?\\DISPLAY#3";

// Builds a saved entry. With own set, state.monitor holds the display's id. Without it,
// state.monitor stays empty, which these tests read as the set-up for every display. shell is the
// picture the desktop reports for that display, which for a video is the picture beneath it.
SavedDisplay saved(const std::wstring& display, bool own, WallpaperMode mode, std::vector<std::wstring> files,
                   const std::wstring& shell)
{
    SavedDisplay entry;
    entry.display = display;
    entry.state.mode = mode;
    entry.state.monitor = own ? display : std::wstring();
    entry.state.files = std::move(files);
    entry.shellPicture = shell;
    return entry;
}

// Builds what the desktop reports for one attached display: its id and the wallpaper file it shows
// now.
AttachedDisplay shown(const std::wstring& display, const std::wstring& wallpaper)
{
    AttachedDisplay entry;
    entry.monitorId = display;
    entry.wallpaper = wallpaper;
    return entry;
}

TEST(SavedPlanTest, EveryFieldComesBackAsItWasWritten)
{
    SavedDisplay slideshow = saved(kOne, false, ModeSlideshow, {L"C:\\a b\\ one.jpg", L"C:\\p\\two.png"}, L"C:\\p\\two.png");
    slideshow.state.fit = FitTile;
    slideshow.state.interval = 30;
    slideshow.state.index = 1;
    SavedDisplay video = saved(kTwo, true, ModeVideo, {L"D:\\clips\\sea = blue.mp4"}, L"C:\\old.jpg");
    video.state.fit = FitFit;
    video.state.position = 12.25;
    // The third entry has an empty shell picture, so the round trip must also keep an empty value.
    const std::vector<SavedDisplay> plan = {slideshow, video, saved(kThree, true, ModeStill, {L"C:\\s.jpg"}, L"")};

    const auto read = decodeSavedPlan(encodeSavedPlan(plan));

    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(plan, *read);
    // An empty plan must still decode to a value. A decode that fails would give nullopt instead,
    // and callers treat that as a damaged file.
    const auto none = decodeSavedPlan(encodeSavedPlan({}));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(SavedPlanTest, ADamagedOrOversizedFileIsIgnoredWhole)
{
    const std::vector<SavedDisplay> plan = {saved(kOne, true, ModeStill, {L"C:\\s.jpg"}, L"C:\\s.jpg"),
                                            saved(kTwo, true, ModeSlideshow, {L"C:\\a.jpg", L"C:\\b.jpg"}, L"")};
    // The good file is turned back into text so each case can change one key and encode it again.
    // Because find replaces only the first match, each change lands in the first section that
    // holds that key.
    const std::wstring good = decodeIniBytes(encodeSavedPlan(plan));
    const auto replaced = [&good](const std::wstring& from, const std::wstring& to) {
        std::wstring text = good;
        const std::size_t at = text.find(from);
        // If the key is not in the encoder's output, the text stays unchanged and the case would
        // test the good file. This check names the key that was missing.
        EXPECT_NE(std::wstring::npos, at) << utf8(from);
        if (at != std::wstring::npos)
            text.replace(at, from.size(), to);
        return encodeIniText(text);
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case must make the whole decode fail, not just drop one display. For the timer case,
    // 4294968 seconds is 4,294,968,000 ms, which is one step past the 4,294,967,295 that 32 bits
    // can hold. The ListOf case points the first display at the list of a section written after
    // it.
    const Case cases[] = {
        {"empty", ""},
        {"not a plan", "\x01\x02garbage"},
        {"another version", replaced(L"Version=\"1\"", L"Version=\"2\"")},
        {"more displays than sections", replaced(L"Displays=\"2\"", L"Displays=\"3\"")},
        {"a count that is not a number", replaced(L"Displays=\"2\"", L"Displays=\"two\"")},
        {"an unknown mode", replaced(L"Mode=\"1\"", L"Mode=\"7\"")},
        {"an interval of nothing", replaced(L"Interval=\"10\"", L"Interval=\"0\"")},
        {"an index past the files", replaced(L"Index=\"0\"", L"Index=\"1\"")},
        {"a missing file", replaced(L"File2=\"C:\\b.jpg\"", L"")},
        {"a slideshow of one picture", replaced(L"Files=\"2\"", L"Files=\"1\"")},
        {"a position that is not a number", replaced(L"Position=\"0.000\"", L"Position=\"soon\"")},
        {"a number too long", replaced(L"Interval=\"10\"", L"Interval=\"99999999999999999999999\"")},
        {"an interval the menu does not offer", replaced(L"Interval=\"10\"", L"Interval=\"7\"")},
        {"an interval past the timer's milliseconds", replaced(L"Interval=\"10\"", L"Interval=\"4294968\"")},
        {"a list of a section still to come", replaced(L"Files=\"1\"", L"ListOf=\"2\"")},
        {"too long", std::string(kLongestSavedPlan + 1, ' ')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(decodeSavedPlan(test.bytes).has_value());
    }
}

TEST(SavedPlanTest, ALargeSlideshowOnSeveralDisplaysIsWrittenOnceAndReadBack)
{
    std::vector<std::wstring> files;
    // Three displays share one list of 20,000 paths. The plan stays within kLongestSavedPlan only
    // if the shared list is written once and not three times.
    for (int i = 0; i < 20'000; ++i)
        files.push_back(L"D:\\Pictures\\Holidays 2024\\Family and friends\\IMG_" + std::to_wstring(100000 + i) +
                        L".jpg");
    std::vector<SavedDisplay> plan;
    for (const std::wstring& display : {kOne, kTwo, kThree}) {
        plan.push_back(saved(display, false, ModeSlideshow, files, files[7]));
        plan.back().state.index = 7;
    }

    const std::string bytes = encodeSavedPlan(plan);

    EXPECT_LE(bytes.size(), kLongestSavedPlan);
    const auto read = decodeSavedPlan(bytes);
    ASSERT_TRUE(read.has_value());
    // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print the 60,000 paths
    // on both sides.
    EXPECT_TRUE(plan == *read);

    // What would be too long to read back is not written at all.
    for (int i = 0; i < 40'000; ++i)
        files.push_back(L"D:\\Pictures\\Holidays 2024\\Family and friends\\IMG_" + std::to_wstring(200000 + i) +
                        L".jpg");
    // The first display now gets a list of 60,000 paths and a monitor of its own, so its list is
    // no longer the one the others share.
    plan.front().state.files = files;
    plan.front().state.monitor = kOne;
    // When the result would be longer than the decoder accepts, the encoder returns an empty
    // string and writes nothing.
    EXPECT_TRUE(encodeSavedPlan(plan).empty());
}

TEST(SavedPlanTest, AFileOfTheFirstVersionWithEveryListWrittenOutStillReads)
{
    // This is the older layout, in which each display writes out its own list in full and no
    // section refers to another's. Fit 4, Interval 10 and Position 0.000 must decode to the
    // defaults that saved() leaves in place, because the expected entries never set them.
    const std::wstring text =
        L"[Plan]\r\nVersion=\"1\"\r\nDisplays=\"2\"\r\n"
        L"[Display1]\r\nId=\"\\\\?\\DISPLAY#1\"\r\nEveryDisplay=\"1\"\r\nMode=\"2\"\r\nFit=\"4\"\r\n"
        L"Interval=\"10\"\r\nIndex=\"1\"\r\nPosition=\"0.000\"\r\nShell=\"C:\\b.jpg\"\r\n"
        L"Files=\"2\"\r\nFile1=\"C:\\a.jpg\"\r\nFile2=\"C:\\b.jpg\"\r\n"
        L"[Display2]\r\nId=\"\\\\?\\DISPLAY#2\"\r\nEveryDisplay=\"1\"\r\nMode=\"2\"\r\nFit=\"4\"\r\n"
        L"Interval=\"10\"\r\nIndex=\"1\"\r\nPosition=\"0.000\"\r\nShell=\"C:\\b.jpg\"\r\n"
        L"Files=\"2\"\r\nFile1=\"C:\\a.jpg\"\r\nFile2=\"C:\\b.jpg\"\r\n";
    // EveryDisplay="1" comes back as an empty monitor and Mode="2" as ModeSlideshow, as the
    // expected entries show.
    SavedDisplay one = saved(kOne, false, ModeSlideshow, {L"C:\\a.jpg", L"C:\\b.jpg"}, L"C:\\b.jpg");
    one.state.index = 1;
    SavedDisplay two = one;
    two.display = kTwo;

    const auto read = decodeSavedPlan(encodeIniText(text));

    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((std::vector<SavedDisplay>{one, two}), *read);
}

TEST(SavedPlanTest, OnlyDisplaysThatStillShowTheirPictureAreTakenUp)
{
    // For the video on kTwo, the desktop shows the shell picture beneath it, so that picture is
    // what must still be in place.
    const std::vector<SavedDisplay> plan = {
        saved(kOne, true, ModeStill, {L"C:\\s.jpg"}, L"C:\\s.jpg"),
        saved(kTwo, true, ModeVideo, {L"C:\\v.mp4"}, L"C:\\under.jpg"),
    };
    struct Case {
        const char* name;
        std::vector<AttachedDisplay> desktop;
        std::vector<std::wstring> resumed;
    };
    // Paths are compared without regard to letter case. A display that is not in the plan is
    // ignored, even when it shows one of the plan's pictures.
    const Case cases[] = {
        {"both as they were", {shown(kOne, L"C:\\s.jpg"), shown(kTwo, L"C:\\under.jpg")}, {kOne, kTwo}},
        {"letter case is no change", {shown(kOne, L"c:\\S.JPG"), shown(kTwo, L"C:\\under.jpg")}, {kOne, kTwo}},
        {"another picture on the first", {shown(kOne, L"C:\\theirs.jpg"), shown(kTwo, L"C:\\under.jpg")}, {kTwo}},
        {"the second is gone", {shown(kOne, L"C:\\s.jpg")}, {kOne}},
        {"a new display shows nothing of ours", {shown(kThree, L"C:\\s.jpg"), shown(kOne, L"C:\\s.jpg")}, {kOne}},
        {"nothing left", {shown(kThree, L"C:\\under.jpg")}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::wstring> resumed;
        for (const SavedDisplay& entry : resumableStates(plan, test.desktop)) {
            // Each resumed set-up in this plan belongs to its own display, so its monitor must
            // equal the display it was saved for.
            EXPECT_EQ(entry.display, entry.state.monitor);
            resumed.push_back(entry.display);
        }
        EXPECT_EQ(test.resumed, resumed);
    }
}

TEST(SavedPlanTest, TheSetUpForEveryDisplayComesBackWholeOrAsOwnSetUps)
{
    // kOne and kTwo share one slideshow for every display, while kThree has a still picture of its
    // own.
    const std::vector<SavedDisplay> plan = {
        saved(kOne, false, ModeSlideshow, {L"C:\\a.jpg", L"C:\\b.jpg"}, L"C:\\b.jpg"),
        saved(kTwo, false, ModeSlideshow, {L"C:\\a.jpg", L"C:\\b.jpg"}, L"C:\\b.jpg"),
        saved(kThree, true, ModeStill, {L"C:\\s.jpg"}, L"C:\\s.jpg"),
    };
    struct Case {
        const char* name;
        std::vector<AttachedDisplay> desktop;
        // The monitors of what comes back, in its order ("every": the set-up for every display).
        std::vector<std::wstring> monitors;
    };
    // The every-display set-up comes back whole when each of its displays that is still attached
    // shows one of its pictures. If one of them shows something else, the other displays each get
    // a set-up of their own. In these cases the own set-ups come before the whole one.
    const Case cases[] = {
        {"all as they were",
         {shown(kOne, L"C:\\b.jpg"), shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\s.jpg")},
         {kThree, L"every"}},
        {"one of its displays gone", {shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\s.jpg")}, {kThree, L"every"}},
        {"one of its displays changed",
         {shown(kOne, L"C:\\theirs.jpg"), shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\s.jpg")},
         {kThree, kTwo}},
        {"its displays changed", {shown(kOne, L"C:\\x.jpg"), shown(kTwo, L"C:\\y.jpg")}, {}},
        // Not on the display whose own picture someone else changed: it would show there next.
        {"another display's own picture changed",
         {shown(kOne, L"C:\\b.jpg"), shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\theirs.jpg")},
         {kOne, kTwo}},
        // A step after the last save: any picture of its own is still the slideshow's.
        {"a step after the save",
         {shown(kOne, L"C:\\a.jpg"), shown(kTwo, L"C:\\a.jpg"), shown(kThree, L"C:\\s.jpg")},
         {kThree, L"every"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::wstring> monitors;
        for (const SavedDisplay& entry : resumableStates(plan, test.desktop))
            monitors.push_back(entry.state.monitor.empty() ? L"every" : entry.state.monitor);
        EXPECT_EQ(test.monitors, monitors);
    }
}

} // namespace

namespace {

// The engine takes up a saved plan of three displays: a video of the first's own, a slideshow of
// the second's own, and a video for every other display, which is the third.
TEST(SavedPlanEngineTest, EachDisplayTakesUpItsOwnAndEachVideoOpensOnItsOwnWithoutAnUndo)
{
    WallpaperWorld world;
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    const std::wstring c = pictures.png(L"c.png");
    const std::wstring sea = world.folder / L"sea.mp4";
    const std::wstring sky = world.folder / L"sky.mp4";
    writeFileBytes(sea, "not decoded here");
    writeFileBytes(sky, "not decoded here");
    // kTwo already shows b, which is where its slideshow stood at index 1. Resuming moves it on to
    // c.
    world.fake->addDisplay(kOne, {0, 0, 1920, 1080}, L"C:\\under one.jpg");
    world.fake->addDisplay(kTwo, {1920, 0, 3840, 1080}, b);
    world.fake->addDisplay(kThree, {3840, 0, 5760, 1080}, L"C:\\under three.jpg");
    // The video set-ups keep the pictures beneath them as their shell pictures. Resuming leaves
    // those desktop wallpapers as they are and asks for a video to be opened.
    SavedDisplay first = saved(kOne, true, ModeVideo, {sea}, L"C:\\under one.jpg");
    first.state.position = 7.5;
    SavedDisplay second = saved(kTwo, true, ModeSlideshow, {a, b, c}, b);
    second.state.index = 1;
    const SavedDisplay third = saved(kThree, false, ModeVideo, {sky}, L"C:\\under three.jpg");
    const std::wstring file = world.settings.dataFolder() + L"\\" + kSavedPlanFileName;
    writeFileBytes(file, encodeSavedPlan({first, second, third}));

    world.engine.loadSavedPlan();
    world.engine.resumeSavedPlan();

    EXPECT_EQ(c, world.fake->wallpaperOf(kTwo)) << "the slideshow's next picture, on its own display only";
    EXPECT_EQ(L"C:\\under one.jpg", world.fake->wallpaperOf(kOne));
    EXPECT_EQ(L"C:\\under three.jpg", world.fake->wallpaperOf(kThree));
    ASSERT_EQ(2u, world.events.openRequests.size());
    const auto& own = world.events.openRequests[0];
    const auto& every = world.events.openRequests[1];
    EXPECT_NE(own.change, every.change) << "each video is a change of its own";
    EXPECT_EQ(kOne, own.state.monitor);
    EXPECT_DOUBLE_EQ(7.5, own.state.position);
    EXPECT_EQ(L"", every.state.monitor);
    // The every-display video must skip the displays that have set-ups of their own, in the order
    // the engine lists them.
    EXPECT_EQ((std::vector<std::wstring>{kTwo, kOne}), every.excluded);
    const auto kept = decodeSavedPlan(readFileBytes(file));
    ASSERT_TRUE(kept.has_value());
    // Until the videos are ready, the file still holds the video entries, so a crash at this point
    // can still resume them.
    EXPECT_EQ(3u, kept->size()) << "until the videos show, the file keeps them";

    // The two requests finish one after the other, each with its own change id.
    ASSERT_EQ(S_OK, world.engine.videosReady(own.change));
    ASSERT_EQ(S_OK, world.engine.videosReady(every.change));

    ASSERT_EQ(3u, world.engine.plan().size());
    for (const PlannedWallpaper& planned : world.engine.plan())
        EXPECT_TRUE(planned.resumed) << utf8(planned.state.monitor);
    // A resumed plan leaves nothing to undo. After the ready calls, the file holds the slideshow
    // at index 2, where it moved to on resume.
    EXPECT_FALSE(world.engine.undoEntry().has_value());
    const auto written = decodeSavedPlan(readFileBytes(file));
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(3u, written->size());
    EXPECT_EQ(2u, (*written)[1].state.index) << "the slideshow's place";
    EXPECT_TRUE(world.notifications().empty());
}

// Two videos of the displays' own and a still for every other display come back; a change to
// the third display and the first video's failure leave the second video opening and then shown.
TEST(SavedPlanEngineTest, ResumedVideosOutliveAChangeElsewhereAndEachOthersFailure)
{
    WallpaperWorld world;
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring sea = world.folder / L"sea.mp4";
    const std::wstring sky = world.folder / L"sky.mp4";
    writeFileBytes(sea, "not decoded here");
    writeFileBytes(sky, "not decoded here");
    world.fake->addDisplay(kOne, {0, 0, 1920, 1080}, L"C:\\under one.jpg");
    world.fake->addDisplay(kTwo, {1920, 0, 3840, 1080}, L"C:\\under two.jpg");
    world.fake->addDisplay(kThree, {3840, 0, 5760, 1080}, L"C:\\three.jpg");
    const std::wstring file = world.settings.dataFolder() + L"\\" + kSavedPlanFileName;
    // Only two displays are saved. kThree is not in the plan, and it gets its own change below.
    writeFileBytes(file, encodeSavedPlan({saved(kOne, true, ModeVideo, {sea}, L"C:\\under one.jpg"),
                                          saved(kTwo, true, ModeVideo, {sky}, L"C:\\under two.jpg")}));
    world.engine.loadSavedPlan();
    world.engine.resumeSavedPlan();
    ASSERT_EQ(2u, world.events.openRequests.size());
    const auto first = world.events.openRequests[0];
    const auto second = world.events.openRequests[1];

    // Applying a picture to kThree starts a change on that display only. The pending video opens
    // must survive it.
    ASSERT_EQ(S_OK, world.settings.setTargetMonitor(kThree));
    world.engine.applyFileList({a});
    EXPECT_TRUE(world.events.cancelledChanges.empty()) << "a change to another display cancels no video";
    // Once the first video fails, the engine still reports a video opening, because the second
    // request is pending.
    world.engine.changeFailed(first.change);
    EXPECT_TRUE(world.engine.videoOpening());

    ASSERT_EQ(S_OK, world.engine.videosReady(second.change));
    ASSERT_NE(nullptr, world.engine.shownOn(kTwo));
    EXPECT_EQ(ModeVideo, world.engine.shownOn(kTwo)->state.mode);
    // kOne shows nothing from the engine after its failure. The file then lists the kTwo video and
    // the still on kThree, and has no entry for kOne.
    EXPECT_EQ(nullptr, world.engine.shownOn(kOne));
    const auto written = decodeSavedPlan(readFileBytes(file));
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(2u, written->size());
    EXPECT_EQ(kTwo, (*written)[0].display);
    EXPECT_EQ(ModeVideo, (*written)[0].state.mode);
    EXPECT_EQ(kThree, (*written)[1].display);
}

} // namespace

namespace {

// The engine keeps the saved plan as good as a crash at any moment needs.
class PlanSavingTest : public ::testing::Test {
protected:
    // Each test starts from a desktop of two displays and runs the start-up calls with no plan
    // file written first.
    void SetUp() override
    {
        world.fake->addDisplay(kOne, {0, 0, 1920, 1080}, L"C:\\under one.jpg");
        world.fake->addDisplay(kTwo, {1920, 0, 3840, 1080}, L"C:\\under two.jpg");
        world.engine.loadSavedPlan();
        world.engine.resumeSavedPlan();
    }

    std::wstring file() const { return world.settings.dataFolder() + L"\\" + kSavedPlanFileName; }
    std::vector<SavedDisplay> written() const
    {
        // A file that is missing or does not decode reads as an empty plan, so size checks fail
        // instead of throwing.
        return decodeSavedPlan(readFileBytes(file())).value_or(std::vector<SavedDisplay>{});
    }
    // Aims the next change at one display, applies the clip and completes its open request, giving
    // back the id of the video that now shows.
    VideoId showVideo(const std::wstring& display, const std::wstring& clip)
    {
        EXPECT_EQ(S_OK, world.settings.setTargetMonitor(display));
        world.engine.applyFileList({clip});
        // The request is copied because later open requests can add to the vector.
        const RecordingWallpaperEvents::OpenRequest request = world.events.openRequests.back();
        EXPECT_EQ(S_OK, world.engine.videosReady(request.change));
        return request.video;
    }

    WallpaperWorld world;
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
};

TEST_F(PlanSavingTest, APlayingVideosPositionIsSavedAtLeastOnceAMinute)
{
    showVideo(kOne, L"C:\\clips\\sea.mp4");
    // The recording events report the video as shown at 42 seconds, which is the value that a save
    // when due should pick up.
    world.events.shown = true;
    world.events.position = 42.0;

    // Thirty seconds in, nothing new is written, and the file keeps position 0 from when the video
    // was shown.
    world.now += 30'000;
    world.engine.savePositionsWhenDue();
    ASSERT_EQ(1u, written().size());
    EXPECT_DOUBLE_EQ(0.0, written().front().state.position) << "not twice within the minute";

    // At sixty seconds the minute has passed, so the current position is written.
    world.now += 30'000;
    world.engine.savePositionsWhenDue();
    EXPECT_DOUBLE_EQ(42.0, written().front().state.position);
}

TEST_F(PlanSavingTest, AFitAndAStoppedVideoAreSavedAsTheyAreNow)
{
    // No target display is set here, and two entries are written, one for each display.
    world.engine.applyFileList({a});
    world.engine.setFit(FitCenter);
    ASSERT_EQ(2u, written().size());
    EXPECT_EQ(FitCenter, written().front().state.fit);

    const VideoId video = showVideo(kTwo, L"C:\\clips\\sea.mp4");
    const std::wstring frame = world.settings.newDataFilePath();
    ASSERT_TRUE(CopyFileW(a.c_str(), frame.c_str(), FALSE));
    // Stopping a video with a saved frame turns that display's entry into a still picture whose
    // only file is that frame.
    ASSERT_EQ(S_OK, world.engine.videoStopped(video, frame));
    const std::vector<SavedDisplay> saved = written();
    ASSERT_EQ(2u, saved.size());
    EXPECT_EQ(ModeStill, saved[1].state.mode);
    EXPECT_EQ(std::vector<std::wstring>{frame}, saved[1].state.files);
}

TEST_F(PlanSavingTest, APlanThatCannotBeWrittenIsToldOnceAndWrittenAtTheNextChance)
{
    world.engine.applyFileList({a});
    const std::string before = readFileBytes(file());
    {
        // Held open without sharing: the write fails.
        const UniqueFile held(
            CreateFileW(file().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        // Two failed saves in a row must lead to a single notification, which starts with the
        // app's prefix and the plan-save-failed text.
        world.engine.setFit(FitCenter);
        world.engine.setFit(FitTile);
        ASSERT_EQ(1u, world.notifications().size());
        EXPECT_EQ(
            0u, world.notifications().front().rfind(L"Peltorine: " + std::wstring(pick(kPlanSaveFailed, kEnglish)), 0))
            << utf8(world.notifications().front());
    }
    // The failed writes left the earlier bytes untouched, so a crash at this point would still
    // find a readable plan.
    EXPECT_EQ(before, readFileBytes(file())) << "the last good file stays";
    // Once the handle is closed, the next change writes the current fit and raises no second
    // notification.
    world.engine.setFit(FitCenter);
    EXPECT_EQ(FitCenter, written().front().state.fit);
    EXPECT_EQ(1u, world.notifications().size());
}

} // namespace
