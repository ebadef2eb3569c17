// What the session and power notifications mean for the video's pauses.
#include "app/system_pauses.h"

#include <cstring>

namespace {

// Every reason in the mask is affected, and either all of them hold or none do: a lock gives
// {PauseLocked, PauseLocked}, an unlock gives {PauseLocked, 0}.
std::optional<PauseChange> holds(PauseReasons reasons, bool hold) noexcept
{
    return PauseChange{reasons, hold ? reasons : PauseReasons{0}};
}

} // namespace

std::optional<PauseChange> pauseChangeOfSession(WPARAM event) noexcept
{
    switch (event) {
    case WTS_SESSION_LOCK:
    case WTS_SESSION_UNLOCK:
        return holds(PauseLocked, event == WTS_SESSION_LOCK);
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
        // Both kinds of disconnect hold the same single reason, so either connect clears it.
        return holds(PauseDisconnected, true);
    // Connected again: at the console the video plays, over a remote connection it stays paused
    // (a live wallpaper sent over the network costs bandwidth for nothing).
    case WTS_CONSOLE_CONNECT:
        // Clearing PauseRemote as well lets a session moved from a remote connection to the
        // console play again.
        return PauseChange{PauseDisconnected | PauseRemote, 0};
    case WTS_REMOTE_CONNECT:
        return PauseChange{PauseDisconnected | PauseRemote, PauseRemote};
    default:
        return std::nullopt;
    }
}

std::optional<PauseChange> pauseChangeOfPower(WPARAM event, LPARAM data) noexcept
{
    switch (event) {
    case PBT_APMSUSPEND:
        return holds(PauseSuspended, true);
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND:
        return holds(PauseSuspended, false);
    case PBT_POWERSETTINGCHANGE:
        break;
    default:
        return std::nullopt;
    }
    // lParam is a pointer only for PBT_POWERSETTINGCHANGE, which is why it is read only after the
    // switch has let that event through.
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(data);
    if (!setting || setting->DataLength < sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    // The first DWORD is copied out of the byte array instead of reading the array through a cast
    // pointer.
    std::memcpy(&value, setting->Data, sizeof value);
    if (setting->PowerSetting == kConsoleDisplayStateSetting) {
        // Both display reasons are affected each time, so one state replaces the other: dimmed (2)
        // gives {Off|Dimmed, Dimmed}, which clears Off.
        constexpr PauseReasons display = PauseDisplayOff | PauseDisplayDimmed;
        switch (value) {
        case 0:
            return PauseChange{display, PauseDisplayOff};
        case 1:
            return PauseChange{display, 0};
        case 2:
            return PauseChange{display, PauseDisplayDimmed};
        default:
            return std::nullopt;
        }
    }
    if (setting->PowerSetting == kPowerSavingStatusSetting)
        return holds(PauseBatterySaver, value != 0);
    if (setting->PowerSetting == kEnergySaverStatusSetting) {
        constexpr DWORD kEnergySaverOff = 1;
        // An unknown status changes nothing.
        if (value == 0)
            return std::nullopt;
        // Standard (2) or high savings (3) hold the pause; off (1) clears it.
        return holds(PauseEnergySaver, value != kEnergySaverOff);
    }
    return std::nullopt;
}
