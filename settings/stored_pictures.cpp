/*
 * Recognises the pictures kept in the data folder by the shape of their names, a braced GUID and a
 * picture extension, and deletes every such file the caller does not list. Other files and folders
 * are left alone. Deletion waits until the folder search has ended, and any failure leaves the
 * files for a later sweep.
 */
#include "settings/stored_pictures.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "common/picture_files.h"
#include "platform/paths.h"
#include "platform/unique_handle.h"

namespace {

bool isHexDigit(wchar_t c) noexcept
{
    // Both cases of letter pass, so a name written with either case still counts as stored.
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as StringFromGUID2 writes it.
bool isGuidText(std::wstring_view text) noexcept
{
    // Each 'h' stands for one hex digit and every other character must match exactly, so only the
    // 38-character braced form passes.
    constexpr std::wstring_view kShape = L"{hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh}";
    if (text.size() != kShape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] == L'h' ? !isHexDigit(text[i]) : text[i] != kShape[i])
            return false;
    }
    return true;
}

} // namespace

bool isStoredPictureName(std::wstring_view name) noexcept
{
    // The last dot splits off the extension. In "x.tmp.png" the stem "x.tmp" fails the GUID test,
    // and a name without a dot never counts.
    const std::size_t dot = name.rfind(L'.');
    return dot != std::wstring_view::npos && isGuidText(name.substr(0, dot)) && isPicture(name);
}

void removeStoredPicturesExcept(const std::wstring& dataFolder, const std::vector<std::wstring>& keep) noexcept
{
    try {
        WIN32_FIND_DATAW found{};
        const UniqueSearch search(FindFirstFileW(joinPath(dataFolder, L"*").c_str(), &found));
        if (!search)
            return;
        std::vector<std::wstring> unused;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !isStoredPictureName(found.cFileName))
                continue;
            const std::wstring path = joinPath(dataFolder, found.cFileName);
            // Whole paths are compared ignoring ASCII case, so the kept paths must be built on the
            // same folder text that joinPath gives here.
            const bool kept = std::any_of(keep.begin(), keep.end(), [&path](const std::wstring& other) {
                return equalsIgnoringAsciiCase(other, path);
            });
            if (!kept)
                unused.push_back(path);
        } while (FindNextFileW(search.get(), &found));
        for (const std::wstring& path : unused) {
            // Clears read-only first, since DeleteFileW refuses a read-only file. A failure of
            // either call is ignored.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } catch (...) {
        // Out of memory: the pictures stay until the next sweep.
    }
}
