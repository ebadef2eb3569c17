// The session and power notifications of the control window: registered once the window is
// there, unregistered before it goes, a refusal harmless, and what each message means for the
// video (the lifecycle keeps the reasons even while no video is shown).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/system_pauses.h"
#include "tests/support/recording_system.h"
#include "tests/support/windowed_world.h"

namespace {

using Registration = RecordingSystem::Registration;

// A POWERBROADCAST_SETTING with one DWORD of data, as the system sends it.
struct PowerSettingMessage {
    // POWERBROADCAST_SETTING declares Data as a one-byte array, so the DWORD goes into the spare
    // bytes reserved after the struct. DataLength tells the parser that four bytes of value
    // follow.
    PowerSettingMessage(const GUID& setting, DWORD value)
    {
        POWERBROADCAST_SETTING& message = get();
        message.PowerSetting = setting;
        message.DataLength = sizeof(DWORD);
        std::memcpy(message.Data, &value, sizeof value);
    }
    // The alignas on bytes is what keeps this cast on a suitably aligned address.
    POWERBROADCAST_SETTING& get() { return *reinterpret_cast<POWERBROADCAST_SETTING*>(bytes); }
    // The buffer's address, as a window message carries it in lParam. It is only valid while this
    // object lives.
    LPARAM lParam() const { return reinterpret_cast<LPARAM>(bytes); }

    // Zero-filled, so every field the constructor leaves alone reads as zero.
    alignas(POWERBROADCAST_SETTING) unsigned char bytes[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)] = {};
};

// Keeps only each kind, so a whole sequence of registrations can be compared in one assertion.
std::vector<Registration::Kind> kindsOf(const std::vector<Registration>& registrations)
{
    std::vector<Registration::Kind> kinds;
    for (const Registration& registration : registrations)
        kinds.push_back(registration.kind);
    return kinds;
}

TEST(SystemNotifications, AreRegisteredWithTheControlWindowAndUnregisteredBeforeItGoes)
{
    // This world is started below by start(), so the registrations made during start are all
    // recorded.
    WindowedWorld world(false);
    ASSERT_EQ(S_OK, world.start());
    const std::vector<Registration> started = world.system.registrations;
    // The session registration comes first, then one power registration for each of the three
    // settings, in the order checked below.
    ASSERT_EQ(kindsOf(started), (std::vector<Registration::Kind>{Registration::RegisterSession,
                                                                  Registration::RegisterPower,
                                                                  Registration::RegisterPower,
                                                                  Registration::RegisterPower}));
    // windowAlive is recorded at each call, so a true here shows every registration was made while
    // the control window existed.
    for (const Registration& registration : started)
        EXPECT_TRUE(registration.windowAlive);
    EXPECT_EQ(started[1].setting, kConsoleDisplayStateSetting);
    EXPECT_EQ(started[2].setting, kPowerSavingStatusSetting);
    EXPECT_EQ(started[3].setting, kEnergySaverStatusSetting);

    // Cleared so that only the calls made by shutdown remain to be checked.
    world.system.registrations.clear();
    world.app.shutdown();
    const std::vector<Registration>& ended = world.system.registrations;
    // The power settings are released in the order they were registered. The session registration,
    // made first, is released last.
    ASSERT_EQ(kindsOf(ended), (std::vector<Registration::Kind>{Registration::UnregisterPower,
                                                                Registration::UnregisterPower,
                                                                Registration::UnregisterPower,
                                                                Registration::UnregisterSession}));
    EXPECT_EQ(ended[0].setting, kConsoleDisplayStateSetting);
    EXPECT_EQ(ended[1].setting, kPowerSavingStatusSetting);
    EXPECT_EQ(ended[2].setting, kEnergySaverStatusSetting);
    for (const Registration& registration : ended)
        EXPECT_TRUE(registration.windowAlive) << "unregistered after the window was destroyed";
    // The window is gone after shutdown, yet every unregistration above saw it alive, so they all
    // ran before it was destroyed.
    EXPECT_FALSE(IsWindow(world.app.controlWindow()));
}

TEST(SystemNotifications, ARefusedRegistrationDoesNotStopTheStartAndIsNotUnregistered)
{
    WindowedWorld world(false);
    // Both kinds of registration now fail, as the system may refuse them.
    world.system.sessionRegistrationResult = false;
    world.system.powerRegistrationResult = false;
    ASSERT_EQ(S_OK, world.start());
    EXPECT_TRUE(IsWindow(world.app.controlWindow()));
    world.system.registrations.clear();
    world.app.shutdown();
    // Nothing was registered, so shutdown must not try to unregister anything.
    EXPECT_TRUE(world.system.registrations.empty());
}

// The real registration functions, as far as this system has them: they may refuse, but the
// program starts and ends all the same.
TEST(SystemNotifications, TheSystemsOwnRegistrationsLetTheProgramStartAndEnd)
{
    // The real services, not the recorder, so this test only checks that neither path stops the
    // program.
    SystemServices& system = SystemServices::standard();
    // A hidden, zero-sized popup of the system STATIC class, made only to have a handle to
    // register against.
    const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, window);
    const bool session = system.registerSessionNotification(window);
    const HPOWERNOTIFY display = system.registerPowerSetting(window, kConsoleDisplayStateSetting);
    // Only what was granted is released. A refused registration returned a null handle or false.
    if (display)
        system.unregisterPowerSetting(display);
    if (session)
        system.unregisterSessionNotification(window);
    DestroyWindow(window);
    // Recorded as properties rather than asserted, since a refusal is allowed here.
    RecordProperty("sessionRegistered", session ? "yes" : "no");
    RecordProperty("powerRegistered", display ? "yes" : "no");
}

struct MessageCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    std::optional<GUID> setting; // PBT_POWERSETTINGCHANGE: the setting, with value
    DWORD value;
    // std::nullopt means the message leaves every reason as it was. Otherwise, judging by the
    // cases, the first value names the reasons the message decides and the second names which of
    // those end up set. Example: RemoteConnect gives {Disconnected|Remote, Remote}, which clears
    // Disconnected and sets Remote.
    std::optional<PauseChange> change;
};

// Both display reasons together, so each display-state message rewrites both. Off sets
// PauseDisplayOff and clears PauseDisplayDimmed.
constexpr PauseReasons kDisplay = PauseDisplayOff | PauseDisplayDimmed;

// Display values 0, 1 and 2 map to off, on and dimmed, and 7 changes nothing. For the energy
// saver, 2 and 3 set the reason, 1 clears it and 0 changes nothing. A setting that was never
// registered changes nothing.
const MessageCase kMessages[] = {
    {"Lock", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, {}, 0, PauseChange{PauseLocked, PauseLocked}},
    {"Unlock", WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, {}, 0, PauseChange{PauseLocked, 0}},
    {"ConsoleDisconnect", WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, {}, 0,
     PauseChange{PauseDisconnected, PauseDisconnected}},
    {"ConsoleConnect", WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, {}, 0,
     PauseChange{PauseDisconnected | PauseRemote, 0}},
    {"RemoteDisconnect", WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT, {}, 0,
     PauseChange{PauseDisconnected, PauseDisconnected}},
    {"RemoteConnect", WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, {}, 0,
     PauseChange{PauseDisconnected | PauseRemote, PauseRemote}},
    {"Logon", WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, {}, 0, std::nullopt},
    {"Suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, {}, 0, PauseChange{PauseSuspended, PauseSuspended}},
    {"ResumeAutomatic", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, {}, 0, PauseChange{PauseSuspended, 0}},
    {"ResumeSuspend", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, {}, 0, PauseChange{PauseSuspended, 0}},
    {"PowerStatusChange", WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, {}, 0, std::nullopt},
    {"DisplayOff", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kConsoleDisplayStateSetting, 0,
     PauseChange{kDisplay, PauseDisplayOff}},
    {"DisplayOn", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kConsoleDisplayStateSetting, 1, PauseChange{kDisplay, 0}},
    {"DisplayDimmed", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kConsoleDisplayStateSetting, 2,
     PauseChange{kDisplay, PauseDisplayDimmed}},
    {"DisplayUnknownState", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kConsoleDisplayStateSetting, 7, std::nullopt},
    {"BatterySaverOn", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kPowerSavingStatusSetting, 1,
     PauseChange{PauseBatterySaver, PauseBatterySaver}},
    {"BatterySaverOff", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kPowerSavingStatusSetting, 0,
     PauseChange{PauseBatterySaver, 0}},
    {"EnergySaverStandard", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kEnergySaverStatusSetting, 2,
     PauseChange{PauseEnergySaver, PauseEnergySaver}},
    {"EnergySaverHighSavings", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kEnergySaverStatusSetting, 3,
     PauseChange{PauseEnergySaver, PauseEnergySaver}},
    {"EnergySaverOff", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kEnergySaverStatusSetting, 1,
     PauseChange{PauseEnergySaver, 0}},
    {"EnergySaverUnknown", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, kEnergySaverStatusSetting, 0, std::nullopt},
    {"AnotherSetting", WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, GUID{0x1, 0x2, 0x3, {}}, 1, std::nullopt},
};

TEST(SystemNotifications, EachMessageSetsOrClearsItsReason)
{
    for (const MessageCase& test : kMessages) {
        std::optional<PauseChange> change;
        // Session messages carry everything in wParam, so only that is passed.
        if (test.message == WM_WTSSESSION_CHANGE) {
            change = pauseChangeOfSession(test.wParam);
        } else if (test.setting) {
            // A setting change needs the struct behind lParam, built here with the case's value.
            const PowerSettingMessage message(*test.setting, test.value);
            change = pauseChangeOfPower(test.wParam, message.lParam());
        } else {
            // Other power events carry no struct, so lParam is 0.
            change = pauseChangeOfPower(test.wParam, 0);
        }
        // Streaming the case's name makes a failure in this loop identify its row.
        EXPECT_EQ(change, test.change) << test.name;
    }
}

TEST(SystemNotifications, ASettingWithoutItsValueChangesNothing)
{
    PowerSettingMessage message(kConsoleDisplayStateSetting, 0);
    // Two bytes are fewer than a DWORD, so the value cannot be read even though the setting
    // matches.
    message.get().DataLength = 2;
    EXPECT_EQ(pauseChangeOfPower(PBT_POWERSETTINGCHANGE, message.lParam()), std::nullopt);
    // A null lParam means there is no struct at all, and that must not be dereferenced.
    EXPECT_EQ(pauseChangeOfPower(PBT_POWERSETTINGCHANGE, 0), std::nullopt);
}

// The control window takes the messages; with no video shown, the reasons wait for the next one.
TEST(SystemNotifications, TheControlWindowKeepsTheReasonsForTheNextVideo)
{
    // The default world starts as it is built and keeps the result in started.
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    const HWND control = world.app.controlWindow();
    SendMessageW(control, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    // The power messages report TRUE, which the system takes as the window accepting the event.
    EXPECT_EQ(TRUE, SendMessageW(control, WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
    const PowerSettingMessage dimmed(kConsoleDisplayStateSetting, 2);
    EXPECT_EQ(TRUE, SendMessageW(control, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, dimmed.lParam()));
    // The three messages add up: each sets its own reason without touching the others.
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{PauseLocked | PauseSuspended | PauseDisplayDimmed});
    EXPECT_FALSE(world.app.video().showing());
    // No video is showing and no video timer is armed, yet the reasons are kept for when one
    // appears.
    EXPECT_FALSE(world.system.isArmed(VideoTimer));

    SendMessageW(control, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    SendMessageW(control, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    const PowerSettingMessage on(kConsoleDisplayStateSetting, 1);
    SendMessageW(control, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, on.lParam());
    // Each clearing message removes only its own reason, and after all three nothing is left.
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{0});
}

// A program started inside a Remote Desktop session hears of no connection: it asks at the start,
// and the video waits until the session is at the console.
TEST(SystemNotifications, AProgramStartedInARemoteSessionHoldsTheVideoUntilTheConsoleConnects)
{
    WindowedWorld world(false);
    // The recording system now reports the session as remote when start asks.
    world.system.remote = true;
    ASSERT_EQ(S_OK, world.start());
    // No connect message has come yet; the remote pause comes only from that question at start.
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{PauseRemote});
    const HWND control = world.app.controlWindow();
    SendMessageW(control, WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT, 0);
    // RemoteDisconnect adds PauseDisconnected and leaves PauseRemote in place.
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{PauseRemote | PauseDisconnected});
    SendMessageW(control, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0);
    // ConsoleConnect decides both Disconnected and Remote and sets neither, so the video may run.
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{0});
    SendMessageW(control, WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, 0);
    // RemoteConnect sets Remote and clears Disconnected, giving Remote alone.
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{PauseRemote});
}

TEST(SystemNotifications, AProgramStartedAtTheConsoleHasNoRemotePause)
{
    WindowedWorld world;
    ASSERT_EQ(S_OK, world.started);
    EXPECT_EQ(world.app.video().pauseReasons(), PauseReasons{0});
}

} // namespace
