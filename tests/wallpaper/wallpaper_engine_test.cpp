// Wallpaper commits, the one level of undo and fit changes, against the fake shell object.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/wallpaper_world.h"
#include "common/strings.h"

namespace {

// Tests WallpaperEngine against the fake shell object. The rollback property fails each shell call
// of an operation in turn and compares snapshots of desktop, state and undo record with a
// failure-free run. Further tests cover commitState's answers, the single level of undo,
// unreadable or unplugged displays, a locked settings file, a picture that is already shown and
// fit changes. Every world is first set up by twoDisplays, and fake->clearCalls() is called before
// acting so call counts cover only the operation under test.
constexpr HRESULT kInjected = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
// A display that no longer exists; the rollback check accepts this code as well as the injected
// one.
constexpr HRESULT kDisplayNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
constexpr const wchar_t* kOld1 = L"C:\\Windows\\Web\\Wallpaper\\old one.jpg";
constexpr const wchar_t* kOld2 = L"C:\\Windows\\Web\\Wallpaper\\old two.jpg";
constexpr COLORREF kColour = RGB(0x11, 0x66, 0x99);

// folder is declared first, so it exists before the four pictures are written into it, each in its
// own colour and format.
struct Pictures {
    PictureFolder folder;
    std::wstring a = folder.png(L"a.png", RGB(255, 0, 0));
    std::wstring b = folder.jpeg(L"b.jpg", RGB(0, 255, 0));
    std::wstring c = folder.png(L"c.png", RGB(0, 0, 255));
    std::wstring d = folder.jpeg(L"d.jpeg", RGB(255, 255, 0));
};

// Two displays with pictures of the shell's own, under Center on a coloured background.
void twoDisplays(WallpaperWorld& world)
{
    world.fake->addDisplay(kDisplay1, kRect1, kOld1);
    world.fake->addDisplay(kDisplay2, kRect2, kOld2);
    // Center and a background colour differ from the Fill default, so a first change visibly
    // alters the desktop.
    world.fake->setPosition(DWPOS_CENTER);
    world.fake->setBackgroundColor(kColour);
    // The settings hold Fill, the default, without a key in the file yet.
    ASSERT_EQ(FitFill, world.settings.fitMode());
}

bool changesDesktop(const FakeDesktopCall& call)
{
    // A prefix test: every Set... method, plus Enable and AdvanceSlideshow, counts as a write;
    // reads such as GetWallpaper do not.
    return call.method.rfind(L"Set", 0) == 0 || call.method == L"Enable" || call.method == L"AdvanceSlideshow";
}

int desktopChanges(const FakeDesktopWallpaper& fake)
{
    // Counts only writes, for tests where the engine may read the desktop but must not change it.
    int count = 0;
    for (const FakeDesktopCall& call : fake.calls())
        count += changesDesktop(call) ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------
// The rollback property: whichever single call to the shell fails, an operation either
// reports one failure and leaves everything exactly as it was, or carries on to exactly the
// result it has without the failure.

struct RollbackScenario {
    const char* name;
    // Brings a fresh world to the scenario's starting point; it must produce no notification.
    void (*arrange)(WallpaperWorld&, const Pictures&);
    // The operation whose shell calls are failed one at a time.
    void (*act)(WallpaperWorld&, const Pictures&);
    // The message text expected when the operation reports a failure.
    const LocalizedText* failureText;
};

void arrangeTwoDisplays(WallpaperWorld& world, const Pictures&)
{
    twoDisplays(world);
}
void arrangeTargetDisplay(WallpaperWorld& world, const Pictures&)
{
    twoDisplays(world);
    // Only kDisplay2 is targeted, so the change touches one display.
    ASSERT_EQ(S_OK, world.settings.setTargetMonitor(kDisplay2));
}
void arrangeShellSlideshow(WallpaperWorld& world, const Pictures& pictures)
{
    twoDisplays(world);
    // The shell's own slideshow, shuffled, with a 60000 ms interval.
    world.fake->setShellSlideshow(makeShellItemArray({pictures.c, pictures.d}), DSO_SHUFFLEIMAGES, 60000);
}
void arrangeDisabledDesktop(WallpaperWorld& world, const Pictures&)
{
    twoDisplays(world);
    // A disabled desktop where the second display shows no picture.
    world.fake->setWallpaperOf(kDisplay2, L"");
    world.fake->setEnabled(false);
}
void arrangeSpan(WallpaperWorld& world, const Pictures&)
{
    twoDisplays(world);
    world.fake->setWallpaperOf(kDisplay1, kOld1);
    // Both displays show the same picture under Span.
    world.fake->setWallpaperOf(kDisplay2, kOld1);
    world.fake->setPosition(DWPOS_SPAN);
    ASSERT_EQ(S_OK, world.settings.setFitMode(FitSpan));
    ASSERT_EQ(S_OK, world.settings.setTargetMonitor(kDisplay1)); // Span ignores it
}
void arrangeStillShown(WallpaperWorld& world, const Pictures& pictures)
{
    twoDisplays(world);
    world.engine.applyFileList({pictures.a});
}
void arrangeStillAfterSlideshow(WallpaperWorld& world, const Pictures& pictures)
{
    twoDisplays(world);
    ASSERT_EQ(S_OK, world.settings.setSlideshowInterval(5));
    world.engine.applyFileList({pictures.a, pictures.b});
    world.engine.advanceSlideshow();
    // The still picture c replaces a running slideshow, so undo must bring the slideshow back.
    world.engine.applyFileList({pictures.c});
}
void arrangeSlideshowOverShellSlideshow(WallpaperWorld& world, const Pictures& pictures)
{
    arrangeShellSlideshow(world, pictures);
    world.engine.applyFileList({pictures.a, pictures.b});
}
void arrangeStillOnDisabledDesktop(WallpaperWorld& world, const Pictures& pictures)
{
    arrangeDisabledDesktop(world, pictures);
    world.engine.applyFileList({pictures.a});
}
void arrangeSlideshowRunning(WallpaperWorld& world, const Pictures& pictures)
{
    twoDisplays(world);
    world.engine.applyFileList({pictures.a, pictures.b, pictures.c});
}
void arrangeDefaultStored(WallpaperWorld& world, const Pictures& pictures)
{
    twoDisplays(world);
    ASSERT_EQ(S_OK, world.settings.setDefaultWallpaper(pictures.d));
}

void dropA(WallpaperWorld& world, const Pictures& pictures)
{
    world.engine.applyFileList({pictures.a});
}
void dropAB(WallpaperWorld& world, const Pictures& pictures)
{
    // Given in reverse order; the engine sorts them.
    world.engine.applyFileList({pictures.b, pictures.a});
}
void undo(WallpaperWorld& world, const Pictures&)
{
    world.engine.undoLastChange();
}
void fitCenter(WallpaperWorld& world, const Pictures&)
{
    world.engine.setFit(FitCenter);
}
void fitTile(WallpaperWorld& world, const Pictures&)
{
    world.engine.setFit(FitTile);
}
void restoreDefault(WallpaperWorld& world, const Pictures&)
{
    world.engine.showDefaultWallpaper();
}

// Lets gtest print the scenario's name instead of its bytes.
void PrintTo(const RollbackScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

const RollbackScenario kRollbackScenarios[] = {
    {"StillOnEveryDisplay", arrangeTwoDisplays, dropA, &kWallpaperChangeFailed},
    {"StillOnOneDisplay", arrangeTargetDisplay, dropA, &kWallpaperChangeFailed},
    {"SlideshowOverTheShellsOwnSlideshow", arrangeShellSlideshow, dropAB, &kWallpaperChangeFailed},
    {"StillOnADisabledDesktop", arrangeDisabledDesktop, dropA, &kWallpaperChangeFailed},
    {"StillUnderSpan", arrangeSpan, dropA, &kWallpaperChangeFailed},
    {"DefaultWallpaper", arrangeDefaultStored, restoreDefault, &kWallpaperChangeFailed},
    {"UndoOfAStill", arrangeStillShown, undo, &kWallpaperChangeFailed},
    {"UndoThatBringsASlideshowBack", arrangeStillAfterSlideshow, undo, &kWallpaperChangeFailed},
    {"UndoToTheShellsOwnSlideshow", arrangeSlideshowOverShellSlideshow, undo, &kWallpaperChangeFailed},
    {"UndoOnADisabledDesktop", arrangeStillOnDisabledDesktop, undo, &kWallpaperChangeFailed},
    {"FitChangeOfAStill", arrangeStillShown, fitCenter, &kFitChangeFailed},
    {"FitChangeOfASlideshow", arrangeSlideshowRunning, fitTile, &kFitChangeFailed},
};

class RollbackProperty : public ::testing::TestWithParam<RollbackScenario> {
protected:
    // The pictures are written once and shared by every scenario in the suite.
    static void SetUpTestSuite() { pictures = std::make_unique<Pictures>(); }
    static void TearDownTestSuite() { pictures.reset(); }

    // A world after the scenario's arrangement, which must itself have gone without a message.
    static std::unique_ptr<WallpaperWorld> arranged(const RollbackScenario& scenario)
    {
        auto world = std::make_unique<WallpaperWorld>();
        scenario.arrange(*world, *pictures);
        EXPECT_TRUE(world->notifications().empty()) << "arrangement failed";
        // Cleared so totalCalls counts only the operation's calls.
        world->fake->clearCalls();
        return world;
    }

    static std::unique_ptr<Pictures> pictures;
};
std::unique_ptr<Pictures> RollbackProperty::pictures;

TEST_P(RollbackProperty, EachFailingShellCallLeavesAllOrNothing)
{
    const RollbackScenario& scenario = GetParam();

    // A run without any failure gives the image to expect on success and the operation's call
    // count.
    const auto reference = arranged(scenario);
    const WorldImage referenceBefore = imageOf(*reference);
    scenario.act(*reference, *pictures);
    ASSERT_TRUE(reference->notifications().empty()) << "the operation fails even without an injected failure";
    const WorldImage succeeded = imageOf(*reference);
    // A scenario whose operation changes nothing could not tell a rollback from a success, so it
    // is rejected.
    ASSERT_NE(referenceBefore, succeeded) << "the operation changes nothing, so it proves nothing";
    const int operationCalls = reference->fake->totalCalls();

    for (int n = 1;; ++n) {
        // Bounds the loop if a failure made the operation call the shell more often than the
        // reference run.
        ASSERT_LE(n, operationCalls + 1);
        const auto world = arranged(scenario);
        const WorldImage before = imageOf(*world);
        const size_t linesBefore = world->notifications().size();
        world->fake->failNthCall(n, kInjected);
        scenario.act(*world, *pictures);

        // With three calls, n = 4 is never reached; the operation must then end exactly as in the
        // reference run, and only at n = operationCalls + 1.
        if (world->fake->totalCalls() < n) {
            // The injected failure was never reached: the operation ran as without it.
            EXPECT_EQ(operationCalls + 1, n);
            EXPECT_EQ(succeeded, imageOf(*world));
            break;
        }
        SCOPED_TRACE(::testing::Message()
                     << "call " << n << " failed: " << ::testing::PrintToString(world->fake->calls()[n - 1]));
        // Takes only messages produced by the operation, not by the arrangement.
        const std::vector<std::wstring> lines(world->notifications().begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                              world->notifications().end());
        // No message means the operation claimed success, so the result must match the reference
        // run except for the two tolerated cases below.
        if (lines.empty()) {
            const FakeDesktopCall& failed = world->fake->calls()[n - 1];
            WorldImage expected = succeeded;
            // A SetWallpaper whose second argument is empty puts back "no picture".
            if (failed.method == L"SetWallpaper" && failed.arguments.size() == 2 && failed.arguments[1].empty()) {
                // Putting back "no picture" on a disabled desktop may be refused by the shell; the
                // desktop shows no picture either way, so only that display's path may differ.
                expected.desktop.displays = world->fake->state().displays;
            }
            if (failed.method == L"GetMonitorRECT" || failed.method == L"GetWallpaper" ||
                failed.method == L"GetMonitorDevicePathAt") {
                // A display that could not be read, and whose picture the operation does not
                // touch, is left out of the undo record and the operation goes on.
                expected.undo = imageOf(*world).undo;
                // For the other two read calls, whose first argument names a display, the undo
                // record must not mention that display; GetMonitorDevicePathAt is left out of this
                // check.
                if (failed.method != L"GetMonitorDevicePathAt") {
                    EXPECT_EQ(std::wstring::npos, expected.undo.find(failed.arguments.at(0)));
                }
            }
            EXPECT_EQ(expected, imageOf(*world)) << "the operation reported success after a failed call";
            continue;
        }
        // A failure is reported exactly once.
        ASSERT_EQ(1u, lines.size());
        const std::wstring text = pick(*scenario.failureText, kEnglish);
        EXPECT_TRUE(lines[0] == notificationLine(text, kInjected) ||
                    lines[0] == notificationLine(text, kDisplayNotFound))
            << ::testing::PrintToString(lines[0]);
        // After a reported failure, nothing may differ from before the operation.
        EXPECT_EQ(before, imageOf(*world));
    }
}

// Each instance is named after its scenario.
INSTANTIATE_TEST_SUITE_P(Operations, RollbackProperty, ::testing::ValuesIn(kRollbackScenarios),
                         [](const ::testing::TestParamInfo<RollbackScenario>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Commits and undo.

class WallpaperStateTest : public ::testing::Test {
protected:
    // Runs after the members are built, so world already exists.
    void SetUp() override { twoDisplays(world); }

    PictureFolder pictureFolder;
    const std::wstring a = pictureFolder.png(L"a.png", RGB(255, 0, 0));
    const std::wstring b = pictureFolder.jpeg(L"b.jpg", RGB(0, 255, 0));
    const std::wstring c = pictureFolder.png(L"c.png", RGB(0, 0, 255));
    const std::wstring d = pictureFolder.jpeg(L"d.jpeg", RGB(255, 255, 0));
    WallpaperWorld world;
    // Shorthands into world, valid as long as the fixture lives.
    WallpaperEngine& engine = world.engine;
    Settings& settings = world.settings;
};

TEST_F(WallpaperStateTest, UndoAfterAStillReplacedASlideshowBringsTheSlideshowBack)
{
    ASSERT_EQ(S_OK, settings.setSlideshowInterval(5));
    ASSERT_EQ(S_OK, settings.setFitMode(FitFit));
    engine.applyFileList({a, b, c});
    engine.advanceSlideshow();
    ASSERT_EQ(b, world.fake->wallpaperOf(kDisplay1));
    // The menu changes later; the slideshow keeps what it was started with.
    ASSERT_EQ(S_OK, settings.setSlideshowInterval(15));
    ASSERT_EQ(S_OK, settings.setFitMode(FitFill));
    engine.applyFileList({d});
    // Zero: a still picture runs no slideshow timer.
    ASSERT_EQ(0u, world.engine.slideshowPeriod());
    ASSERT_EQ(d, world.fake->wallpaperOf(kDisplay2));

    engine.undoLastChange();

    EXPECT_EQ(ModeSlideshow, engine.currentState().mode);
    EXPECT_EQ((std::vector<std::wstring>{a, b, c}), engine.currentState().files);
    EXPECT_EQ(1u, engine.currentState().index);
    EXPECT_EQ(5, engine.currentState().interval);
    EXPECT_EQ(FitFit, engine.currentState().fit);
    // An interval of 5 seconds gives a period of 5000 ms.
    EXPECT_EQ(5000u, world.engine.slideshowPeriod());
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay1));
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ(DWPOS_FIT, world.fake->state().position);
    EXPECT_EQ(L"5", world.setting(L"Interval"));
    // Undo writes the restored values back: "5" for Interval and "3" for Fit.
    EXPECT_EQ(L"3", world.setting(L"Fit"));
    EXPECT_EQ(5, world.settings.slideshowInterval());
    EXPECT_EQ(FitFit, world.settings.fitMode());
    // Undo used the single level, so no record is left.
    EXPECT_FALSE(engine.undoEntry().has_value());
    EXPECT_EQ(ModeSlideshow, world.events.shownModes.back());
    EXPECT_TRUE(world.notifications().empty());

    // The show goes on from where it was.
    engine.advanceSlideshow();
    EXPECT_EQ(c, world.fake->wallpaperOf(kDisplay1));

    // One level only: a second undo finds nothing and touches nothing.
    world.fake->clearCalls();
    const WorldImage afterUndo = imageOf(world);
    engine.undoLastChange();
    EXPECT_EQ(0, world.fake->totalCalls());
    EXPECT_EQ(afterUndo, imageOf(world));
}

TEST_F(WallpaperStateTest, UndoOfTheFirstChangePutsTheDesktopBackAndStoresTheShellsPositionAsFit)
{
    const FakeDesktopState original = world.fake->state();
    engine.applyFileList({a});
    ASSERT_EQ(DWPOS_FILL, world.fake->state().position);
    // Applying a picture under the default fit leaves the Fit key unwritten.
    ASSERT_FALSE(world.setting(L"Fit").has_value()) << "a new picture writes no setting";

    engine.undoLastChange();

    EXPECT_EQ(original, world.fake->state());
    EXPECT_EQ(ModeNone, engine.currentState().mode);
    // Before the first change the shell was on Center (set by twoDisplays), so undo stores that as
    // FitCenter, written as "0".
    EXPECT_EQ(FitCenter, world.settings.fitMode());
    EXPECT_EQ(L"0", world.setting(L"Fit"));
    EXPECT_FALSE(world.setting(L"Interval").has_value());
    EXPECT_EQ(ModeNone, world.events.shownModes.back());
    EXPECT_FALSE(engine.undoEntry().has_value());
}

TEST_F(WallpaperStateTest, CommitAnswersDoneNothingToDoOrTheFailure)
{
    WallpaperState still;
    still.mode = ModeStill;
    still.files = {a};
    still.fit = FitFill;
    // 0 means the state was committed; the same state again answers 1, nothing to do.
    EXPECT_EQ(0, engine.commitState(still, false));
    EXPECT_EQ(1, engine.commitState(still, false));

    world.fake->removeDisplay(kDisplay2);
    WallpaperState elsewhere = still;
    elsewhere.files = {b};
    elsewhere.monitor = kDisplay2;
    // A state targeting a removed display fails with the display-not-found code, and the previous
    // state stays current.
    EXPECT_EQ(kDisplayNotFound, engine.commitState(elsewhere, false));
    EXPECT_EQ(a, world.fake->wallpaperOf(kDisplay1));
    EXPECT_EQ(describe(still), describe(engine.currentState()));
}

TEST_F(WallpaperStateTest, CommitRefusesStatesItCannotShowWithoutTouchingTheDesktop)
{
    struct Case {
        const char* name;
        WallpaperState state;
        bool restoring;
        HRESULT expected;
    };
    WallpaperState noFiles;
    noFiles.mode = ModeStill;
    WallpaperState indexPastTheEnd;
    indexPastTheEnd.mode = ModeSlideshow;
    indexPastTheEnd.files = {a, b};
    // Index 2 lies past a list of two files.
    indexPastTheEnd.index = 2;
    WallpaperState videoWithoutItsVideo;
    videoWithoutItsVideo.mode = ModeVideo;
    videoWithoutItsVideo.files = {L"C:\\clip.mp4"};
    WallpaperState still;
    still.mode = ModeStill;
    still.files = {a};
    const Case cases[] = {
        {"still without a file", noFiles, false, E_INVALIDARG},
        {"index past the end", indexPastTheEnd, false, E_INVALIDARG},
        {"video state without its video", videoWithoutItsVideo, false, E_INVALIDARG},
        {"restoring with nothing to undo", still, true, E_UNEXPECTED},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        world.fake->clearCalls();
        const WorldImage before = imageOf(world);
        EXPECT_EQ(test.expected, engine.commitState(test.state, test.restoring));
        // Each refusal happens before the fake shell is touched.
        EXPECT_EQ(0, world.fake->totalCalls()) << world.fake->callsText();
        EXPECT_EQ(before, imageOf(world));
    }
}

TEST_F(WallpaperStateTest, APictureForAnUnpluggedDisplayFailsAndLeavesTheDesktop)
{
    ASSERT_EQ(S_OK, settings.setTargetMonitor(kDisplay2));
    // The target display is unplugged before the drop.
    world.fake->removeDisplay(kDisplay2);
    const FakeDesktopState before = world.fake->state();

    engine.applyFileList({a});

    EXPECT_EQ(before, world.fake->state());
    EXPECT_EQ((std::vector<std::wstring>{notificationLine(pick(kWallpaperChangeFailed, kEnglish), kDisplayNotFound)}),
              world.notifications());
    EXPECT_EQ(ModeNone, engine.currentState().mode);
    // The failed change leaves no state and no undo record.
    EXPECT_FALSE(engine.undoEntry().has_value());
}

// One display whose rectangle cannot be read must not stop changes elsewhere, their undo or
// a fit change; a change that would touch that display is refused and nothing changes.
TEST_F(WallpaperStateTest, AnUnreadableDisplayBlocksOnlyTheChangesThatTouchIt)
{
    constexpr HRESULT kUnreadable = E_ACCESSDENIED;
    // Reading kDisplay1's rectangle now always fails with E_ACCESSDENIED.
    world.fake->failMonitorRect(kDisplay1, kUnreadable);
    const FakeDesktopState original = world.fake->state();

    // A change on every display needs kDisplay1's rectangle, so it is refused and nothing changes.
    engine.applyFileList({a}); // every display
    EXPECT_EQ(original, world.fake->state());
    EXPECT_EQ(std::vector<std::wstring>{notificationLine(pick(kWallpaperChangeFailed, kEnglish), kUnreadable)},
              world.notifications());
    EXPECT_EQ(ModeNone, engine.currentState().mode);
    EXPECT_FALSE(engine.undoEntry().has_value());

    world.events.notifications.clear();
    ASSERT_EQ(S_OK, settings.setTargetMonitor(kDisplay2));
    // Targeting only kDisplay2 avoids the unreadable display.
    engine.applyFileList({b});
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ(kOld1, world.fake->wallpaperOf(kDisplay1));
    engine.setFit(FitTile);
    EXPECT_EQ(DWPOS_TILE, world.fake->state().position);
    engine.undoLastChange(); // the fit change
    // Undo of the fit change leaves Fill and the picture b.
    engine.undoLastChange(); // nothing left: the fit's undo consumed the one level
    EXPECT_TRUE(world.notifications().empty()) << ::testing::PrintToString(world.notifications());
    EXPECT_EQ(DWPOS_FILL, world.fake->state().position);
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay2));

    engine.applyFileList({c});
    // A change and its undo on kDisplay2 both work, and kDisplay1 keeps its old picture
    // throughout.
    engine.undoLastChange();
    EXPECT_TRUE(world.notifications().empty()) << ::testing::PrintToString(world.notifications());
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ(kOld1, world.fake->wallpaperOf(kDisplay1));
}

TEST_F(WallpaperStateTest, AnUnwritableSettingsFileDuringUndoKeepsTheUndoneStateAndSaysSo)
{
    const FakeDesktopState original = world.fake->state();
    engine.applyFileList({a});
    // Held open without sharing, the file cannot be written (being root does not help).
    const HANDLE lock = CreateFileW(world.settingsFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);

    engine.undoLastChange();
    CloseHandle(lock);

    EXPECT_EQ(original, world.fake->state());
    EXPECT_EQ(ModeNone, engine.currentState().mode);
    EXPECT_FALSE(engine.undoEntry().has_value());
    ASSERT_EQ(1u, world.notifications().size());
    // The single message starts with the program's prefix and the save-failed text (a prefix test
    // with rfind at 0).
    EXPECT_EQ(0u, world.notifications()[0].rfind(L"Peltorine: " + std::wstring(pick(kSettingsSaveFailed, kEnglish)), 0))
        << ::testing::PrintToString(world.notifications()[0]);
    // The Fit key was not written because the file could not be saved.
    EXPECT_FALSE(world.setting(L"Fit").has_value());
}

TEST_F(WallpaperStateTest, RestoringTheDefaultCoversEveryDisplayAndThenHasNothingToDo)
{
    ASSERT_EQ(S_OK, settings.setDefaultWallpaper(d));
    ASSERT_EQ(S_OK, settings.setTargetMonitor(kDisplay2));
    // The default covers every display even though kDisplay2 is the target.
    engine.showDefaultWallpaper();
    EXPECT_EQ(d, world.fake->wallpaperOf(kDisplay1));
    EXPECT_EQ(d, world.fake->wallpaperOf(kDisplay2));
    // An empty monitor stands for every display.
    EXPECT_EQ(L"", engine.currentState().monitor);
    EXPECT_EQ(ModeStill, engine.currentState().mode);

    world.fake->clearCalls();
    const WorldImage shown = imageOf(world);
    engine.showDefaultWallpaper();
    // A second restore of the same default needs no write to the desktop.
    EXPECT_EQ(0, desktopChanges(*world.fake.Get())) << world.fake->callsText();
    EXPECT_EQ(shown, imageOf(world));
}

// ---------------------------------------------------------------------------------------------
// A picture that is already shown.

struct AlreadyShownCase {
    const char* name;
    void (*arrange)(WallpaperWorld&, const std::wstring& picture, const std::wstring& other);
    // True when dropping the shown picture must change nothing; false when it must commit a still
    // state that can be undone.
    bool nothingToDo;
};

void PrintTo(const AlreadyShownCase& test, std::ostream* out)
{
    *out << test.name;
}

// Upper-cases ASCII letters only; other characters pass through unchanged.
std::wstring upperCased(std::wstring text)
{
    for (wchar_t& c : text)
        c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    return text;
}

void showEverywhere(WallpaperWorld& world, const std::wstring& picture)
{
    // kDisplay1 gets the upper-cased path, so the "already shown" test must ignore letter case.
    world.fake->setWallpaperOf(kDisplay1, upperCased(picture));
    world.fake->setWallpaperOf(kDisplay2, picture);
    // Fill matches the default fit, so these cases differ only where each one says.
    world.fake->setPosition(DWPOS_FILL);
}

const AlreadyShownCase kAlreadyShownCases[] = {
    {"OnEveryDisplayInOtherLetterCase",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring&) { showEverywhere(world, picture); },
     true},
    {"OnTheTargetDisplayWhileTheOtherShowsAnother",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring& other) {
         showEverywhere(world, picture);
         world.fake->setWallpaperOf(kDisplay1, other);
         ASSERT_EQ(S_OK, world.settings.setTargetMonitor(kDisplay2));
     },
     true},
    {"AsTheCurrentStillPicture",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring&) {
         world.engine.applyFileList({picture});
     },
     true},
    {"WhileTheShellsOwnSlideshowRuns",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring& other) {
         showEverywhere(world, picture);
         world.fake->setShellSlideshow(makeShellItemArray({picture, other}));
     },
     false},
    {"WhileTheWallpaperIsDisabled",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring&) {
         showEverywhere(world, picture);
         world.fake->setEnabled(false);
     },
     false},
    {"UnderAnotherPosition",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring&) {
         showEverywhere(world, picture);
         world.fake->setPosition(DWPOS_STRETCH);
     },
     false},
    {"OnOneOfTheTwoTargetedDisplays",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring& other) {
         showEverywhere(world, picture);
         world.fake->setWallpaperOf(kDisplay1, other);
     },
     false},
    {"ByARunningSlideshow",
     [](WallpaperWorld& world, const std::wstring& picture, const std::wstring& other) {
         world.engine.applyFileList({picture, other});
         // The slideshow starts on other.jpg, so the advance puts shown.png on screen as a
         // slideshow step, not as a still.
         world.engine.advanceSlideshow(); // other.jpg sorts first
     },
     false},
};

class AlreadyShownTest : public ::testing::TestWithParam<AlreadyShownCase> {
protected:
    PictureFolder pictureFolder;
    const std::wstring picture = pictureFolder.png(L"shown.png");
    const std::wstring other = pictureFolder.jpeg(L"other.jpg");
    WallpaperWorld world;
};

TEST_P(AlreadyShownTest, IsLeftAloneOnlyWhenNothingWouldChange)
{
    twoDisplays(world);
    GetParam().arrange(world, picture, other);
    ASSERT_TRUE(world.notifications().empty());
    // Counts the modes shown so far, so the branch below can prove nothing new was shown.
    const std::size_t shownBefore = world.events.shownModes.size();
    const WorldImage before = imageOf(world);
    const FakeDesktopState desktopBefore = world.fake->state();
    world.fake->clearCalls();

    world.engine.applyFileList({picture});

    EXPECT_TRUE(world.notifications().empty());
    // Nothing may change: no snapshot difference, no desktop write and no new shown mode.
    if (GetParam().nothingToDo) {
        EXPECT_EQ(before, imageOf(world));
        EXPECT_EQ(0, desktopChanges(*world.fake.Get())) << world.fake->callsText();
        EXPECT_EQ(shownBefore, world.events.shownModes.size()) << "nothing new was shown";
        return;
    }
    EXPECT_EQ(ModeStill, world.engine.currentState().mode);
    EXPECT_EQ(std::vector<std::wstring>{picture}, world.engine.currentState().files);
    EXPECT_EQ(0u, world.engine.slideshowPeriod());
    EXPECT_EQ(ModeStill, world.events.shownModes.back());
    ASSERT_TRUE(world.engine.undoEntry().has_value());
    // The undo record holds the state from before the drop.
    EXPECT_EQ(before.state, describe(world.engine.undoEntry()->stateOfTarget()));
    // And it can be taken back.
    world.engine.undoLastChange();
    EXPECT_EQ(desktopBefore, world.fake->state());
    EXPECT_EQ(before.state, describe(world.engine.currentState()));
}

INSTANTIATE_TEST_SUITE_P(Cases, AlreadyShownTest, ::testing::ValuesIn(kAlreadyShownCases),
                         [](const ::testing::TestParamInfo<AlreadyShownCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Fit changes.

TEST_F(WallpaperStateTest, SpanIsRefusedSilentlyWhileOneDisplayIsInPlay)
{
    struct Case {
        const char* name;
        std::wstring targetMonitor;
        std::wstring shownOn;
    };
    const Case cases[] = {
        {"target display chosen", kDisplay2, L""},
        {"picture shown on one display", L"", kDisplay1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WallpaperWorld other;
        twoDisplays(other);
        // The first row shows the picture on every display; the second shows it on kDisplay1 only.
        ASSERT_EQ(S_OK, other.settings.setTargetMonitor(test.shownOn));
        other.engine.applyFileList({a});
        // Then the target is set for the fit change: kDisplay2 in the first row, none in the
        // second.
        ASSERT_EQ(S_OK, other.settings.setTargetMonitor(test.targetMonitor));
        other.fake->clearCalls();
        const WorldImage before = imageOf(other);

        other.engine.setFit(FitSpan);

        // Span is refused before any shell call and without a message.
        EXPECT_EQ(0, other.fake->totalCalls()) << other.fake->callsText();
        EXPECT_EQ(before, imageOf(other));
        EXPECT_TRUE(other.notifications().empty());
    }
}

TEST_F(WallpaperStateTest, TheFitAlreadyInForceChangesNothing)
{
    engine.applyFileList({a});
    world.fake->clearCalls();
    const WorldImage before = imageOf(world);

    // Fill is already in force after the first picture, so no write follows.
    engine.setFit(FitFill);

    EXPECT_EQ(0, desktopChanges(*world.fake.Get())) << world.fake->callsText();
    EXPECT_EQ(before, imageOf(world));
}

TEST_F(WallpaperStateTest, AFitChangeSetsThePositionRecordsUndoAndWritesFit)
{
    engine.applyFileList({a});
    const FakeDesktopState shown = world.fake->state();

    engine.setFit(FitCenter);

    FakeDesktopState expected = shown;
    expected.position = DWPOS_CENTER;
    EXPECT_EQ(expected, world.fake->state());
    EXPECT_EQ(FitCenter, world.settings.fitMode());
    EXPECT_EQ(FitCenter, engine.currentState().fit);
    // Center is written as "0".
    EXPECT_EQ(L"0", world.setting(L"Fit"));

    engine.undoLastChange();

    EXPECT_EQ(shown, world.fake->state());
    EXPECT_EQ(FitFill, world.settings.fitMode());
    EXPECT_EQ(FitFill, engine.currentState().fit);
    // Undo writes Fill back as "4".
    EXPECT_EQ(L"4", world.setting(L"Fit"));
    EXPECT_TRUE(world.notifications().empty());
}

TEST_F(WallpaperStateTest, AFailedFitChangeKeepsFitStateAndUndo)
{
    engine.applyFileList({a});
    const WorldImage before = imageOf(world);
    // Every SetPosition call now fails, so a fit change cannot reach the shell.
    world.fake->failEveryCallOf(L"SetPosition", E_ACCESSDENIED);

    engine.setFit(FitStretch);

    // The failed fit change keeps the fit, the state and the earlier undo record as they were.
    EXPECT_EQ(before, imageOf(world));
    EXPECT_EQ((std::vector<std::wstring>{notificationLine(pick(kFitChangeFailed, kEnglish), E_ACCESSDENIED)}),
              world.notifications());
}

} // namespace
