// The control window on its own: what each message and timer it gets is reported as, the
// relayout it asks for, and the window events each window follows for itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/control_window.h"
#include "tests/support/message_loop.h"
#include "tests/support/recording_system.h"

namespace {

// The pause reasons a change affects, then those that hold.
std::string reasons(PauseReasons affected, PauseReasons holding)
{
    // Prints both values as decimal numbers separated by a space. Expected lines built with this
    // same helper then match what the recorder wrote.
    return std::to_string(affected) + " " + std::to_string(holding);
}

// Each event as one line; relayoutDue answers `missing`.
struct RecordingControlEvents final : ControlWindowEvents {
    void slideshowDue() noexcept override { events.push_back("slideshow due"); }
    void videoTick() noexcept override { events.push_back("video tick"); }
    void coverCheckDue() noexcept override { events.push_back("cover check due"); }
    void errorFlashEnded() noexcept override { events.push_back("error flash ended"); }
    bool relayoutDue(Relayout what) noexcept override
    {
        events.push_back(what == Relayout::Whole ? "relayout whole" : "relayout what is missing");
        // The control window keeps its relayout timer armed while this returns true.
        return missing;
    }
    void filesDropped() noexcept override { events.push_back("files dropped"); }
    void fileCheckFinished() noexcept override { events.push_back("file check finished"); }
    void nextCommandDue() noexcept override { events.push_back("next command due"); }
    void foregroundChanged() noexcept override { events.push_back("foreground changed"); }
    void windowsChanged() noexcept override { events.push_back("windows changed"); }
    void settingsChanged() noexcept override { events.push_back("settings changed"); }
    bool commandReceived(HWND, const COPYDATASTRUCT* data) noexcept override
    {
        // A null payload is recorded as command 0.
        events.push_back("command " + std::to_string(data ? data->dwData : 0));
        // Only dwData 7 is taken. The window passes this answer back as the WM_COPYDATA result,
        // TRUE for 7 and FALSE for 8.
        return data && data->dwData == 7;
    }
    void sessionPauseChanged(const PauseChange& change) noexcept override
    {
        events.push_back("session pause " + reasons(change.affected, change.holding));
    }
    void powerChanged(WPARAM event, const std::optional<PauseChange>& change) noexcept override
    {
        std::string line = "power " + std::to_string(event);
        if (change)
            line += " pause " + reasons(change->affected, change->holding);
        events.push_back(line);
    }
    void sessionEnding() noexcept override { events.push_back("session ending"); }

    std::vector<std::string> events;
    bool missing = false;
};

class ControlWindowAlone : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, control.create(GetModuleHandleW(nullptr))); }
    // Following ends before the window is destroyed, so no hook is left set for a window that is
    // gone.
    void TearDown() override
    {
        control.stopFollowingTheSystem();
        control.destroy();
    }

    // SendMessageW runs the window procedure before it returns, so the events are recorded and the
    // answer is known when it returns.
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageW(control.window(), message, wParam, lParam);
    }

    // Declared before control, which takes them as references, so they are built first and
    // destroyed last.
    RecordingSystem system;
    RecordingControlEvents events;
    TrayIcon tray{system, GetModuleHandleW(nullptr)};
    ControlWindow control{system, events, tray};
};

TEST_F(ControlWindowAlone, ReportsEachMessageByWhatItMeans)
{
    // 7 is the id the recorder accepts and 8 one it refuses.
    COPYDATASTRUCT command{7, 0, nullptr};
    COPYDATASTRUCT other{8, 0, nullptr};
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        std::vector<std::string> expected;
    } cases[] = {
        {"the slideshow timer", WM_TIMER, SlideshowTimer, 0, 0, {"slideshow due"}},
        {"the video timer", WM_TIMER, VideoTimer, 0, 0, {"video tick"}},
        {"the cover check timer", WM_TIMER, CoverCheckTimer, 0, 0, {"cover check due"}},
        {"the error flash timer", WM_TIMER, ErrorFlashTimer, 0, 0, {"error flash ended"}},
        {"a timer of nobody", WM_TIMER, 99, 0, 0, {}},
        {"files dropped", FilesDroppedMessage, 0, 0, 0, {"files dropped"}},
        {"a check finished", FileCheckFinishedMessage, 0, 0, 0, {"file check finished"}},
        {"the next command", NextCommandMessage, 0, 0, 0, {"next command due"}},
        {"the foreground", ForegroundChangedMessage, 0, 0, 0, {"foreground changed"}},
        {"a window changed", WindowsChangedMessage, 0, 0, 0, {"windows changed"}},
        {"a setting", WM_SETTINGCHANGE, 0, 0, 0, {"settings changed"}},
        {"a command taken", WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command), TRUE, {"command 7"}},
        {"a command refused", WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other), FALSE, {"command 8"}},
        {"the session locked",
         WM_WTSSESSION_CHANGE,
         WTS_SESSION_LOCK,
         0,
         0,
         {"session pause " + reasons(PauseLocked, PauseLocked)}},
        {"a logon", WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0, 0, {}},
        {"a suspend",
         WM_POWERBROADCAST,
         PBT_APMSUSPEND,
         0,
         TRUE,
         {"power " + std::to_string(PBT_APMSUSPEND) + " pause " + reasons(PauseSuspended, PauseSuspended)}},
        {"a power status",
         WM_POWERBROADCAST,
         PBT_APMPOWERSTATUSCHANGE,
         0,
         TRUE,
         {"power " + std::to_string(PBT_APMPOWERSTATUSCHANGE)}},
        {"the session may end", WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, TRUE, {"session ending"}},
        {"the session ends", WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, {"session ending"}},
        {"the session goes on", WM_ENDSESSION, FALSE, 0, 0, {}},
    };
    // Each case starts from an empty record and checks both the window's answer and the exact
    // events sent.
    for (const auto& c : cases) {
        events.events.clear();
        EXPECT_EQ(c.answer, send(c.message, c.wParam, c.lParam)) << c.name;
        EXPECT_EQ(c.expected, events.events) << c.name;
    }
}

TEST_F(ControlWindowAlone, ARelayoutIsWholeAfterADisplayChangeAndThenOnlyWhatIsMissing)
{
    events.missing = true;
    // A display change does not relayout at once. It arms RelayoutTimer, and the work happens on
    // the timer.
    send(WM_DISPLAYCHANGE);
    ASSERT_TRUE(system.isArmed(RelayoutTimer));
    // The first tick after a display change asks for a whole relayout. Later ticks ask only for
    // what is missing.
    send(WM_TIMER, RelayoutTimer);
    send(WM_TIMER, RelayoutTimer);
    EXPECT_EQ((std::vector<std::string>{"relayout whole", "relayout what is missing"}), events.events);
    EXPECT_TRUE(system.isArmed(RelayoutTimer)) << "the shell's windows are still missing";

    events.missing = false;
    // The timer is disarmed once relayoutDue reports nothing missing.
    send(WM_TIMER, RelayoutTimer);
    EXPECT_FALSE(system.isArmed(RelayoutTimer)) << "nothing is missing any more";

    // Waiting for the shell's windows asks only for what is missing, until the deadline.
    events.events.clear();
    events.missing = true;
    control.awaitShellWindows();
    // Moves the recording system's clock on by kRelayoutRetryMs. The next tick then falls past the
    // deadline awaitShellWindows set, so the timer stops even though windows are still missing.
    system.now += kRelayoutRetryMs;
    send(WM_TIMER, RelayoutTimer);
    EXPECT_EQ(std::vector<std::string>{"relayout what is missing"}, events.events);
    EXPECT_FALSE(system.isArmed(RelayoutTimer)) << "past the deadline";
}

// Each control window follows the window events through hooks of its own, and hears of a burst
// once until it has taken the notice.
TEST_F(ControlWindowAlone, EachControlWindowHearsOfTheWindowEventsItFollows)
{
    RecordingControlEvents otherEvents;
    // A second window with its own recorder, sharing the system and the tray.
    ControlWindow other{system, otherEvents, tray};
    ASSERT_EQ(S_OK, other.create(GetModuleHandleW(nullptr)));
    // A visible popup that does not take activation, used only as the source of the window events.
    const HWND top = CreateWindowExW(WS_EX_NOACTIVATE, L"STATIC", L"top", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, top);

    control.followWindows(true);
    other.followWindows(true);
    // Two events before any message is handled. Each window must report them as one "windows
    // changed".
    NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, top, OBJID_WINDOW, CHILDID_SELF);
    NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, top, OBJID_WINDOW, CHILDID_SELF);
    // The notices arrive as posted messages, so nothing is recorded until the queue is pumped.
    handlePostedMessages();
    EXPECT_EQ(std::vector<std::string>{"windows changed"}, events.events);
    EXPECT_EQ(std::vector<std::string>{"windows changed"}, otherEvents.events);

    // One that no longer follows hears nothing more; the other goes on.
    other.followWindows(false);
    events.events.clear();
    otherEvents.events.clear();
    NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, top, OBJID_WINDOW, CHILDID_SELF);
    handlePostedMessages();
    EXPECT_EQ(std::vector<std::string>{"windows changed"}, events.events);
    EXPECT_TRUE(otherEvents.events.empty());

    // Same teardown order as the fixture: stop following, then destroy.
    DestroyWindow(top);
    other.stopFollowingTheSystem();
    other.destroy();
}

} // namespace
