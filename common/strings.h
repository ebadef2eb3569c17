/*
 * Declares the two-language text table and pick, which returns one entry's text for a language
 * number that the caller passes on every call. A change of language therefore shows at the next
 * call, with nothing to rebuild. The entries are defined in common/strings.cpp, while texts that
 * read the same in both languages are inline constants here instead.
 */
#pragma once
#include <cstdint>

// Every text the user sees, in English and Vietnamese (precomposed, NFC). The language
// is chosen at the moment of use, never cached.
struct LocalizedText {
    // Non-owning pointers to string literals; every definition in strings.cpp sets both, so
    // neither is null.
    const wchar_t* english;
    const wchar_t* vietnamese;
};

// An unnamed enum with a std::uint32_t base, so its values pass straight into the language number
// that pick takes.
enum : std::uint32_t { kEnglish = 0, kVietnamese = 1 };

[[nodiscard]] constexpr const wchar_t* pick(const LocalizedText& entry, std::uint32_t language) noexcept
{
    // Only kVietnamese selects the Vietnamese text. Any other number, such as 0 or an unknown 7,
    // falls back to English, so an out-of-range language still yields a non-null text.
    return language == kVietnamese ? entry.vietnamese : entry.english;
}

// Texts that read the same in both languages.
inline constexpr const wchar_t* kProductName = L"Peltorine";
// These and kProductName are inline constexpr, giving one definition shared by every file that
// includes this header, unlike the extern entries below, which live in strings.cpp.
inline constexpr const wchar_t* kEnglishLanguageName = L"English";
// Each language name is written in its own language, so it reads the same whichever language is
// chosen.
inline constexpr const wchar_t* kVietnameseLanguageName = L"Tiếng Việt";

extern const LocalizedText kIdleTooltip;
extern const LocalizedText kPicturesAndVideosFilter;
extern const LocalizedText kPicturesFilter;
extern const LocalizedText kVideosFilter;
extern const LocalizedText kChooseWallpaperItem;
extern const LocalizedText kChooseDefaultWallpaperItem;
extern const LocalizedText kChooseWallpaperTitle;
extern const LocalizedText kChooseDefaultWallpaperTitle;
extern const LocalizedText kRestoreDefaultItem;
extern const LocalizedText kUndoItem;
extern const LocalizedText kFitSubmenu;
extern const LocalizedText kIntervalSuffix;
extern const LocalizedText kIntervalSubmenu;
extern const LocalizedText kAllDisplaysItem;
extern const LocalizedText kDisplayPrefix;
extern const LocalizedText kDisplaySubmenu;
extern const LocalizedText kUseVideoFrameItem;
extern const LocalizedText kDefaultSizeSuffix;
extern const LocalizedText kMoveToCornerItem;
extern const LocalizedText kWidgetSubmenu;
extern const LocalizedText kStartWithWindowsItem;
extern const LocalizedText kLanguageSubmenu;
extern const LocalizedText kExitItem;
extern const LocalizedText kSettingsSaveFailed;
extern const LocalizedText kPlanSaveFailed;
extern const LocalizedText kStartupChangeFailed;
extern const LocalizedText kDefaultSaveFailed;
extern const LocalizedText kDefaultSaved;
extern const LocalizedText kInvalidSelection;
extern const LocalizedText kImageOpenFailedPrefix;
// Followed by the file name: a picture over the size we decode (common/picture_files.h).
extern const LocalizedText kImageTooLargePrefix;
extern const LocalizedText kVideoTooltip;
extern const LocalizedText kSlideshowTooltip;
extern const LocalizedText kVideoOpenFailed;
extern const LocalizedText kWallpaperChangeFailed;
extern const LocalizedText kVideoFitUndoFailed;
extern const LocalizedText kVideoFrameFailed;
extern const LocalizedText kFitChangeFailed;
extern const LocalizedText kOpeningVideoTooltip;
extern const LocalizedText kOpeningPicturesTooltip;
extern const LocalizedText kVideoPlayFailed;
extern const LocalizedText kVideoStopped;
extern const LocalizedText kSlideshowFailed;
extern const LocalizedText kStartFailedFormat;
extern const LocalizedText kNoSlideshowRunning;
extern const LocalizedText kNothingToUndo;
extern const LocalizedText kNoDefaultWallpaper;
extern const LocalizedText kNoVideoPlaying;
extern const LocalizedText kNoSuchDisplay;
extern const LocalizedText kSpanNeedsAllDisplays;
extern const LocalizedText kNoAnswer;
extern const LocalizedText kAnswerUnreadable;
extern const LocalizedText kTooManyCommands;
extern const LocalizedText kChangeReplaced;
// Fit-mode names indexed by the FitMode value: Center, Tile, Stretch, Fit, Fill, Span.
extern const LocalizedText kFitNames[6];
