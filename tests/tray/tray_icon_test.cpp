// The icon in the notification area, with the recording system in place of the shell's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_system.h"
#include "tray/tray_icon.h"

namespace {

// The callback message passed to add. The tests expect it back in uCallbackMessage, and
// handleMessage treats only this value as an icon event.
constexpr UINT kCallbackMessage = 0x8001;

TEST(TrayIcon, AddsVersionFourIconWithTooltipAndCallback)
{
    RecordingSystem system;
    TrayIcon icon(system, GetModuleHandleW(nullptr));
    // add issues NIM_ADD and then NIM_SETVERSION; the next test shows the second call is skipped
    // when the first fails.
    icon.add(reinterpret_cast<HWND>(0x1234), kCallbackMessage);

    // Asserted first because both recorded calls are indexed below.
    ASSERT_EQ(2u, system.iconCalls.size());
    const NOTIFYICONDATAW& add = system.iconCalls[0].data;
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), system.iconCalls[0].message);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP), add.uFlags);
    EXPECT_EQ(0x8001u, add.uCallbackMessage);
    EXPECT_STREQ(L"Peltorine", add.szTip);
    EXPECT_NE(nullptr, add.hIcon);
    EXPECT_EQ(static_cast<DWORD>(NIM_SETVERSION), system.iconCalls[1].message);
    // Version 4 selects the event layout that the decoding test below relies on.
    EXPECT_EQ(4u, system.iconCalls[1].data.uVersion);
    EXPECT_TRUE(icon.added());
}

TEST(TrayIcon, MissingTaskbarLeavesNoIconAndNoVersionCall)
{
    RecordingSystem system;
    // Makes the recorded NIM_ADD fail, so added() stays false.
    system.iconCallResult = FALSE;
    TrayIcon icon(system, GetModuleHandleW(nullptr));
    icon.add(reinterpret_cast<HWND>(0x1234), kCallbackMessage);
    EXPECT_EQ(1u, system.iconCalls.size());
    EXPECT_FALSE(icon.added());
}

// What the icon reports, one line each: "menu x y", "double click", "added again".
struct RecordingTrayEvents final : TrayEvents {
    // Formats the anchor as signed decimals, so a display left of or above the primary gives
    // negative numbers.
    void trayMenuRequested(POINT anchor) noexcept override
    {
        events.push_back("menu " + std::to_string(anchor.x) + " " + std::to_string(anchor.y));
    }
    void trayDoubleClicked() noexcept override { events.push_back("double click"); }
    void trayIconAddedAgain() noexcept override { events.push_back("added again"); }
    std::vector<std::string> events;
};

// An icon event of the version-4 protocol: the event in the low word of LPARAM, the icon's id
// in the high word, the anchor's screen coordinates in WPARAM.
WPARAM anchorAt(int x, int y)
{
    // x goes in the low word and y in the high word. A negative value is kept as a 16-bit pattern,
    // so -300 becomes 0xFED4, and the DWORD cast zero-extends it into WPARAM. The icon must
    // sign-extend each word to report -300 again.
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(x, y)));
}

TEST(TrayIcon, DecodesItsCallbackMessagesIntoEvents)
{
    const struct {
        const char* name;
        UINT event;
        WPARAM anchor;
        std::vector<std::string> expected;
    } cases[] = {
        {"context menu", WM_CONTEXTMENU, anchorAt(1800, 1050), {"menu 1800 1050"}},
        {"context menu on a display left of the primary", WM_CONTEXTMENU, anchorAt(-300, -20), {"menu -300 -20"}},
        {"Enter or Space on the icon", NIN_KEYSELECT, anchorAt(1700, 1060), {"menu 1700 1060"}},
        {"double click", WM_LBUTTONDBLCLK, anchorAt(5, 6), {"double click"}},
        {"a single click", WM_LBUTTONDOWN, anchorAt(5, 6), {}},
        {"the release of a click", WM_LBUTTONUP, anchorAt(5, 6), {}},
        {"a selection", NIN_SELECT, anchorAt(5, 6), {}},
        {"the pointer over the icon", WM_MOUSEMOVE, anchorAt(5, 6), {}},
        {"a click on a balloon", NIN_BALLOONUSERCLICK, anchorAt(5, 6), {}},
    };
    // Each case gets a fresh system, recorder and icon, so no events carry over between cases.
    for (const auto& c : cases) {
        RecordingSystem system;
        RecordingTrayEvents events;
        TrayIcon icon(system, GetModuleHandleW(nullptr), &events);
        icon.add(reinterpret_cast<HWND>(0x1234), kCallbackMessage);
        // Every callback event counts as handled, even the ones that report nothing: the clicks, a
        // selection, pointer moves and a balloon click.
        EXPECT_TRUE(icon.handleMessage(kCallbackMessage, c.anchor, MAKELPARAM(c.event, kTrayIconId))) << c.name;
        EXPECT_EQ(c.expected, events.events) << c.name;
    }
}

TEST(TrayIcon, OtherMessagesAreNotTheIcons)
{
    RecordingSystem system;
    RecordingTrayEvents events;
    TrayIcon icon(system, GetModuleHandleW(nullptr), &events);
    // Before the icon is added, no message is its own.
    EXPECT_FALSE(icon.handleMessage(kCallbackMessage, anchorAt(1, 2), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId)));
    EXPECT_FALSE(icon.handleMessage(WM_NULL, 0, 0));

    icon.add(reinterpret_cast<HWND>(0x1234), kCallbackMessage);
    // After add, only the exact callback value belongs to the icon: the value one above it and
    // WM_TIMER do not, and nothing is reported.
    EXPECT_FALSE(icon.handleMessage(kCallbackMessage + 1, anchorAt(1, 2), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId)));
    EXPECT_FALSE(icon.handleMessage(WM_TIMER, 1, 0));
    EXPECT_TRUE(events.events.empty());
}

TEST(TrayIcon, TheTaskbarsRestartAddsTheIconAgainAndIsReported)
{
    RecordingSystem system;
    RecordingTrayEvents events;
    TrayIcon icon(system, GetModuleHandleW(nullptr), &events);
    icon.add(reinterpret_cast<HWND>(0x1234), kCallbackMessage);
    // The taskbar-created message id must be nonzero to be usable. The calls from the first add
    // are cleared so that only the re-add is counted.
    ASSERT_NE(0u, icon.taskbarCreatedMessage());
    system.iconCalls.clear();

    // Handling this message repeats NIM_ADD with the window and callback from the first add, then
    // NIM_SETVERSION, and reports "added again".
    EXPECT_TRUE(icon.handleMessage(icon.taskbarCreatedMessage(), 0, 0));

    ASSERT_EQ(2u, system.iconCalls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), system.iconCalls[0].message);
    EXPECT_EQ(reinterpret_cast<HWND>(0x1234), system.iconCalls[0].data.hWnd);
    EXPECT_EQ(0x8001u, system.iconCalls[0].data.uCallbackMessage);
    EXPECT_EQ(static_cast<DWORD>(NIM_SETVERSION), system.iconCalls[1].message);
    EXPECT_EQ(std::vector<std::string>{"added again"}, events.events);
}

} // namespace
