// The desktop-wallpaper object in front of the shell's: a call that finds the shell's object
// disconnected (Explorer restarted) is made once more on a new object; nothing else is retried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop_wallpaper_connection.h"
#include "tests/support/fake_desktop_wallpaper.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kDisplay[] = L"\\\\?\\DISPLAY#1";

class DesktopWallpaperConnectionTest : public testing::Test {
protected:
    DesktopWallpaperConnectionTest()
    {
        // Both fakes get the same display with the same old picture, so after a switch the new
        // object can answer for the display the old one knew, and a test can tell by the picture
        // which object took a write.
        for (const ComPtr<FakeDesktopWallpaper>& fake : {first, second})
            fake->addDisplay(kDisplay, {0, 0, 1920, 1080}, L"C:\\old.jpg");
    }

    // The object under test over `first`; each new object it asks for is `second`, or fails with
    // factoryResult.
    ComPtr<ReconnectingDesktopWallpaper> connect()
    {
        // Each time the object under test asks for a new object, this factory counts the call. It
        // then hands out `second` or fails with factoryResult, so a test can keep a reconnection
        // from succeeding.
        return ReconnectingDesktopWallpaper::create(first, [this](ComPtr<IDesktopWallpaper>& made) {
            ++factoryCalls;
            if (FAILED(factoryResult))
                return factoryResult;
            // Only the out-parameter carries the new object. On failure `made` is left untouched,
            // and the object under test has only the returned HRESULT to go by.
            made = second;
            return S_OK;
        });
    }

    ComPtr<FakeDesktopWallpaper> first = FakeDesktopWallpaper::create();
    ComPtr<FakeDesktopWallpaper> second = FakeDesktopWallpaper::create();
    HRESULT factoryResult = S_OK;
    int factoryCalls = 0;
};

// One error code that the object under test must treat as a lost connection. `name` becomes the
// suffix of the generated test name.
struct Disconnection {
    const char* name;
    HRESULT code;
};

class DisconnectedDesktop : public DesktopWallpaperConnectionTest, public testing::WithParamInterface<Disconnection> {};

TEST_P(DisconnectedDesktop, TheCallIsMadeAgainOnANewObjectThatServesTheLaterCalls)
{
    ComPtr<ReconnectingDesktopWallpaper> desktop = connect();
    ASSERT_TRUE(desktop);
    // Only the first SetWallpaper on `first` fails. Anything after a retry on `first` itself would
    // succeed and hide a missing switch.
    first->failNthCallOf(L"SetWallpaper", 1, GetParam().code);

    EXPECT_EQ(desktop->SetWallpaper(kDisplay, L"C:\\new.jpg"), S_OK);
    EXPECT_EQ(second->wallpaperOf(kDisplay), L"C:\\new.jpg");
    // The old picture on `first` shows that the repeated call went to `second` and not back to
    // `first`.
    EXPECT_EQ(first->wallpaperOf(kDisplay), L"C:\\old.jpg");
    EXPECT_EQ(desktop->reconnections(), 1);
    EXPECT_EQ(desktop->current(), static_cast<IDesktopWallpaper*>(second.Get()));

    // What the new object answers comes back through the out-parameters.
    first->clearCalls();
    LPWSTR wallpaper = nullptr;
    ASSERT_EQ(desktop->GetWallpaper(kDisplay, &wallpaper), S_OK);
    ASSERT_NE(wallpaper, nullptr);
    EXPECT_EQ(std::wstring(wallpaper), L"C:\\new.jpg");
    CoTaskMemFree(wallpaper);
    // clearCalls above resets the counter, so this counts only calls made after the switch.
    EXPECT_EQ(first->totalCalls(), 0) << "the disconnected object is asked nothing more";
    // The GetWallpaper above went straight to `second`, so the factory still counts just the one
    // reconnection.
    EXPECT_EQ(factoryCalls, 1);
}

// Each of these seven codes must lead to one reconnection and one repeated call; the lambda at the
// end names each instantiation after its `name` field.
INSTANTIATE_TEST_SUITE_P(Errors, DisconnectedDesktop,
                         testing::Values(Disconnection{"Disconnected", RPC_E_DISCONNECTED},
                                         Disconnection{"ServerUnavailable", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)},
                                         Disconnection{"NotConnected", CO_E_OBJNOTCONNECTED},
                                         Disconnection{"ServerDied", RPC_E_SERVER_DIED},
                                         Disconnection{"ServerDiedDidNotExecute", RPC_E_SERVER_DIED_DNE},
                                         Disconnection{"CallFailed", HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)},
                                         Disconnection{"CallFailedDidNotExecute",
                                                       HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE)}),
                         [](const testing::TestParamInfo<Disconnection>& info) { return std::string(info.param.name); });

TEST_F(DesktopWallpaperConnectionTest, AnyOtherFailureIsTheShellsAnswerAndNoNewObjectIsMade)
{
    ComPtr<ReconnectingDesktopWallpaper> desktop = connect();
    // E_ACCESSDENIED is not among the disconnection codes, so it must come back as it is.
    first->failNthCallOf(L"SetWallpaper", 1, E_ACCESSDENIED);
    EXPECT_EQ(desktop->SetWallpaper(kDisplay, L"C:\\new.jpg"), E_ACCESSDENIED);
    EXPECT_EQ(factoryCalls, 0);
    // The count covers the failed call itself, so a value of 1 shows the call was not repeated.
    EXPECT_EQ(first->callCount(L"SetWallpaper"), 1) << "not tried again";
    EXPECT_EQ(second->totalCalls(), 0);
}

TEST_F(DesktopWallpaperConnectionTest, WhileNoNewObjectCanBeMadeTheFailureStaysAndTheNextCallTriesAgain)
{
    ComPtr<ReconnectingDesktopWallpaper> desktop = connect();
    // Every call on `first` fails, not only the first, so the second GetMonitorDevicePathCount
    // would fail again if the object stayed on `first`.
    first->failEveryCallOf(L"GetMonitorDevicePathCount", RPC_E_DISCONNECTED);
    factoryResult = REGDB_E_CLASSNOTREG; // Explorer not back yet
    UINT count = 0;
    // When the factory fails, the caller gets the shell's error and not the factory's
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(desktop->GetMonitorDevicePathCount(&count), RPC_E_DISCONNECTED);
    // The failed reconnection leaves `first` in place, so the next call tries again from the same
    // state.
    EXPECT_EQ(desktop->current(), static_cast<IDesktopWallpaper*>(first.Get()));
    EXPECT_EQ(desktop->reconnections(), 0);

    factoryResult = S_OK;
    EXPECT_EQ(desktop->GetMonitorDevicePathCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // One factory call failed during the first GetMonitorDevicePathCount and one succeeded during
    // the second: 2 in all, with only 1 reconnection counted.
    EXPECT_EQ(factoryCalls, 2);
    EXPECT_EQ(desktop->reconnections(), 1);
}

TEST_F(DesktopWallpaperConnectionTest, ACallIsMadeAgainOnlyOnce)
{
    ComPtr<ReconnectingDesktopWallpaper> desktop = connect();
    first->failNthCallOf(L"SetPosition", 1, RPC_E_DISCONNECTED);
    // The repeated call on `second` is also made to fail with a disconnection code.
    second->failNthCallOf(L"SetPosition", 1, RPC_E_DISCONNECTED);
    EXPECT_EQ(desktop->SetPosition(DWPOS_CENTER), RPC_E_DISCONNECTED);
    // A second disconnection on the new object returns its error without another factory call: one
    // repeat per call, no loop.
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(second->callCount(L"SetPosition"), 1);
}

} // namespace
