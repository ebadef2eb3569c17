#pragma once
// What each display showed of ours when the program last saved it, kept in the data folder so that
// the next start can take it up again; and the decision of what of it is still ours to take up.
// Nothing here touches the disk or the shell.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wallpaper/desktop_snapshot.h"
#include "wallpaper/wallpaper_state.h"

// The file's name in the data folder.
inline constexpr const wchar_t* kSavedPlanFileName = L"wallpapers.ini";
// A saved plan longer than this is not read: a slideshow of many thousands of pictures fits.
inline constexpr std::size_t kLongestSavedPlan = 8u * 1024u * 1024u;

// One display's wallpaper as it was saved: the set-up it showed (its monitor empty when that was
// the set-up for every display), with its slideshow's and video's positions, and the picture the
// shell showed there (under a video: the picture beneath it).
struct SavedDisplay {
    std::wstring display;
    WallpaperState state;
    std::wstring shellPicture;
    bool operator==(const SavedDisplay&) const = default;
};

[[nodiscard]] std::string encodeSavedPlan(const std::vector<SavedDisplay>& displays);
// Nothing when the bytes are too long, damaged or of another version: such a plan is ignored whole.
[[nodiscard]] std::optional<std::vector<SavedDisplay>> decodeSavedPlan(std::string_view bytes);

// The set-ups to take up again, given what the shell shows now, each with the display it was saved
// for. A display that is gone, or whose picture someone else changed meanwhile, is left alone. The
// set-up for every display comes back as it was when each of its displays that is still there
// still shows its picture; otherwise each display that does gets it as its own. Own set-ups come
// first, in the order of the displays.
[[nodiscard]] std::vector<SavedDisplay> resumableStates(const std::vector<SavedDisplay>& saved,
                                                        const std::vector<AttachedDisplay>& shown);
