// The development desktop: its desktop-wallpaper object (through a real CoCreateInstance of
// CLSID_DesktopWallpaper, registered per user for the test) and its desktop program (started
// as a child process, watched through its windows and the screen).
#include "tests/support/temp_folder.h"
#include "tools/desktop/wallpaper_layout.h"
#include "tools/desktop_wallpaper/devdesktop_displays.h"
#include "tools/desktop_wallpaper/registration.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// A point of the screen that the development desktop's painting must give a colour, under a position.
struct PaintedPixel {
    // The position and the enabled flag are set before painting; `point` is read from the screen
    // and must show `expected`.
    DESKTOP_WALLPAPER_POSITION position;
    BOOL enabled;
    POINT point;
    COLORREF expected;
    const char* what;
};

// The DLL and the desktop program read these variables: the state file path, and how monitors are
// divided into displays.
constexpr wchar_t kStateVariable[] = L"PELTORINE_DEVDESKTOP_STATE";
constexpr wchar_t kDisplaysVariable[] = L"PELTORINE_DEVDESKTOP_DISPLAYS";

// The build puts the tools next to peltorine.exe.
std::wstring toolPath(const wchar_t* fileName)
{
    // PELTORINE_EXE_PATH may be relative. GetFullPathNameW turns the joined path into a full one,
    // which the registration and the registry check compare with.
    const std::wstring relative = std::filesystem::path(PELTORINE_EXE_PATH).parent_path().wstring() + L"\\" + fileName;
    wchar_t full[MAX_PATH * 4] = {};
    GetFullPathNameW(relative.c_str(), MAX_PATH * 4, full, nullptr);
    return full;
}

std::wstring takeTaskString(LPWSTR text)
{
    // This takes ownership of a CoTaskMem string and frees it. A null pointer yields an empty
    // string, so callers can compare results even when a call wrote nothing.
    std::wstring copy = text ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

// A solid-colour 24-bit BMP, a format the shell accepts as wallpaper and WIC decodes.
void writeSolidBitmap(const std::wstring& path, int width, int height, COLORREF color)
{
    // Each BMP row is padded to a multiple of 4 bytes. For example, width 5 gives 15 bytes, (15 +
    // 3) & ~3 = 16, while widths 4 and 400 give 12 and 1200 with no padding.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    // bfType holds the BMP file signature. The pixel data starts right after the two headers.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height makes the rows bottom-up. That is irrelevant here because every row is the
    // same.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
        // 24-bit BMP pixels are stored blue, green, red, the reverse of the COLORREF byte order,
        // hence the separate channel macros.
        row[static_cast<size_t>(x * 3)] = static_cast<char>(GetBValue(color));
        row[static_cast<size_t>(x * 3 + 1)] = static_cast<char>(GetGValue(color));
        row[static_cast<size_t>(x * 3 + 2)] = static_cast<char>(GetRValue(color));
    }
    for (int y = 0; y < height; ++y)
        bytes += row;
    // writeFileBytes comes from the test support header, as do readFileBytes and fileExists.
    writeFileBytes(path, bytes);
}

ComPtr<IShellItemArray> shellItemsOf(const std::vector<std::wstring>& paths)
{
    // A path that fails to parse still adds a null entry, and the EXPECT_EQ above records the
    // failure.
    std::vector<PIDLIST_ABSOLUTE> lists;
    for (const std::wstring& path : paths) {
        PIDLIST_ABSOLUTE list = nullptr;
        EXPECT_EQ(SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr), S_OK);
        lists.push_back(list);
    }
    ComPtr<IShellItemArray> items;
    std::vector<PCIDLIST_ABSOLUTE> constLists(lists.begin(), lists.end());
    EXPECT_EQ(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(constLists.size()), constLists.data(), &items), S_OK);
    // The ID lists belong to this function, so they are freed once the array has been built.
    for (PIDLIST_ABSOLUTE list : lists)
        CoTaskMemFree(list);
    return items;
}

struct Monitor {
    std::wstring device;
    RECT rect{};
};

std::vector<Monitor> monitorsOfWindows()
{
    std::vector<Monitor> monitors;
    // The monitors come back in EnumDisplayMonitors order. The tests compare the object's display
    // ids against that order by index.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM context) -> BOOL {
            MONITORINFOEXW info{};
            info.cbSize = sizeof(info);
            GetMonitorInfoW(monitor, &info);
            // The context parameter carries the vector; szDevice is the GDI device name that the
            // object must report as a display id.
            reinterpret_cast<std::vector<Monitor>*>(context)->push_back({info.szDevice, info.rcMonitor});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    // Class names longer than 63 characters are cut off. The names compared here are short.
    GetClassNameW(window, name, 64);
    return name;
}

// Registers the DLL for the test and puts the state in a temporary folder; undoes both.
class DevDesktopEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An apartment-threaded COM apartment for the test thread. The in-process object is
        // created in it by every CoCreateInstance below.
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(SUCCEEDED(init));
        comInitialized_ = true;
        statePath_ = folder_ / L"state.ini";
        // The state path must be in the environment before the first object exists, so that every
        // object and the desktop program use the temporary file and not a real one.
        SetEnvironmentVariableW(kStateVariable, statePath_.c_str());
        ASSERT_EQ(registerDevDesktopWallpaper(toolPath(L"peltorine_devdesktop_wallpaper.dll")), S_OK);
    }

    void TearDown() override
    {
        // Unregistration runs even when SetUp failed halfway. Only COM is guarded by
        // comInitialized_, because CoUninitialize must pair with a successful CoInitializeEx.
        EXPECT_EQ(unregisterDevDesktopWallpaper(), S_OK);
        SetEnvironmentVariableW(kStateVariable, nullptr);
        if (comInitialized_) {
            // This lets COM unload the DLL before the apartment goes away, so that the next test's
            // registration loads its DLL afresh.
            CoFreeUnusedLibraries();
            CoUninitialize();
        }
    }

    ComPtr<IDesktopWallpaper> createDesktopWallpaper()
    {
        ComPtr<IDesktopWallpaper> desktop;
        // This goes through the normal COM lookup, so the registration made in SetUp decides which
        // DLL answers.
        const HRESULT hr = CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&desktop));
        EXPECT_EQ(hr, S_OK);
        return desktop;
    }

    std::vector<std::wstring> displayIds(IDesktopWallpaper* desktop)
    {
        UINT count = 0;
        EXPECT_EQ(desktop->GetMonitorDevicePathCount(&count), S_OK);
        std::vector<std::wstring> ids;
        for (UINT i = 0; i < count; ++i) {
            LPWSTR id = nullptr;
            EXPECT_EQ(desktop->GetMonitorDevicePathAt(i, &id), S_OK);
            ids.push_back(takeTaskString(id));
        }
        return ids;
    }

    // `expected` lets a caller check for S_FALSE too, as for the common wallpaper of displays that
    // differ; the string comes back either way.
    std::wstring wallpaperOf(IDesktopWallpaper* desktop, const wchar_t* monitorId, HRESULT expected = S_OK)
    {
        LPWSTR path = nullptr;
        EXPECT_EQ(desktop->GetWallpaper(monitorId, &path), expected);
        return takeTaskString(path);
    }

    TempFolder folder_;
    std::wstring statePath_;
    bool comInitialized_ = false;
};

using DevDesktopWallpaperObject = DevDesktopEnvironment;

// The object must report one display per Windows monitor, in the same order, with the same device
// names and rectangles.
TEST_F(DevDesktopWallpaperObject, ListsTheMonitorsWindowsReportsWithTheirRectangles)
{
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<Monitor> monitors = monitorsOfWindows();
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_GE(ids.size(), 1u);
    ASSERT_EQ(ids.size(), monitors.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], monitors[i].device);
        RECT rect{};
        EXPECT_EQ(desktop->GetMonitorRECT(ids[i].c_str(), &rect), S_OK);
        EXPECT_TRUE(EqualRect(&rect, &monitors[i].rect)) << "display " << i;
    }
}

TEST_F(DevDesktopWallpaperObject, AnswersBadArgumentsAsTheShellDocuments)
{
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    UINT count = 0;
    ASSERT_EQ(desktop->GetMonitorDevicePathCount(&count), S_OK);
    LPWSTR text = nullptr;
    RECT rect{};
    DESKTOP_WALLPAPER_POSITION position{};
    COLORREF color = 0;
    UINT tick = 0;
    DESKTOP_SLIDESHOW_OPTIONS options{};
    struct Case {
        const char* call;
        HRESULT result;
        HRESULT expected;
    };
    // Every call runs while the array is being initialised, in the listed order, before any check.
    // The count is valid, so only the argument named in each case is bad.
    const Case cases[] = {
        {"GetMonitorDevicePathAt past the end", desktop->GetMonitorDevicePathAt(count, &text), E_INVALIDARG},
        {"GetMonitorDevicePathAt into null", desktop->GetMonitorDevicePathAt(0, nullptr), E_POINTER},
        {"GetMonitorDevicePathCount into null", desktop->GetMonitorDevicePathCount(nullptr), E_POINTER},
        {"GetMonitorRECT of an unknown display", desktop->GetMonitorRECT(L"\\\\.\\DISPLAY77", &rect), E_INVALIDARG},
        {"GetMonitorRECT into null", desktop->GetMonitorRECT(L"\\\\.\\DISPLAY1", nullptr), E_POINTER},
        {"GetWallpaper of an unknown display", desktop->GetWallpaper(L"\\\\.\\DISPLAY77", &text), E_INVALIDARG},
        {"SetWallpaper on an unknown display", desktop->SetWallpaper(L"\\\\.\\DISPLAY77", L""), E_INVALIDARG},
        {"SetWallpaper of a missing file", desktop->SetWallpaper(nullptr, (folder_ / L"missing.png").c_str()),
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"SetPosition past Span", desktop->SetPosition(static_cast<DESKTOP_WALLPAPER_POSITION>(6)), E_INVALIDARG},
        {"GetPosition into null", desktop->GetPosition(nullptr), E_POINTER},
        {"GetBackgroundColor into null", desktop->GetBackgroundColor(nullptr), E_POINTER},
        {"GetSlideshowOptions into null", desktop->GetSlideshowOptions(&options, nullptr), E_POINTER},
        {"GetStatus into null", desktop->GetStatus(nullptr), E_POINTER},
        {"AdvanceSlideshow without a slideshow", desktop->AdvanceSlideshow(nullptr, DSD_FORWARD),
         HRESULT_FROM_WIN32(ERROR_INVALID_STATE)},
    };
    for (const Case& check : cases)
        EXPECT_EQ(check.result, check.expected) << check.call;
    // No failing call may leave a string in `text`, not even the past-the-end
    // GetMonitorDevicePathAt.
    EXPECT_EQ(text, nullptr);
    // Nothing above changed the desktop: still the defaults.
    EXPECT_EQ(desktop->GetPosition(&position), S_OK);
    EXPECT_EQ(position, DWPOS_FILL);
    EXPECT_EQ(desktop->GetBackgroundColor(&color), S_OK);
    EXPECT_EQ(color, 0u);
    EXPECT_EQ(desktop->GetSlideshowOptions(&options, &tick), S_OK);
    EXPECT_EQ(tick, 0u);
    // Failed calls must write nothing: the state file is still missing afterwards.
    EXPECT_FALSE(fileExists(statePath_));
}

TEST_F(DevDesktopWallpaperObject, AnotherObjectSeesEveryChangeBecauseItIsOnDisk)
{
    const std::wstring first = folder_ / L"first.bmp";
    const std::wstring second = folder_ / L"second.bmp";
    writeSolidBitmap(first, 8, 8, RGB(255, 0, 0));
    writeSolidBitmap(second, 8, 8, RGB(0, 255, 0));
    std::vector<std::wstring> ids;
    {
        ComPtr<IDesktopWallpaper> writer = createDesktopWallpaper();
        ASSERT_TRUE(writer);
        ids = displayIds(writer.Get());
        ASSERT_FALSE(ids.empty());
        // A null display sets every display first. The next line then overrides only the first
        // display, so the others must keep `first`.
        EXPECT_EQ(writer->SetWallpaper(nullptr, first.c_str()), S_OK);
        EXPECT_EQ(writer->SetWallpaper(ids.front().c_str(), second.c_str()), S_OK);
        EXPECT_EQ(writer->SetPosition(DWPOS_TILE), S_OK);
        EXPECT_EQ(writer->SetBackgroundColor(RGB(12, 34, 56)), S_OK);
        EXPECT_EQ(writer->Enable(FALSE), S_OK);
    }

    ComPtr<IDesktopWallpaper> reader = createDesktopWallpaper();
    ASSERT_TRUE(reader);
    EXPECT_EQ(wallpaperOf(reader.Get(), ids.front().c_str()), second);
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(wallpaperOf(reader.Get(), ids[i].c_str()), first);
    DESKTOP_WALLPAPER_POSITION position{};
    EXPECT_EQ(reader->GetPosition(&position), S_OK);
    EXPECT_EQ(position, DWPOS_TILE);
    COLORREF color = 0;
    EXPECT_EQ(reader->GetBackgroundColor(&color), S_OK);
    EXPECT_EQ(color, RGB(12, 34, 56));
    DESKTOP_SLIDESHOW_STATE status{};
    EXPECT_EQ(reader->GetStatus(&status), S_OK);
    // After Enable(FALSE) the status has no flag set, not even DSS_ENABLED.
    EXPECT_EQ(status, 0);

    // Setting a picture turns the wallpaper back on.
    EXPECT_EQ(reader->SetWallpaper(nullptr, first.c_str()), S_OK);
    EXPECT_EQ(reader->GetStatus(&status), S_OK);
    EXPECT_EQ(status, DSS_ENABLED);
    EXPECT_EQ(wallpaperOf(reader.Get(), nullptr), first);
    // The picture's file name must appear in the state file's text, which proves the change was
    // stored on disk.
    EXPECT_NE(readFileBytes(statePath_).find("first.bmp"), std::string::npos);
}

TEST_F(DevDesktopWallpaperObject, KeepsEachOfTheSixPositions)
{
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    for (const DESKTOP_WALLPAPER_POSITION position :
         {DWPOS_CENTER, DWPOS_TILE, DWPOS_STRETCH, DWPOS_FIT, DWPOS_FILL, DWPOS_SPAN}) {
        EXPECT_EQ(desktop->SetPosition(position), S_OK);
        DESKTOP_WALLPAPER_POSITION stored{};
        // Each check goes through a fresh object, so a position held only in the setting object's
        // memory would not pass.
        EXPECT_EQ(createDesktopWallpaper()->GetPosition(&stored), S_OK);
        EXPECT_EQ(stored, position);
    }
}

TEST_F(DevDesktopWallpaperObject, RunsTheShellSlideshowUntilAWallpaperIsSet)
{
    const std::wstring first = folder_ / L"slide 1.bmp";
    const std::wstring second = folder_ / L"slide 2.bmp";
    writeSolidBitmap(first, 4, 4, RGB(1, 2, 3));
    writeSolidBitmap(second, 4, 4, RGB(4, 5, 6));
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_FALSE(ids.empty());

    // The file names contain a space, which checks that paths go through the shell item array
    // unchanged.
    const ComPtr<IShellItemArray> items = shellItemsOf({first, second});
    ASSERT_TRUE(items);
    EXPECT_EQ(desktop->SetSlideshow(items.Get()), S_OK);
    EXPECT_EQ(desktop->SetSlideshowOptions(DSO_SHUFFLEIMAGES, 60000), S_OK);
    ComPtr<IDesktopWallpaper> other = createDesktopWallpaper();
    DESKTOP_SLIDESHOW_STATE status{};
    EXPECT_EQ(other->GetStatus(&status), S_OK);
    // The status is read through a second object: the slideshow state, too, lives in the state
    // file.
    EXPECT_EQ(status, DSS_ENABLED | DSS_SLIDESHOW);
    EXPECT_EQ(wallpaperOf(other.Get(), ids.front().c_str()), first);
    // While a slideshow runs, the common wallpaper answers S_FALSE with an empty string, even
    // though every display shows the first picture.
    EXPECT_EQ(wallpaperOf(other.Get(), nullptr, S_FALSE), L"");
    // A null display id advances every display; the first display then moves from the first
    // picture to the second.
    EXPECT_EQ(other->AdvanceSlideshow(nullptr, DSD_FORWARD), S_OK);
    EXPECT_EQ(wallpaperOf(other.Get(), ids.front().c_str()), second);

    ComPtr<IShellItemArray> stored;
    ASSERT_EQ(other->GetSlideshow(&stored), S_OK);
    ASSERT_TRUE(stored);
    DWORD count = 0;
    EXPECT_EQ(stored->GetCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    ComPtr<IShellItem> item;
    // Item 1 is the second picture, so the stored list keeps the order it was given in, despite
    // DSO_SHUFFLEIMAGES.
    ASSERT_EQ(stored->GetItemAt(1, &item), S_OK);
    PWSTR path = nullptr;
    ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
    EXPECT_EQ(takeTaskString(path), second);
    DESKTOP_SLIDESHOW_OPTIONS options{};
    UINT tick = 0;
    EXPECT_EQ(other->GetSlideshowOptions(&options, &tick), S_OK);
    EXPECT_EQ(options, DSO_SHUFFLEIMAGES);
    EXPECT_EQ(tick, 60000u);

    // Setting a wallpaper through the first object ends the slideshow. The second object sees the
    // list gone and only DSS_ENABLED left.
    EXPECT_EQ(desktop->SetWallpaper(nullptr, first.c_str()), S_OK);
    EXPECT_EQ(other->GetStatus(&status), S_OK);
    EXPECT_EQ(status, DSS_ENABLED);
    stored.Reset();
    EXPECT_EQ(other->GetSlideshow(&stored), S_OK);
    EXPECT_FALSE(stored);
}

TEST_F(DevDesktopWallpaperObject, ListsADetachedDisplayThatStillHasAWallpaper)
{
    // A hand-written state file names a display with no attached monitor, given as an INI section
    // with one display=path entry.
    writeFileBytes(statePath_, "[Wallpapers]\n\\\\.\\DISPLAY9=C:\\pictures\\gone.png\n");
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    // A detached display that still has a wallpaper is listed after all attached monitors.
    ASSERT_EQ(ids.size(), monitorsOfWindows().size() + 1);
    EXPECT_EQ(ids.back(), L"\\\\.\\DISPLAY9");
    // The rectangle is filled in beforehand, so the empty result shows that GetMonitorRECT really
    // cleared it.
    RECT rect{1, 2, 3, 4};
    // S_FALSE marks a known display with no area on the screen.
    EXPECT_EQ(desktop->GetMonitorRECT(L"\\\\.\\DISPLAY9", &rect), S_FALSE);
    EXPECT_TRUE(IsRectEmpty(&rect));
    EXPECT_EQ(wallpaperOf(desktop.Get(), L"\\\\.\\DISPLAY9"), L"C:\\pictures\\gone.png");
}

TEST_F(DevDesktopWallpaperObject, TwoWritersAtOnceLoseNeitherChange)
{
    constexpr int kRounds = 25;
    const auto writer = [](bool colours) {
        // Each thread joins the multithreaded apartment and makes its own object, so the two
        // writers really run side by side.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            ComPtr<IDesktopWallpaper> desktop;
            if (SUCCEEDED(CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&desktop)))) {
                // One thread writes only colours and the other only positions. A read-modify-write
                // of the whole state file without exclusion would let one thread's last save drop
                // the other's field.
                for (int i = 1; i <= kRounds; ++i) {
                    if (colours)
                        (void)desktop->SetBackgroundColor(RGB(i, 0, 0));
                    else
                        (void)desktop->SetPosition(static_cast<DESKTOP_WALLPAPER_POSITION>(i % 6));
                }
            }
        }
        CoUninitialize();
    };
    std::thread colours(writer, true);
    std::thread positions(writer, false);
    colours.join();
    positions.join();

    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    COLORREF color = 0;
    DESKTOP_WALLPAPER_POSITION position{};
    EXPECT_EQ(desktop->GetBackgroundColor(&color), S_OK);
    EXPECT_EQ(desktop->GetPosition(&position), S_OK);
    // Both threads' last values must survive: RGB(25, 0, 0) and position 25 % 6 = 1.
    EXPECT_EQ(color, RGB(kRounds, 0, 0));
    EXPECT_EQ(position, static_cast<DESKTOP_WALLPAPER_POSITION>(kRounds % 6));
}

TEST_F(DevDesktopWallpaperObject, TellsTheDesktopProgramAboutEveryChange)
{
    // A message-only window registered under the control class name stands in for the desktop
    // program, so a change notice from the DLL reaches this thread.
    const UINT changed = RegisterWindowMessageW(L"PeltorineDevDesktop.Changed");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PeltorineDevDesktop.Control";
    RegisterClassW(&windowClass);
    const HWND control = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         windowClass.hInstance, nullptr);
    ASSERT_TRUE(control);
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);

    EXPECT_EQ(desktop->SetPosition(DWPOS_CENTER), S_OK);
    MSG message{};
    // PeekMessageW finding the message shows that SetPosition posted it to this window's queue.
    EXPECT_TRUE(PeekMessageW(&message, control, changed, changed, PM_REMOVE));
    // Asking changes nothing and tells nobody.
    DESKTOP_WALLPAPER_POSITION position{};
    EXPECT_EQ(desktop->GetPosition(&position), S_OK);
    EXPECT_FALSE(PeekMessageW(&message, control, changed, changed, PM_REMOVE));
    DestroyWindow(control);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

TEST_F(DevDesktopWallpaperObject, UnregisteringLeavesTheClassUnregisteredAsWineHasIt)
{
    HKEY key = nullptr;
    // The registration is per user under HKEY_CURRENT_USER\Software\Classes, with the DLL in
    // InprocServer32.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Classes\\CLSID\\{C2CF3110-460E-4FC1-B9D0-8A1C0C9CC4BD}\\InprocServer32", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    wchar_t value[MAX_PATH * 4] = {};
    DWORD size = sizeof(value);
    // A "Both" threading model lets the object be created in the STA of SetUp and in the MTA
    // threads of the two-writer test.
    EXPECT_EQ(RegGetValueW(key, nullptr, L"ThreadingModel", RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, L"Both");
    size = sizeof(value);
    // A null value name reads the key's default value, which must be the DLL's full path as
    // toolPath builds it.
    EXPECT_EQ(RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), toolPath(L"peltorine_devdesktop_wallpaper.dll"));
    RegCloseKey(key);

    ASSERT_EQ(unregisterDevDesktopWallpaper(), S_OK);
    ComPtr<IDesktopWallpaper> desktop;
    EXPECT_EQ(CoCreateInstance(CLSID_DesktopWallpaper, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&desktop)),
              REGDB_E_CLASSNOTREG);
    // Unregistering removes the whole CLSID key, not just InprocServer32.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{C2CF3110-460E-4FC1-B9D0-8A1C0C9CC4BD}", 0,
                            KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // TearDown unregisters once more, so a repeated unregistration must also succeed.
    EXPECT_EQ(unregisterDevDesktopWallpaper(), S_OK) << "a second unregistration finds nothing to do";
}

// The same object while the desktop stands for two displays, the halves of each monitor.
class DevDesktopHalvesObject : public DevDesktopEnvironment {
protected:
    void SetUp() override
    {
        // The variable is set before the base SetUp, so it is in place before any object is
        // created. TearDown clears it only after the base teardown has unregistered.
        SetEnvironmentVariableW(kDisplaysVariable, L"halves");
        DevDesktopEnvironment::SetUp();
    }
    void TearDown() override
    {
        DevDesktopEnvironment::TearDown();
        SetEnvironmentVariableW(kDisplaysVariable, nullptr);
    }
};

TEST_F(DevDesktopHalvesObject, ListsTheLeftAndRightHalfOfEachMonitorAsTwoDisplays)
{
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<Monitor> monitors = monitorsOfWindows();
    ASSERT_FALSE(monitors.empty());
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_EQ(ids.size(), 2 * monitors.size());
    const RECT& monitor = monitors.front().rect;
    // The left half gets width / 2 rounded down, and the right half gets the rest.
    const long middle = monitor.left + (monitor.right - monitor.left) / 2;
    const RECT halves[] = {{monitor.left, monitor.top, middle, monitor.bottom},
                           {middle, monitor.top, monitor.right, monitor.bottom}};
    for (size_t i = 0; i < 2; ++i) {
        RECT rect{};
        EXPECT_EQ(desktop->GetMonitorRECT(ids[i].c_str(), &rect), S_OK);
        EXPECT_TRUE(EqualRect(&rect, &halves[i])) << (i == 0 ? "left half first" : "then the right half");
        // In halves mode the ids are device-path style and no longer GDI device names. The next
        // check shows that the monitor's own name is rejected.
        EXPECT_EQ(ids[i].rfind(L"\\\\?\\DISPLAY#", 0), 0u) << "a device path";
    }
    EXPECT_NE(ids[0], ids[1]);
    // The monitor itself is no display now.
    RECT rect{};
    EXPECT_EQ(desktop->GetMonitorRECT(monitors.front().device.c_str(), &rect), E_INVALIDARG);
    // Another object, as another process would make, lists the same ids.
    EXPECT_EQ(displayIds(createDesktopWallpaper().Get()), ids);
}

TEST_F(DevDesktopHalvesObject, SetsOneHalfOrBothAndAnswersForEach)
{
    const std::wstring first = folder_ / L"first.bmp";
    const std::wstring second = folder_ / L"second.bmp";
    const std::wstring third = folder_ / L"third.bmp";
    for (const std::wstring& picture : {first, second, third})
        writeSolidBitmap(picture, 4, 4, RGB(1, 2, 3));
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_GE(ids.size(), 2u);
    // kBoth marks a step whose SetWallpaper gets a null display id.
    constexpr int kBoth = -1;
    struct Step {
        int display; // index into ids, or kBoth for SetWallpaper(null, ...)
        const std::wstring& picture;
        const std::wstring& left;
        const std::wstring& right;
        // S_OK when both halves show the same picture; S_FALSE when they differ, and then the
        // common wallpaper comes back empty.
        HRESULT commonResult;
        const wchar_t* what;
    };
    const Step steps[] = {
        {kBoth, first, first, first, S_OK, L"null sets both halves"},
        {0, second, second, first, S_FALSE, L"the left half alone"},
        {1, third, second, third, S_FALSE, L"the right half alone, the left keeps its picture"},
        {1, second, second, second, S_OK, L"the halves agree again"},
        {kBoth, third, third, third, S_OK, L"null sets both halves again"},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(
            desktop->SetWallpaper(step.display == kBoth ? nullptr : ids[step.display].c_str(), step.picture.c_str()),
            S_OK)
            << step.what;
        // A new object reads what the first one stored.
        ComPtr<IDesktopWallpaper> reader = createDesktopWallpaper();
        EXPECT_EQ(wallpaperOf(reader.Get(), ids[0].c_str()), step.left) << step.what;
        EXPECT_EQ(wallpaperOf(reader.Get(), ids[1].c_str()), step.right) << step.what;
        // The common wallpaper is the left half's picture when the halves agree, and an empty
        // string otherwise.
        const std::wstring common = step.commonResult == S_OK ? step.left : std::wstring();
        EXPECT_EQ(wallpaperOf(reader.Get(), nullptr, step.commonResult), common) << step.what;
    }
}

TEST(DevDesktopDisplays, StandForTheMonitorsOrForEachMonitorsHalves)
{
    const auto halfId = [](int number) {
        // Half ids are numbered from 1 across all monitors in order, so a second monitor's halves
        // are 3 and 4.
        return L"\\\\?\\DISPLAY#PDD000" + std::to_wstring(number) + L"#4&devdesktop&0&UID" + std::to_wstring(number) +
               L"#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    };
    const DevDesktopMonitor primary{L"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}};
    // This monitor is 1921 pixels wide. Its middle is -1921 + 1921 / 2 = -961, leaving 960 pixels
    // on the left and 961 on the right.
    const DevDesktopMonitor leftOfPrimary{L"\\\\.\\DISPLAY2", {-1921, -100, 0, 980}};
    struct Case {
        std::vector<DevDesktopMonitor> monitors;
        DisplayDivision division;
        std::vector<AttachedDisplay> expected;
        const char* what;
    };
    const Case cases[] = {
        {{primary}, DisplayDivision::Monitors, {{L"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}}}, "one display per monitor"},
        {{primary},
         DisplayDivision::Halves,
         {{halfId(1), {0, 0, 960, 1080}}, {halfId(2), {960, 0, 1920, 1080}}},
         "the left half, then the right"},
        {{leftOfPrimary},
         DisplayDivision::Halves,
         {{halfId(1), {-1921, -100, -961, 980}}, {halfId(2), {-961, -100, 0, 980}}},
         "an odd width left of the primary monitor: the right half is the wider"},
        {{primary, leftOfPrimary},
         DisplayDivision::Halves,
         {{halfId(1), {0, 0, 960, 1080}},
          {halfId(2), {960, 0, 1920, 1080}},
          {halfId(3), {-1921, -100, -961, 980}},
          {halfId(4), {-961, -100, 0, 980}}},
         "two monitors: four displays, in the monitors' order"},
        {{}, DisplayDivision::Halves, {}, "no monitor: no display"},
    };
    for (const Case& check : cases) {
        const std::vector<AttachedDisplay> displays = displaysOf(check.monitors, check.division);
        ASSERT_EQ(displays.size(), check.expected.size()) << check.what;
        for (size_t i = 0; i < displays.size(); ++i) {
            EXPECT_EQ(displays[i].id, check.expected[i].id) << check.what << ", display " << i;
            EXPECT_TRUE(EqualRect(&displays[i].rect, &check.expected[i].rect)) << check.what << ", display " << i;
        }
    }

    struct Name {
        const wchar_t* text;
        DisplayDivision expected;
    };
    const Name names[] = {
        {L"halves", DisplayDivision::Halves},  {L"HALVES", DisplayDivision::Halves},
        {L"", DisplayDivision::Monitors},      {L"monitors", DisplayDivision::Monitors},
        {L"halve", DisplayDivision::Monitors}, {L"halves ", DisplayDivision::Monitors},
    };
    for (const Name& name : names)
        EXPECT_EQ(displayDivisionNamed(name.text), name.expected) << "name " << (&name - names);
}

TEST(WallpaperLayout, PlacesAPictureOnADisplayForEachPosition)
{
    struct Case {
        DESKTOP_WALLPAPER_POSITION position;
        SIZE picture;
        RECT area;
        RECT expected;
        bool tiled;
    };
    const RECT hd{0, 0, 1920, 1080};
    const RECT leftOfPrimary{-1920, 0, 0, 1080};
    const Case cases[] = {
        {DWPOS_CENTER, {400, 300}, hd, {760, 390, 1160, 690}, false},
        {DWPOS_CENTER, {2000, 1000}, leftOfPrimary, {-1960, 40, 40, 1040}, false},
        {DWPOS_TILE, {400, 300}, leftOfPrimary, {-1920, 0, -1520, 300}, true},
        {DWPOS_STRETCH, {400, 300}, hd, hd, false},
        {DWPOS_FIT, {400, 300}, hd, {240, 0, 1680, 1080}, false},
        {DWPOS_FIT, {400, 100}, hd, {0, 300, 1920, 780}, false},
        {DWPOS_FILL, {400, 300}, hd, {0, -180, 1920, 1260}, false},
        {DWPOS_FILL, {400, 100}, hd, {-1200, 0, 3120, 1080}, false},
        {DWPOS_FILL, {1920, 1080}, hd, hd, false},
        {DWPOS_SPAN, {400, 100}, {-1920, 0, 1920, 1080}, {-2160, 0, 2160, 1080}, false},
        {DWPOS_FILL, {0, 300}, hd, {0, 0, 0, 0}, false},
    };
    for (const Case& check : cases) {
        const PicturePlacement placement = placePicture(check.position, check.picture, check.area);
        EXPECT_TRUE(EqualRect(&placement.destination, &check.expected))
            << "position " << check.position << ", picture " << check.picture.cx << "x" << check.picture.cy << ": got ("
            << placement.destination.left << "," << placement.destination.top << "," << placement.destination.right
            << "," << placement.destination.bottom << ")";
        EXPECT_EQ(placement.tiled, check.tiled) << "position " << check.position;
    }
}

// The desktop program, started in the test's prefix with the test's state file.
class DevDesktopProgram : public DevDesktopEnvironment {
protected:
    void TearDown() override
    {
        // A desktop still running at the end of the test is killed. Either way the handles are
        // closed before the base teardown unregisters the DLL.
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        DevDesktopEnvironment::TearDown();
    }

    // Starts the desktop and returns its "Progman" once it waits for input.
    HWND startDesktop(const wchar_t* options)
    {
        // The child inherits this process's environment, including the state and displays
        // variables. commandLine.data() is passed because CreateProcessW may write into its
        // command line buffer.
        std::wstring commandLine = L"\"" + toolPath(L"peltorine_devdesktop.exe") + L"\" " + options;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_)) {
            ADD_FAILURE() << "cannot start the desktop, error " << GetLastError();
            return nullptr;
        }
        // WaitForInputIdle returns 0 once the program first waits for input, by which time its
        // windows exist.
        EXPECT_EQ(WaitForInputIdle(process_.hProcess, 20000), 0u);
        const HWND progman = FindWindowW(L"Progman", nullptr);
        EXPECT_TRUE(progman);
        return progman;
    }

    // The top-level windows that are shown, from the top of the z-order down.
    static std::vector<HWND> visibleStack()
    {
        std::vector<HWND> stack;
        // GetTopWindow(nullptr) starts at the topmost top-level window, and GW_HWNDNEXT walks
        // downwards, so back() is the bottom visible window.
        for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT))
            if (IsWindowVisible(window))
                stack.push_back(window);
        return stack;
    }

    static void askForWorker(HWND progman)
    {
        DWORD_PTR ignored = 0;
        // The message is sent twice, first with the last argument 0 and then with 1. The timeout
        // keeps the test from hanging if the desktop stops responding.
        SendMessageTimeoutW(progman, 0x052C, 0x0D, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        SendMessageTimeoutW(progman, 0x052C, 0x0D, 1, SMTO_ABORTIFHUNG, 5000, &ignored);
    }

    // Makes the desktop reread the state and paint `window` now, so the screen can be read.
    static void repaintNow(HWND window)
    {
        const HWND control = FindWindowExW(HWND_MESSAGE, nullptr, L"PeltorineDevDesktop.Control", nullptr);
        ASSERT_TRUE(control);
        DWORD_PTR ignored = 0;
        // The notice is sent and not posted, so the desktop has reread the state before
        // UpdateWindow asks for the paint.
        SendMessageTimeoutW(control, RegisterWindowMessageW(L"PeltorineDevDesktop.Changed"), 0, 0, SMTO_ABORTIFHUNG,
                            10000, &ignored);
        UpdateWindow(window);
    }

    // The colour the screen shows at `point` once the desktop's picture reached it (Wine copies
    // a window's drawing to the screen when its process next goes idle), or the last colour read.
    static COLORREF screenPixelOnceItIs(POINT point, COLORREF expected)
    {
        COLORREF color = CLR_INVALID;
        // Up to 500 reads, 20 ms apart, give the picture about 10 seconds to reach the screen. The
        // last colour read is returned so that the assertion shows it.
        for (int attempt = 0; attempt < 500 && color != expected; ++attempt) {
            if (attempt > 0)
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            const HDC screen = GetDC(nullptr);
            color = GetPixel(screen, point.x, point.y);
            ReleaseDC(nullptr, screen);
        }
        return color;
    }

    PROCESS_INFORMATION process_{};
};

TEST_F(DevDesktopProgram, Windows10LayoutPutsTheWallpaperWorkerRightBehindTheIconHost)
{
    const HWND progman = startDesktop(L"");
    ASSERT_TRUE(progman);
    const HWND iconView = FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr);
    ASSERT_TRUE(iconView);
    EXPECT_TRUE(GetWindowLongPtrW(iconView, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_FALSE(GetWindowLongPtrW(progman, GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP);
    RECT area{};
    GetWindowRect(progman, &area);
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    EXPECT_TRUE(EqualRect(&area, &screen));
    // The desktop must fill the whole virtual screen, including negative coordinates, and be the
    // bottom visible window.
    EXPECT_EQ(visibleStack().back(), progman) << "the desktop is at the bottom";

    askForWorker(progman);
    // Asking a second time is part of the check that only one worker ever exists.
    askForWorker(progman);
    // GW_HWNDNEXT is the window right below progman in the z-order.
    const HWND worker = GetWindow(progman, GW_HWNDNEXT);
    ASSERT_TRUE(worker);
    EXPECT_EQ(classOf(worker), L"WorkerW");
    EXPECT_TRUE(IsWindowVisible(worker));
    GetWindowRect(worker, &area);
    EXPECT_TRUE(EqualRect(&area, &screen));
    const std::vector<HWND> stack = visibleStack();
    ASSERT_GE(stack.size(), 2u);
    // The worker lies below progman, which is second from the bottom, so it is the lowest visible
    // window.
    EXPECT_EQ(stack.back(), worker);
    EXPECT_EQ(stack[stack.size() - 2], progman);
    int workers = 0;
    for (HWND window : stack)
        workers += classOf(window) == L"WorkerW";
    EXPECT_EQ(workers, 1) << "asking again creates no second worker";
}

TEST_F(DevDesktopProgram, Windows11LayoutHasNoWorkerAndNoRedirectionBitmap)
{
    const HWND progman = startDesktop(L"--layout=win11");
    ASSERT_TRUE(progman);
    EXPECT_TRUE(GetWindowLongPtrW(progman, GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP);
    EXPECT_TRUE(FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr));
    askForWorker(progman);
    // In the win11 layout the request creates no worker, and progman stays at the bottom.
    EXPECT_EQ(FindWindowW(L"WorkerW", nullptr), nullptr);
    EXPECT_EQ(visibleStack().back(), progman);
}

TEST_F(DevDesktopProgram, StaysAtTheBottomWhenAProgramRaisesIt)
{
    const HWND progman = startDesktop(L"");
    ASSERT_TRUE(progman);
    // Raising the desktop to the top must not stick; the program puts it back at the bottom.
    SetWindowPos(progman, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(visibleStack().back(), progman);
    askForWorker(progman);
    const HWND worker = GetWindow(progman, GW_HWNDNEXT);
    ASSERT_EQ(classOf(worker), L"WorkerW");
    SetWindowPos(worker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The worker is raised first and progman after it. Both must return to the bottom with the
    // worker directly below progman.
    SetWindowPos(progman, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(progman, GW_HWNDNEXT), worker);
    EXPECT_EQ(visibleStack().back(), worker);
}

TEST_F(DevDesktopProgram, PaintsTheWallpaperInThePositionWithTheBackgroundColourAround)
{
    const std::wstring picture = folder_ / L"wide.bmp";
    writeSolidBitmap(picture, 400, 100, RGB(255, 0, 0));
    const COLORREF background = RGB(0, 0, 255);
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->SetBackgroundColor(background), S_OK);
    ASSERT_EQ(desktop->SetWallpaper(nullptr, picture.c_str()), S_OK);
    const HWND progman = startDesktop(L"");
    ASSERT_TRUE(progman);
    RECT display{};
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_EQ(desktop->GetMonitorRECT(ids.front().c_str(), &display), S_OK);
    // The display comes from the object and not from the program, so the test and the program must
    // agree on the display rectangles.
    const POINT centre{(display.left + display.right) / 2, (display.top + display.bottom) / 2};
    // 40 pixels below the top of the display. Fit leaves a band of colour there for the 4:1
    // picture, while Fill and Span cover it.
    const POINT nearTop{centre.x, display.top + 40};
    const POINT leftOfCentre{display.left + 100, centre.y};

    const PaintedPixel cases[] = {
        {DWPOS_FIT, TRUE, centre, RGB(255, 0, 0), "Fit: the picture in the middle"},
        {DWPOS_FIT, TRUE, nearTop, background, "Fit: the colour above the picture"},
        {DWPOS_FILL, TRUE, nearTop, RGB(255, 0, 0), "Fill: the picture covers the display"},
        {DWPOS_CENTER, TRUE, leftOfCentre, background, "Center: the colour beside the picture"},
        {DWPOS_STRETCH, TRUE, leftOfCentre, RGB(255, 0, 0), "Stretch: the picture everywhere"},
        {DWPOS_TILE, TRUE, leftOfCentre, RGB(255, 0, 0), "Tile: tiles everywhere"},
        {DWPOS_SPAN, TRUE, nearTop, RGB(255, 0, 0), "Span: one picture over all displays, like Fill"},
        {DWPOS_FILL, FALSE, centre, background, "Disabled: only the colour"},
    };
    for (const PaintedPixel& check : cases) {
        // First make the screen show the other colour there, so that every case has to repaint.
        const bool showRed = check.expected != RGB(255, 0, 0);
        ASSERT_EQ(desktop->SetPosition(DWPOS_STRETCH), S_OK);
        ASSERT_EQ(desktop->Enable(showRed ? TRUE : FALSE), S_OK);
        repaintNow(progman);
        const COLORREF other = showRed ? RGB(255, 0, 0) : background;
        // The primed colour must be on the screen before the case is applied, or an unchanged
        // screen could pass the check.
        ASSERT_EQ(screenPixelOnceItIs(check.point, other), other) << check.what;

        ASSERT_EQ(desktop->SetPosition(check.position), S_OK);
        ASSERT_EQ(desktop->Enable(check.enabled), S_OK);
        repaintNow(progman);
        EXPECT_EQ(screenPixelOnceItIs(check.point, check.expected), check.expected) << check.what;
    }

    // After 0x052C the worker paints the same desktop.
    ASSERT_EQ(desktop->Enable(TRUE), S_OK);
    askForWorker(progman);
    const HWND worker = GetWindow(progman, GW_HWNDNEXT);
    ASSERT_EQ(classOf(worker), L"WorkerW");
    repaintNow(worker);
    ASSERT_EQ(screenPixelOnceItIs(nearTop, RGB(255, 0, 0)), RGB(255, 0, 0));
    ASSERT_EQ(desktop->SetPosition(DWPOS_FIT), S_OK);
    repaintNow(worker);
    EXPECT_EQ(screenPixelOnceItIs(nearTop, background), background);
    EXPECT_EQ(screenPixelOnceItIs(centre, RGB(255, 0, 0)), RGB(255, 0, 0));
}

// The desktop program while it stands for two displays, the halves of each monitor.
class DevDesktopHalvesProgram : public DevDesktopProgram {
protected:
    void SetUp() override
    {
        // The desktop program inherits the variable from the test.
        SetEnvironmentVariableW(kDisplaysVariable, L"halves");
        DevDesktopProgram::SetUp();
    }
    void TearDown() override
    {
        DevDesktopProgram::TearDown();
        SetEnvironmentVariableW(kDisplaysVariable, nullptr);
    }
};

TEST_F(DevDesktopHalvesProgram, PaintsEachHalfsPictureInTheSharedPositionIntoThatHalf)
{
    const std::wstring leftPicture = folder_ / L"left.bmp";
    const std::wstring rightPicture = folder_ / L"right.bmp";
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF green = RGB(0, 255, 0);
    const COLORREF background = RGB(0, 0, 255);
    writeSolidBitmap(leftPicture, 400, 100, red);
    writeSolidBitmap(rightPicture, 400, 100, green);
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_GE(ids.size(), 2u);
    ASSERT_EQ(desktop->SetBackgroundColor(background), S_OK);
    ASSERT_EQ(desktop->SetWallpaper(ids[0].c_str(), leftPicture.c_str()), S_OK);
    ASSERT_EQ(desktop->SetWallpaper(ids[1].c_str(), rightPicture.c_str()), S_OK);
    const HWND progman = startDesktop(L"");
    ASSERT_TRUE(progman);
    RECT left{};
    RECT right{};
    ASSERT_EQ(desktop->GetMonitorRECT(ids[0].c_str(), &left), S_OK);
    ASSERT_EQ(desktop->GetMonitorRECT(ids[1].c_str(), &right), S_OK);
    // In halves mode the left half ends where the right half begins, so the left rectangle's right
    // edge is the middle.
    const long middle = left.right;
    const POINT leftCentre{(left.left + left.right) / 2, (left.top + left.bottom) / 2};
    const POINT rightCentre{(right.left + right.right) / 2, (right.top + right.bottom) / 2};
    // Fit makes the 4:1 picture a quarter of a half's width tall; fitted to the whole screen it
    // would be twice that.
    const long fittedHalfHeight = (left.right - left.left) / 8;
    const POINT aboveLeftFit{leftCentre.x, leftCentre.y - fittedHalfHeight * 3 / 2};
    const POINT leftOfMiddle{middle - 40, leftCentre.y};
    const POINT nearTopLeftOfMiddle{middle - 10, left.top + 40};
    const POINT nearTopRightOfMiddle{middle + 10, right.top + 40};

    const PaintedPixel cases[] = {
        {DWPOS_FIT, TRUE, leftCentre, red, "Fit: the left half's picture in the left half"},
        {DWPOS_FIT, TRUE, rightCentre, green, "Fit: the right half's picture in the right half"},
        {DWPOS_FIT, TRUE, aboveLeftFit, background, "Fit: fitted to its half, not to the screen"},
        {DWPOS_FILL, TRUE, nearTopLeftOfMiddle, red, "Fill: the left picture up to the middle"},
        {DWPOS_FILL, TRUE, nearTopRightOfMiddle, green, "Fill: the right picture from the middle"},
        {DWPOS_CENTER, TRUE, leftCentre, red, "Center: in the middle of its half"},
        {DWPOS_CENTER, TRUE, leftOfMiddle, background, "Center: the colour between the two pictures"},
        {DWPOS_SPAN, TRUE, rightCentre, red, "Span: the first display's picture over both halves"},
        {DWPOS_FILL, FALSE, rightCentre, background, "Disabled: only the colour"},
    };
    for (const PaintedPixel& check : cases) {
        // First make the screen show another colour there, so that every case has to repaint.
        const bool showPicture = check.expected == background;
        // A case expecting the background is primed with the picture of the half that its point
        // lies in, shown by Stretch; every other case is primed with the background alone.
        const COLORREF other = showPicture ? (check.point.x < middle ? red : green) : background;
        ASSERT_EQ(desktop->SetPosition(DWPOS_STRETCH), S_OK);
        ASSERT_EQ(desktop->Enable(showPicture ? TRUE : FALSE), S_OK);
        repaintNow(progman);
        ASSERT_EQ(screenPixelOnceItIs(check.point, other), other) << check.what;

        ASSERT_EQ(desktop->SetPosition(check.position), S_OK);
        ASSERT_EQ(desktop->Enable(check.enabled), S_OK);
        repaintNow(progman);
        EXPECT_EQ(screenPixelOnceItIs(check.point, check.expected), check.expected) << check.what;
    }
}

TEST_F(DevDesktopProgram, TheWallpaperWorkerShowsBehindAWindowThatWasThereBeforeIt)
{
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    // The wallpaper is off, so the worker paints only the background colour, which makes the spot
    // beside the window easy to check.
    ASSERT_EQ(desktop->Enable(FALSE), S_OK);
    ASSERT_EQ(desktop->SetBackgroundColor(RGB(255, 0, 0)), S_OK);
    const HWND progman = startDesktop(L"");
    ASSERT_TRUE(progman);

    // A program's window, shown on the desktop before anything asks for the worker.
    const COLORREF windowColour = RGB(0, 255, 0);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(windowColour);
    windowClass.lpszClassName = L"PeltorineTest.ProgramWindow";
    RegisterClassW(&windowClass);
    // WS_EX_TOOLWINDOW and WS_POPUP give a plain green square with no frame. It exists before the
    // worker does.
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 100, 100, 200, 200,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_TRUE(window);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    const POINT inWindow{200, 200};
    const POINT besideIt{600, 200};
    ASSERT_EQ(screenPixelOnceItIs(inWindow, windowColour), windowColour);

    askForWorker(progman);
    const HWND worker = GetWindow(progman, GW_HWNDNEXT);
    ASSERT_EQ(classOf(worker), L"WorkerW");
    // Once the worker's own picture is on the screen beside the window, the window still shows.
    ASSERT_EQ(desktop->SetBackgroundColor(RGB(0, 0, 255)), S_OK);
    repaintNow(worker);
    ASSERT_EQ(screenPixelOnceItIs(besideIt, RGB(0, 0, 255)), RGB(0, 0, 255));
    const HDC screen = GetDC(nullptr);
    // This is a single read, since the screen beside the window is already up to date. The window
    // must still be green and not covered by the worker.
    EXPECT_EQ(GetPixel(screen, inWindow.x, inWindow.y), windowColour);
    ReleaseDC(nullptr, screen);

    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
    DeleteObject(windowClass.hbrBackground);
}

TEST_F(DevDesktopProgram, AdvancesTheShellSlideshowWhenItsTimerFires)
{
    const std::wstring first = folder_ / L"a.bmp";
    const std::wstring second = folder_ / L"b.bmp";
    writeSolidBitmap(first, 4, 4, RGB(10, 20, 30));
    writeSolidBitmap(second, 4, 4, RGB(40, 50, 60));
    ComPtr<IDesktopWallpaper> desktop = createDesktopWallpaper();
    ASSERT_TRUE(desktop);
    const std::vector<std::wstring> ids = displayIds(desktop.Get());
    ASSERT_FALSE(ids.empty());
    ASSERT_EQ(desktop->SetSlideshow(shellItemsOf({first, second}).Get()), S_OK);
    ASSERT_EQ(desktop->SetSlideshowOptions(DESKTOP_SLIDESHOW_OPTIONS{}, 60000), S_OK);
    ASSERT_TRUE(startDesktop(L""));
    const HWND control = FindWindowExW(HWND_MESSAGE, nullptr, L"PeltorineDevDesktop.Control", nullptr);
    ASSERT_TRUE(control);

    // WM_TIMER is sent straight to the control window, so the test does not wait out the 60-second
    // interval.
    constexpr WPARAM kSlideshowTimer = 2; // the desktop program's timer id for the shell slideshow
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_TIMER, kSlideshowTimer, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    EXPECT_EQ(wallpaperOf(desktop.Get(), ids.front().c_str()), second);
    SendMessageTimeoutW(control, WM_TIMER, kSlideshowTimer, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    // Without shuffling, the slideshow wraps from the last picture back to the first.
    EXPECT_EQ(wallpaperOf(desktop.Get(), ids.front().c_str()), first);
}

TEST_F(DevDesktopProgram, EndsOnWmClose)
{
    const HWND progman = startDesktop(L"");
    ASSERT_TRUE(progman);
    PostMessageW(progman, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process_.hProcess, 20000), WAIT_OBJECT_0);
    // exitCode starts nonzero, so if GetExitCodeProcess fails the test does not see a clean exit.
    DWORD exitCode = 1;
    GetExitCodeProcess(process_.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    // Once the program has ended, no Progman window is left.
    EXPECT_EQ(FindWindowW(L"Progman", nullptr), nullptr);
}

} // namespace
