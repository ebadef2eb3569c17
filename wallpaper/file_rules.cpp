/*
 * Puts picture paths in the natural order of StrCmpLogicalW by file name, where runs of digits
 * compare as numbers, and judges a chosen list. A list led by a video is passed on as it is.
 * Otherwise each picture is opened in the given order, and the check ends at the first failure or
 * stop request before the pictures are sorted.
 */
#include "wallpaper/file_rules.h"

#include "platform/paths.h"
#include "platform/unique_handle.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <utility>

bool naturalNameLess(const std::wstring& left, const std::wstring& right)
{
    // Only the part after the folder is compared, so "b\1.jpg" comes before "a\2.jpg".
    return StrCmpLogicalW(left.c_str() + fileNameOffset(left), right.c_str() + fileNameOffset(right)) < 0;
}

void sortByNaturalName(std::vector<std::wstring>& paths)
{
    // Each name is found once rather than at every comparison; the sort then moves indices.
    struct Entry {
        const wchar_t* name;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        entries.push_back({paths[i].c_str() + fileNameOffset(paths[i]), i});
    // A stable sort keeps equal names from different folders in the order they were given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return StrCmpLogicalW(a.name, b.name) < 0; });

    std::vector<std::wstring> sorted;
    sorted.reserve(paths.size());
    // The name pointers point into paths, so the strings are moved out only after the sort has
    // finished with them.
    for (const Entry& entry : entries)
        sorted.push_back(std::move(paths[entry.index]));
    paths = std::move(sorted);
}

FileListCheck prepareFileList(IWICImagingFactory& factory, std::vector<std::wstring> paths,
                              const std::function<bool()>& stopRequested)
{
    FileListCheck check;
    if (!isValidSelection(paths)) {
        check.code = E_INVALIDARG;
        check.message = &kInvalidSelection;
        return check;
    }
    if (isVideo(paths.front())) {
        check.mode = ModeVideo;
        check.paths = std::move(paths);
        return check;
    }

    // Probed in the order given, so that a failure names the first bad file the user listed.
    for (const std::wstring& path : paths) {
        // This is asked before each picture, so a cancelled check ends after at most one more
        // open.
        if (stopRequested && stopRequested()) {
            check.code = E_ABORT;
            return check;
        }
        Microsoft::WRL::ComPtr<IWICBitmapFrameDecode> frame;
        if (const HRESULT hr = openImageFrame(factory, path, &frame); FAILED(hr)) {
            check.code = hr;
            check.message = hr == kPictureTooLarge ? &kImageTooLargePrefix : &kImageOpenFailedPrefix;
            check.messageSuffix = fileNameOf(path);
            return check;
        }
    }

    sortByNaturalName(paths);
    // One picture gives a still; two or more give a slideshow.
    check.mode = paths.size() == 1 ? ModeStill : ModeSlideshow;
    check.paths = std::move(paths);
    return check;
}
