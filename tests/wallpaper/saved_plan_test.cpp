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

const std::wstring kOne = L"\\\\?\\DISPLAY#1";
const std::wstring kTwo = L"\\\\?\\DISPLAY#2";
const std::wstring kThree = L"\\\\?\\DISPLAY#3";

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
    const std::vector<SavedDisplay> plan = {slideshow, video, saved(kThree, true, ModeStill, {L"C:\\s.jpg"}, L"")};

    const auto read = decodeSavedPlan(encodeSavedPlan(plan));

    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(plan, *read);
    const auto none = decodeSavedPlan(encodeSavedPlan({}));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(SavedPlanTest, ADamagedOrOversizedFileIsIgnoredWhole)
{
    const std::vector<SavedDisplay> plan = {saved(kOne, true, ModeStill, {L"C:\\s.jpg"}, L"C:\\s.jpg"),
                                            saved(kTwo, true, ModeSlideshow, {L"C:\\a.jpg", L"C:\\b.jpg"}, L"")};
    const std::wstring good = decodeIniBytes(encodeSavedPlan(plan));
    const auto replaced = [&good](const std::wstring& from, const std::wstring& to) {
        std::wstring text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(std::wstring::npos, at) << utf8(from);
        if (at != std::wstring::npos)
            text.replace(at, from.size(), to);
        return encodeIniText(text);
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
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
        {"too long", std::string(kLongestSavedPlan + 1, ' ')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(decodeSavedPlan(test.bytes).has_value());
    }
}

TEST(SavedPlanTest, OnlyDisplaysThatStillShowTheirPictureAreTakenUp)
{
    const std::vector<SavedDisplay> plan = {
        saved(kOne, true, ModeStill, {L"C:\\s.jpg"}, L"C:\\s.jpg"),
        saved(kTwo, true, ModeVideo, {L"C:\\v.mp4"}, L"C:\\under.jpg"),
    };
    struct Case {
        const char* name;
        std::vector<AttachedDisplay> desktop;
        std::vector<std::wstring> resumed;
    };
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
            EXPECT_EQ(entry.display, entry.state.monitor);
            resumed.push_back(entry.display);
        }
        EXPECT_EQ(test.resumed, resumed);
    }
}

TEST(SavedPlanTest, TheSetUpForEveryDisplayComesBackWholeOrAsOwnSetUps)
{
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
    const Case cases[] = {
        {"all as they were",
         {shown(kOne, L"C:\\b.jpg"), shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\s.jpg")},
         {kThree, L"every"}},
        {"one of its displays gone", {shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\s.jpg")}, {kThree, L"every"}},
        {"one of its displays changed",
         {shown(kOne, L"C:\\theirs.jpg"), shown(kTwo, L"C:\\b.jpg"), shown(kThree, L"C:\\s.jpg")},
         {kThree, kTwo}},
        {"its displays changed", {shown(kOne, L"C:\\x.jpg"), shown(kTwo, L"C:\\y.jpg")}, {}},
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
TEST(SavedPlanEngineTest, EachDisplayTakesUpItsOwnAndTheVideosOpenTogetherWithoutAnUndo)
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
    world.fake->addDisplay(kOne, {0, 0, 1920, 1080}, L"C:\\under one.jpg");
    world.fake->addDisplay(kTwo, {1920, 0, 3840, 1080}, b);
    world.fake->addDisplay(kThree, {3840, 0, 5760, 1080}, L"C:\\under three.jpg");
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
    EXPECT_EQ(own.change, every.change) << "one change opens both";
    EXPECT_EQ(kOne, own.state.monitor);
    EXPECT_DOUBLE_EQ(7.5, own.state.position);
    EXPECT_EQ(L"", every.state.monitor);
    EXPECT_EQ((std::vector<std::wstring>{kTwo, kOne}), every.excluded);
    const auto kept = decodeSavedPlan(readFileBytes(file));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(3u, kept->size()) << "until the videos show, the file keeps them";

    ASSERT_EQ(S_OK, world.engine.videosReady(own.change));

    ASSERT_EQ(3u, world.engine.plan().size());
    for (const PlannedWallpaper& planned : world.engine.plan())
        EXPECT_TRUE(planned.resumed) << utf8(planned.state.monitor);
    EXPECT_FALSE(world.engine.undoEntry().has_value());
    const auto written = decodeSavedPlan(readFileBytes(file));
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(3u, written->size());
    EXPECT_EQ(2u, (*written)[1].state.index) << "the slideshow's place";
    EXPECT_TRUE(world.notifications().empty());
}

} // namespace
