#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/strings.h"

// One entry of the dialog's file-type list: its name and its patterns ("*.png;*.jpg").
struct FileDialogFilter {
    const LocalizedText* name;
    std::wstring pattern;
};
// The wallpaper form lists pictures and videos together, then each kind alone; the default
// form lists pictures. The patterns are the extensions we take.
[[nodiscard]] std::vector<FileDialogFilter> fileDialogFilters(bool forDefault);

// Shows the shell's file-open dialog, modal to owner, and returns the chosen file-system
// paths in the dialog's order. forDefault picks the one-picture form for the default
// wallpaper; otherwise several pictures or a video may be chosen. language is 0 for
// English, 1 for Vietnamese. A cancel or any failure gives an empty list; nothing is shown.
// The chosen files are not judged here: the callers check them.
[[nodiscard]] std::vector<std::wstring> chooseFiles(HWND owner, bool forDefault, std::uint32_t language);
