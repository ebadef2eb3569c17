/*
 * Defines the text of each entry that common/strings.h declares, each an English and a Vietnamese
 * literal that pick chooses between at the moment of use. The pointers are to string literals,
 * which live for the whole run. The objects hold only constant expressions, so they are
 * constant-initialized, and code in any file may read them even during static initialization.
 * Including the header is required: a const object at namespace scope otherwise has internal
 * linkage, and the extern declarations seen first are what let other files link to these
 * definitions.
 */
#include "common/strings.h"

// Both texts start with the product name and a middle dot, as do the other tooltips below, so
// every tooltip reads with the same lead-in whichever state it describes.
const LocalizedText kIdleTooltip{
    L"Peltorine · Drop wallpaper or double-click to restore the default. Drag the corner to resize.",
    L"Peltorine · Thả hình nền hoặc nhấp đúp để về nền mặc định. Kéo góc để đổi cỡ."};
const LocalizedText kPicturesAndVideosFilter{L"Pictures and videos", L"Ảnh và video"};
const LocalizedText kPicturesFilter{L"Pictures", L"Ảnh"};
const LocalizedText kVideosFilter{L"Videos", L"Video"};
// The ellipsis is one character, U+2026, not three dots, and the Vietnamese text keeps it, so the
// two languages mark the same items the same way.
const LocalizedText kChooseWallpaperItem{L"Choose wallpaper…", L"Chọn hình nền…"};
const LocalizedText kChooseDefaultWallpaperItem{L"Choose default wallpaper…", L"Chọn hình nền mặc định…"};
const LocalizedText kChooseWallpaperTitle{L"Choose wallpaper", L"Chọn hình nền"};
const LocalizedText kChooseDefaultWallpaperTitle{L"Choose default wallpaper", L"Chọn hình nền mặc định"};
const LocalizedText kRestoreDefaultItem{L"Restore default wallpaper", L"Về hình nền mặc định"};
const LocalizedText kUndoItem{L"Undo last change", L"Hoàn tác lần đổi gần nhất"};
const LocalizedText kFitSubmenu{L"Wallpaper fit", L"Kiểu hiển thị hình nền"};
// Starts with a space because it is put after a number: 5 followed by this text reads "5 sec per
// image", or "5 giây/ảnh" in Vietnamese.
const LocalizedText kIntervalSuffix{L" sec per image", L" giây/ảnh"};
const LocalizedText kIntervalSubmenu{L"Slideshow interval", L"Thời gian chuyển ảnh"};
const LocalizedText kAllDisplaysItem{L"All displays", L"Tất cả màn hình"};
// Ends with a space so the value appended after it stays a separate word: this prefix followed by
// 2 reads "Display 2".
const LocalizedText kDisplayPrefix{L"Display ", L"Màn hình "};
const LocalizedText kDisplaySubmenu{L"Display for the next change", L"Màn hình cho lần đổi sau"};
const LocalizedText kUseVideoFrameItem{L"Use current video frame", L"Dùng khung hình hiện tại"};
// Begins with a space so that, put after another text, it reads as a separate word in parentheses.
const LocalizedText kDefaultSizeSuffix{L" (default)", L" (mặc định)"};
const LocalizedText kMoveToCornerItem{L"Move to the top-right corner", L"Đưa về góc trên bên phải"};
const LocalizedText kWidgetSubmenu{L"Widget size and position", L"Kích thước và vị trí widget"};
const LocalizedText kStartWithWindowsItem{L"Start with Windows", L"Khởi động cùng Windows"};
const LocalizedText kLanguageSubmenu{L"Language", L"Ngôn ngữ"};
const LocalizedText kExitItem{L"Exit Peltorine", L"Thoát Peltorine"};
const LocalizedText kSettingsSaveFailed{L"Couldn't save the settings.", L"Không lưu được cài đặt."};
const LocalizedText kPlanSaveFailed{L"Couldn't save the wallpapers for the next start.",
                                    L"Không lưu được hình nền cho lần khởi động sau."};
const LocalizedText kStartupChangeFailed{L"Couldn't change the Windows startup setting.",
                                         L"Không đổi được tùy chọn khởi động cùng Windows."};
const LocalizedText kDefaultSaveFailed{L"Couldn't save the default wallpaper. Choose a valid picture.",
                                       L"Không thể lưu hình nền mặc định. Hãy chọn một ảnh hợp lệ."};
const LocalizedText kDefaultSaved{L"Default wallpaper saved.", L"Đã lưu hình nền mặc định."};
const LocalizedText kInvalidSelection{L"Choose pictures, or one video.", L"Hãy chọn ảnh hoặc một video."};
// Both image prefixes end with a space, after the colon in the too-large one, so whatever is
// appended stays a separate word.
const LocalizedText kImageOpenFailedPrefix{L"Couldn't open image ", L"Không mở được ảnh "};
const LocalizedText kImageTooLargePrefix{L"Couldn't open image, too large to show: ",
                                         L"Không mở được ảnh, ảnh quá lớn để hiển thị: "};
const LocalizedText kVideoTooltip{L"Peltorine · Video wallpaper is playing", L"Peltorine · Đang phát hình nền video"};
const LocalizedText kSlideshowTooltip{L"Peltorine · Wallpaper slideshow is running",
                                      L"Peltorine · Đang chạy album hình nền"};
const LocalizedText kVideoOpenFailed{L"Couldn't open the video as wallpaper.", L"Không mở được video làm hình nền."};
const LocalizedText kWallpaperChangeFailed{L"Couldn't change the wallpaper.", L"Không đổi được hình nền."};
const LocalizedText kVideoFitUndoFailed{L"Couldn't undo the video fit change.",
                                        L"Không thể hoàn tác kiểu hiển thị của video."};
const LocalizedText kVideoFrameFailed{L"Couldn't use the current frame as wallpaper.",
                                      L"Không thể dùng khung hình hiện tại làm hình nền."};
const LocalizedText kFitChangeFailed{L"Couldn't change the wallpaper fit.", L"Không thể đổi kiểu hiển thị hình nền."};
const LocalizedText kOpeningVideoTooltip{L"Peltorine · Opening video…", L"Peltorine · Đang mở video…"};
const LocalizedText kOpeningPicturesTooltip{L"Peltorine · Opening pictures…", L"Peltorine · Đang mở ảnh…"};
const LocalizedText kVideoPlayFailed{L"Couldn't play the video. Check the video file and connected displays.",
                                     L"Không phát được video. Kiểm tra tệp video và màn hình đang kết nối."};
const LocalizedText kVideoStopped{L"Video stopped. A still wallpaper is showing.",
                                  L"Video đã dừng. Hình nền tĩnh đang hiển thị."};
const LocalizedText kSlideshowFailed{L"Couldn't continue the slideshow. Check the images and target display.",
                                     L"Không thể tiếp tục album. Kiểm tra các ảnh và màn hình đích."};
// A printf-style format with exactly one %08lX conversion in each language, so either text takes
// the same single argument: an unsigned long printed as eight upper-case hex digits. For example,
// 255 prints as 0x000000FF, and a value with the top bit set fills all eight digits.
const LocalizedText kStartFailedFormat{L"Couldn't start Peltorine (0x%08lX).",
                                       L"Không thể khởi động Peltorine (0x%08lX)."};
// What the command line answers when there is nothing to do its command with.
const LocalizedText kNoSlideshowRunning{L"No slideshow is running.", L"Không có trình chiếu nào đang chạy."};
const LocalizedText kNothingToUndo{L"There is nothing to undo.", L"Không có gì để hoàn tác."};
const LocalizedText kNoDefaultWallpaper{L"No default wallpaper is chosen yet.", L"Chưa chọn hình nền mặc định."};
const LocalizedText kNoVideoPlaying{L"No video wallpaper is showing.", L"Không có hình nền video nào đang hiển thị."};
const LocalizedText kNoSuchDisplay{L"There is no such display.", L"Không có màn hình này."};
// Span stays untranslated in the Vietnamese text, matching the name that kFitNames gives in
// parentheses for that fit.
const LocalizedText kSpanNeedsAllDisplays{L"Span covers all displays; it cannot go to one display.",
                                          L"Span trải trên mọi màn hình, không thể đặt cho một màn hình."};
const LocalizedText kNoAnswer{L"Peltorine did not answer.", L"Peltorine không trả lời."};
const LocalizedText kTooManyCommands{L"Too many commands are waiting; try again later.",
                                     L"Có quá nhiều lệnh đang chờ; hãy thử lại sau."};
const LocalizedText kChangeReplaced{L"Another change took the place of this one before it was shown.",
                                    L"Một thay đổi khác đã thay thế thay đổi này trước khi nó được hiển thị."};
const LocalizedText kAnswerUnreadable{L"Peltorine's answer could not be read.",
                                      L"Không đọc được câu trả lời của Peltorine."};

// The order is the index: entry 0 is Center and entry 5 is Span, so moving an entry shows another
// fit's name. The count must stay 6 to match the header's declaration. Each Vietnamese name keeps
// the English one in parentheses.
const LocalizedText kFitNames[6] = {
    {L"Center", L"Căn giữa (Center)"}, {L"Tile", L"Lặp ô (Tile)"},   {L"Stretch", L"Kéo giãn (Stretch)"},
    {L"Fit", L"Vừa khung (Fit)"},      {L"Fill", L"Lấp đầy (Fill)"}, {L"Span", L"Trải nhiều màn hình (Span)"},
};
