// The context menu's content as the user reads it: texts, order, checks, radio marks and
// greyed items for representative states, in both languages.
#include "tray/menu_model.h"
#include "tests/support/menu_description.h"
#include "common/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Display ids as the menu model receives them; the model matches them as exact strings, as the
// case rule in the parameterised suite shows, so these two must stay distinct.
const std::wstring kLeft = L"\\\\?\\DISPLAY#PEL0001#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const std::wstring kRight = L"\\\\?\\DISPLAY#PEL0002#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// Two displays as the shell lists them: the primary first, the second to its left.
std::vector<AttachedDisplay> twoDisplays()
{
    // Each entry is an id, a rectangle as left, top, right, bottom, and a third field left empty.
    // The labels below come from the rectangle: the second is 0 - (-1920) = 1920 wide and 1080 - 0
    // = 1080 high, at (-1920, 0).
    return {{kLeft, {0, 0, 1920, 1080}, L""}, {kRight, {-1920, 0, 0, 1080}, L""}};
}

// One line per item: the id, the text and any bracketed flags; "---" for a separator, and "> " for
// a submenu header with its items indented by two spaces, as the expected lists show.
std::vector<std::wstring> describe(const std::vector<MenuItem>& items)
{
    return describeMenuModel(items);
}

// Searches depth-first in menu order and returns the first leaf with the id, or nullptr.
// Separators and submenu headers never match, so their id fields cannot shadow a leaf.
const MenuItem* findItem(const std::vector<MenuItem>& items, UINT id)
{
    for (const MenuItem& item : items) {
        if (!item.separator && item.submenu.empty() && item.id == id)
            return &item;
        // A leaf's submenu is empty, so this recursion only descends into headers.
        if (const MenuItem* found = findItem(item.submenu, id))
            return found;
    }
    return nullptr;
}

// The state is otherwise default, so the checked items show the defaults: Fill, 10 seconds, all
// displays, size 64 and English. Ids follow the commands, not the screen order, so 4 sits above 1.
TEST(MenuModel, EnglishMenuAtFirstStartWithTwoDisplays)
{
    MenuState state;
    // Without this, Start with Windows (8) would be greyed, as the last startup rule below shows.
    state.startupKnown = true;
    // Adds the greyed banner row 11 and a separator above everything else; the Vietnamese test
    // leaves it off, and both rows vanish.
    state.banner = true;

    const std::vector<std::wstring> expected = {
        L"11 Peltorine [banner] [greyed]",
        L"---",
        L"4 Choose wallpaper…",
        L"1 Choose default wallpaper…",
        L"2 Restore default wallpaper [default]",
        L"3 Undo last change [greyed]",
        L"---",
        L"> Wallpaper fit",
        L"  34 Fill [checked]",
        L"  33 Fit",
        L"  32 Stretch",
        L"  31 Tile",
        L"  30 Center",
        L"  35 Span",
        L"> Slideshow interval",
        L"  20 5 sec per image",
        L"  21 10 sec per image [checked]",
        L"  22 15 sec per image",
        L"  23 30 sec per image",
        L"> Display for the next change",
        L"  100 All displays [checked]",
        L"  101 Display 1 · 1920 × 1080 (0, 0)",
        L"  102 Display 2 · 1920 × 1080 (-1920, 0)",
        L"5 Use current video frame [greyed]",
        L"---",
        L"> Widget size and position",
        L"  40 48",
        L"  41 64 (default) [checked]",
        L"  42 96",
        L"  43 128",
        L"  ---",
        L"  7 Move to the top-right corner",
        L"8 Start with Windows",
        L"> Language",
        L"  9 English [radio]",
        L"  10 Tiếng Việt",
        L"---",
        L"6 Exit Peltorine",
    };
    // Whole lists are compared, so a change of order, text or flag anywhere fails the test.
    EXPECT_EQ(expected, describe(buildMenuModel(state, twoDisplays())));
}

TEST(MenuModel, VietnameseMenuWithAPictureOnOneDisplayAndNoBanner)
{
    // High contrast: no banner. A still picture on the second display with Fit, which is
    // also the display chosen for the next change.
    MenuState state;
    state.language = kVietnamese;
    state.fitMode = FitFill;
    state.slideshowInterval = 30;
    // Makes Display 2 (102) the checked entry instead of All displays.
    state.targetMonitor = kRight;
    state.widgetSize = 128;
    // A still on one display: its fit, Fit, is checked instead of the Fill setting, and Span is
    // greyed.
    state.currentMode = ModeStill;
    state.currentFit = FitFit;
    state.currentMonitor = kRight;
    // Ungreys Undo (3); Use current video frame (5) stays greyed because no video is active.
    state.undoAvailable = true;
    state.startupKnown = true;
    // Together with startupKnown, this makes Start with Windows checked rather than greyed.
    state.startupExists = true;

    const std::vector<std::wstring> expected = {
        L"4 Chọn hình nền…",
        L"1 Chọn hình nền mặc định…",
        L"2 Về hình nền mặc định [default]",
        L"3 Hoàn tác lần đổi gần nhất",
        L"---",
        L"> Kiểu hiển thị hình nền",
        L"  34 Lấp đầy (Fill)",
        L"  33 Vừa khung (Fit) [checked]",
        L"  32 Kéo giãn (Stretch)",
        L"  31 Lặp ô (Tile)",
        L"  30 Căn giữa (Center)",
        L"  35 Trải nhiều màn hình (Span) [greyed]",
        L"> Thời gian chuyển ảnh",
        L"  20 5 giây/ảnh",
        L"  21 10 giây/ảnh",
        L"  22 15 giây/ảnh",
        L"  23 30 giây/ảnh [checked]",
        L"> Màn hình cho lần đổi sau",
        L"  100 Tất cả màn hình",
        L"  101 Màn hình 1 · 1920 × 1080 (0, 0)",
        L"  102 Màn hình 2 · 1920 × 1080 (-1920, 0) [checked]",
        L"5 Dùng khung hình hiện tại [greyed]",
        L"---",
        L"> Kích thước và vị trí widget",
        L"  40 48",
        L"  41 64 (mặc định)",
        L"  42 96",
        L"  43 128 [checked]",
        L"  ---",
        L"  7 Đưa về góc trên bên phải",
        L"8 Khởi động cùng Windows [checked]",
        L"> Ngôn ngữ",
        L"  9 English",
        L"  10 Tiếng Việt [radio]",
        L"---",
        L"6 Thoát Peltorine",
    };
    EXPECT_EQ(expected, describe(buildMenuModel(state, twoDisplays())));
}

TEST(MenuModel, WithoutDisplaysTheDisplaySubmenuHoldsOnlyAllDisplays)
{
    // Default state and no displays at all. The submenu is found at the top level by its English
    // text, which works because the default language is English.
    const std::vector<MenuItem> menu = buildMenuModel(MenuState{}, {});
    const auto submenu = std::find_if(menu.begin(), menu.end(),
                                      [](const MenuItem& item) { return item.text == L"Display for the next change"; });
    ASSERT_NE(submenu, menu.end());
    // Only All displays (100) remains, and it is checked because no display was chosen.
    EXPECT_EQ(std::vector<std::wstring>{L"100 All displays [checked]"}, describe(submenu->submenu));
}

// One row of the parameterised suite: name becomes the test's name, prepare edits the state, and
// the rest gives the expected check and grey marks of the item with that id.
struct ItemRule {
    const char* name;
    std::function<void(MenuState&)> prepare;
    UINT id;
    bool checked;
    bool greyed;
};

class MenuItemRules : public ::testing::TestWithParam<ItemRule> {};

TEST_P(MenuItemRules, CheckAndGreyFollowTheState)
{
    const ItemRule& rule = GetParam();
    MenuState state;
    state.startupKnown = true;
    // Runs after startupKnown is set, so a rule can still turn it off.
    rule.prepare(state);
    const std::vector<MenuItem> menu = buildMenuModel(state, twoDisplays());
    const MenuItem* item = findItem(menu, rule.id);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(rule.checked, item->checked);
    EXPECT_EQ(rule.greyed, item->greyed);

    // Exactly one fit and one interval are checked, whatever the state.
    int fitsChecked = 0;
    int intervalsChecked = 0;
    // Precondition: every fit id from 30 to 35 and every interval id from 20 to 23 is in the menu,
    // because each result is dereferenced without a check.
    for (UINT id = 30; id <= 35; ++id)
        fitsChecked += findItem(menu, id)->checked ? 1 : 0;
    for (UINT id = 20; id <= 23; ++id)
        intervalsChecked += findItem(menu, id)->checked ? 1 : 0;
    EXPECT_EQ(1, fitsChecked);
    EXPECT_EQ(1, intervalsChecked);
}

INSTANTIATE_TEST_SUITE_P(
    States, MenuItemRules,
    ::testing::Values(
        // With nothing of ours shown, the fit setting is the one in force ...
        ItemRule{"TileSettingIsCheckedWhenNothingIsShown",
                 [](MenuState& s) {
                     // With no current mode, fitMode Tile checks Tile (31) and the current fit,
                     // Center, is ignored.
                     s.fitMode = FitTile;
                     s.currentFit = FitCenter;
                 },
                 31, true, false},
        // ... otherwise the fit of what is shown.
        ItemRule{"ShownWallpapersFitIsChecked",
                 [](MenuState& s) {
                     s.fitMode = FitFill;
                     // A slideshow showing Center checks Center (30) over the Fill setting.
                     s.currentMode = ModeSlideshow;
                     s.currentFit = FitCenter;
                 },
                 30, true, false},
        ItemRule{"FillSettingIsNotCheckedWhileAnotherFitIsShown",
                 [](MenuState& s) {
                     // A video showing Stretch leaves Fill (34) unchecked even though Fill is the
                     // setting, and the item stays ungreyed.
                     s.currentMode = ModeVideo;
                     s.currentFit = FitStretch;
                 },
                 34, false, false},
        ItemRule{"SpanIsAvailableForAllDisplays", [](MenuState&) {}, 35, false, false},
        ItemRule{"SpanIsGreyedWhenADisplayIsChosen", [](MenuState& s) { s.targetMonitor = kLeft; }, 35, false, true},
        ItemRule{"SpanIsGreyedWhileAWallpaperIsOnOneDisplay",
                 [](MenuState& s) {
                     // A still on one display greys Span (35) even while All displays is the
                     // target.
                     s.currentMode = ModeStill;
                     s.currentMonitor = kRight;
                 },
                 35, false, true},
        ItemRule{"ChosenDisplayIsChecked", [](MenuState& s) { s.targetMonitor = kLeft; }, 101, true, false},
        ItemRule{"AllDisplaysIsUncheckedWhenADisplayIsChosen", [](MenuState& s) { s.targetMonitor = kLeft; }, 100,
                 false, false},
        // Display ids are compared exactly, case included.
        ItemRule{
            "DisplayIdDifferingInCaseIsNotChecked",
            [](MenuState& s) { s.targetMonitor = L"\\\\?\\display#pel0001#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"; },
            101, false, false},
        ItemRule{"DisplaysAreGreyedUnderSpan", [](MenuState& s) { s.fitMode = FitSpan; }, 102, false, true},
        ItemRule{"AllDisplaysStaysAvailableUnderSpan", [](MenuState& s) { s.fitMode = FitSpan; }, 100, true, false},
        ItemRule{"SpanSettingIsChecked", [](MenuState& s) { s.fitMode = FitSpan; }, 35, true, false},
        ItemRule{"IntervalSettingIsChecked", [](MenuState& s) { s.slideshowInterval = 15; }, 22, true, false},
        ItemRule{"UndoIsAvailableWithAnUndoEntry", [](MenuState& s) { s.undoAvailable = true; }, 3, false, false},
        ItemRule{"VideoFrameIsAvailableWhileAVideoPlays", [](MenuState& s) { s.videoActive = true; }, 5, false, false},
        ItemRule{"StartWithWindowsIsCheckedWhenTheShortcutExists", [](MenuState& s) { s.startupExists = true; }, 8,
                 true, false},
        ItemRule{"StartWithWindowsIsGreyedAndUncheckedWhenItCannotBeLookedUp",
                 [](MenuState& s) {
                     // Overrides the true set before prepare. With startup unknown, item 8 is
                     // greyed and shows no check despite startupExists.
                     s.startupKnown = false;
                     s.startupExists = true;
                 },
                 8, false, true},
        ItemRule{"WidgetSizeIsChecked", [](MenuState& s) { s.widgetSize = 48; }, 40, true, false},
        ItemRule{"VietnameseIsMarkedWhenInUse", [](MenuState& s) { s.language = kVietnamese; }, 10, true, false}),
    [](const ::testing::TestParamInfo<ItemRule>& info) { return std::string(info.param.name); });

TEST(MenuModel, DisplayLabelsUsePlainDecimalsWithSigns)
{
    // The index is zero-based, so 2 gives Display 3. The size is right - left = 3200 - 1920 = 1280
    // by bottom - top = 824 - (-200) = 1024, and the position is left, top with the minus sign
    // kept.
    EXPECT_EQ(L"Display 3 · 1280 × 1024 (1920, -200)", displayLabel(kEnglish, 2, RECT{1920, -200, 3200, 824}));
    // Index 0 gives Màn hình 1; the size is 0 - (-3840) = 3840 by 0 - (-2160) = 2160, and both
    // coordinates are negative.
    EXPECT_EQ(L"Màn hình 1 · 3840 × 2160 (-3840, -2160)", displayLabel(kVietnamese, 0, RECT{-3840, -2160, 0, 0}));
}

} // namespace
