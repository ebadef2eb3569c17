// The shell's file-open dialog in its two forms: wallpaper files, and the default picture.
#include "wallpaper/file_picker.h"

#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "common/picture_files.h"
#include "common/strings.h"
#include "platform/unique_handle.h"

using Microsoft::WRL::ComPtr;

std::vector<FileDialogFilter> fileDialogFilters(bool forDefault)
{
    std::wstring pictures;
    for (const std::wstring& extension : acceptedPictureExtensions())
        pictures += (pictures.empty() ? L"*" : L";*") + extension;
    if (forDefault)
        return {{&kPicturesFilter, pictures}};
    std::wstring videos;
    for (const VideoContainer& container : kVideoContainers)
        videos += (videos.empty() ? L"*" : L";*") + std::wstring(container.extension);
    return {
        {&kPicturesAndVideosFilter, pictures + L";" + videos}, {&kPicturesFilter, pictures}, {&kVideosFilter, videos}};
}

std::vector<std::wstring> chooseFiles(HWND owner, bool forDefault, std::uint32_t language)
{
    std::vector<std::wstring> paths;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return paths;

    // The shell's own options stay; ours are added to them.
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)))
        options = 0;
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;
    if (!forDefault)
        options |= FOS_ALLOWMULTISELECT;
    // A dialog that refuses a setting still works; what it returns is checked by the callers.
    (void)dialog->SetOptions(options);

    // No "all files" entry: other kinds would be refused anyway. The first entry is the one shown.
    const std::vector<FileDialogFilter> filters = fileDialogFilters(forDefault);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const FileDialogFilter& filter : filters)
        specs.push_back({pick(*filter.name, language), filter.pattern.c_str()});
    (void)dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    (void)dialog->SetTitle(pick(forDefault ? kChooseDefaultWallpaperTitle : kChooseWallpaperTitle, language));

    // A failure here is most often the user's cancel.
    if (FAILED(dialog->Show(owner)))
        return paths;

    ComPtr<IShellItemArray> results;
    if (FAILED(dialog->GetResults(&results)) || !results)
        return paths;
    DWORD count = 0;
    if (FAILED(results->GetCount(&count)))
        count = 0;
    for (DWORD index = 0; index < count; ++index) {
        // The default form is for one picture. Some dialogs (Wine's) still hand back every
        // name typed into the file-name box, so only the first path is kept.
        if (forDefault && !paths.empty())
            break;
        ComPtr<IShellItem> item;
        if (FAILED(results->GetItemAt(index, &item)) || !item)
            continue;
        // Items without a file-system path (a virtual folder's) are left out.
        UniqueTaskString name;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, name.put())) && name)
            paths.emplace_back(name.get());
    }
    return paths;
}
