// The Windows Installer package as a user meets it: installed, started, upgraded and uninstalled
// with msiexec in a fresh Windows profile. tests/installer/run.sh builds two packages of the same
// program (an older and a newer version) and runs this program in a prefix of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tools/desktop_wallpaper/registration.h"

using Microsoft::WRL::ComPtr;

namespace {

// Products are found by this upgrade code: installedProducts, and through it SetUp and TearDown,
// list only what was registered under it, so it has to agree with the packages under test.
constexpr wchar_t kUpgradeCode[] = L"{60648915-252B-4759-A59C-CE60BE27DC55}";
// Each msiexec run may take up to 180000 ms, three minutes; past that the run counts as not ended
// and gives STILL_ACTIVE.
constexpr DWORD kMsiexecTimeoutMs = 180000;
// Windows and processes get 20000 ms to appear; the wait loops poll every 50 ms, so that is about
// 400 polls.
constexpr DWORD kStartTimeoutMs = 20000;

std::wstring environment(const wchar_t* name)
{
    // The buffer holds 4095 characters and the terminator.
    wchar_t value[4096] = {};
    // The call gives 0 for a variable that is missing or empty, and the needed size, at least
    // 4096, when the value does not fit; both cases come back as an empty string.
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring{};
}

std::wstring knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring result;
    // Gives an empty string when the folder cannot be resolved, and the paths built on it then
    // point nowhere.
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    // The shell string is freed whether or not the lookup succeeded.
    CoTaskMemFree(path);
    return result;
}

std::wstring installFolder()
{
    // The per-user install folder the packages use by default; the tests expect the program, the
    // licence and the console companion here.
    return knownFolder(FOLDERID_LocalAppData) + L"\\Programs\\Peltorine";
}
std::wstring installedProgram()
{
    return installFolder() + L"\\peltorine.exe";
}
std::wstring startMenuShortcut()
{
    return knownFolder(FOLDERID_Programs) + L"\\Peltorine.lnk";
}
std::wstring startupShortcut()
{
    return knownFolder(FOLDERID_Startup) + L"\\Peltorine.lnk";
}
std::wstring dataFolder()
{
    return knownFolder(FOLDERID_LocalAppData) + L"\\Peltorine";
}

bool exists(const std::wstring& path)
{
    // Any attribute answer counts, so a folder exists as much as a file does.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs msiexec with the arguments and gives its exit code (STILL_ACTIVE when it did not end). When
// msiexec does not even start, the test fails saying so, apart from anything msiexec would answer:
// Wine's CreateProcessW fails with ERROR_INTERNAL_ERROR when the new process ends before its start
// is complete, which no exit code of msiexec's means.
DWORD msiexec(const std::wstring& arguments)
{
    std::wstring commandLine = L"msiexec.exe " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        const DWORD error = GetLastError();
        ADD_FAILURE() << "msiexec did not start (CreateProcessW error " << error << "): " << utf8(commandLine);
        return error;
    }
    CloseHandle(info.hThread);
    // Starting from STILL_ACTIVE means that a run that outlives kMsiexecTimeoutMs reports 259,
    // which callers tell apart from both 0 and the failure codes.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, kMsiexecTimeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    // The process is left running on timeout; only the handle is closed.
    CloseHandle(info.hProcess);
    return code;
}

DWORD installSilently(const std::wstring& package)
{
    // The package path is quoted because it may hold spaces; /qn runs with no user interface at
    // all.
    return msiexec(L"/i \"" + package + L"\" /qn");
}

// The products of this upgrade code that Windows Installer knows as installed.
std::vector<std::wstring> installedProducts()
{
    std::vector<std::wstring> products;
    // A product code is a 38-character braced GUID, so 39 characters hold it with its terminator.
    wchar_t product[39] = {};
    // The index climbs until the call stops giving ERROR_SUCCESS, whether from running out of
    // products or any other error, so a failed query gives a shorter list rather than a test
    // failure.
    for (DWORD index = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, index, product) == ERROR_SUCCESS; ++index)
        products.emplace_back(product);
    return products;
}

std::wstring productInfo(const std::wstring& product, const wchar_t* property)
{
    wchar_t value[1024] = {};
    // Size goes in as the buffer's length in characters and comes back as the length of the value
    // without its terminator, which is why it sizes the returned string.
    DWORD size = 1024;
    return MsiGetProductInfoW(product.c_str(), property, value, &size) == ERROR_SUCCESS ? std::wstring(value, size)
                                                                                        : std::wstring{};
}

// What one Installed apps entry shows, read by uninstallEntries; any value missing or not a string
// stays empty.
struct UninstallEntry {
    std::wstring version;
    std::wstring publisher;
    std::wstring uninstallString;
    std::wstring installLocation;
};

std::wstring registryString(HKEY key, const wchar_t* name)
{
    // The buffer is zeroed and one character is kept back from the size passed in, so the value is
    // terminated even when the registry stores it without a terminator.
    wchar_t value[1024] = {};
    // The size is in bytes: 2048 bytes less 2 leaves room for 1023 characters.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return value;
}

// The entries named "Peltorine" that Installed apps lists, from the user's and the machine's lists.
std::vector<UninstallEntry> uninstallEntries()
{
    std::vector<UninstallEntry> entries;
    // Per-user packages register under the current user; the machine list is read too, so an entry
    // written there would also be counted.
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY list = nullptr;
        // KEY_WOW64_64KEY reads the 64-bit view, so a 32-bit build of the test still sees the
        // entries that 64-bit msiexec writes.
        if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            // The length is reset on each pass because the enumeration overwrites it with the
            // length of the name it found.
            DWORD length = 256;
            // Any error ends the walk, the normal one being ERROR_NO_MORE_ITEMS after the last
            // key.
            if (RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY entry = nullptr;
            if (RegOpenKeyExW(list, name, 0, KEY_READ, &entry) != ERROR_SUCCESS)
                continue;
            // Only an exact, case-sensitive DisplayName match counts, so the test that expects one
            // entry also proves that no second entry of the same name was left behind.
            if (registryString(entry, L"DisplayName") == L"Peltorine")
                entries.push_back({registryString(entry, L"DisplayVersion"), registryString(entry, L"Publisher"),
                                   registryString(entry, L"UninstallString"),
                                   registryString(entry, L"InstallLocation")});
            RegCloseKey(entry);
        }
        RegCloseKey(list);
    }
    return entries;
}

std::wstring shortcutTarget(const std::wstring& path)
{
    // Needs COM initialised on this thread, which SetUp does; any failed step gives an empty
    // target.
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    wchar_t target[MAX_PATH] = {};
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ)) ||
        FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)))
        return {};
    return target;
}

// What "Start with Windows" leaves in the Startup folder.
bool makeStartupShortcut(const std::wstring& target)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    // The chain stops at the first failed step, so false tells only that no shortcut was made, not
    // which step failed.
    return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
           SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link.As(&file)) &&
           SUCCEEDED(file->Save(startupShortcut().c_str(), TRUE));
}

bool sameText(const std::wstring& a, const std::wstring& b)
{
    // Ordinal comparison that ignores case, as Windows paths do; -1 lengths mean both strings run
    // to their terminators.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A running Peltorine: its control window and its process.
struct RunningPeltorine {
    // Each field stays empty, null or zero when no matching window appeared in time.
    HWND control = nullptr;
    DWORD processId = 0;
    std::wstring program;
};

std::wstring imageOf(DWORD processId)
{
    // Limited query access is enough for the image name; a process that has ended, or cannot be
    // opened, gives an empty path, which matches no program.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return {};
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // On success the size comes back as the number of characters written, so the string is cut to
    // the path itself.
    const BOOL read = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return read ? std::wstring(path, size) : std::wstring{};
}

// Waits for the control window of a Peltorine that runs `program`, started by someone else
// (the installer), and tells which process it is.
RunningPeltorine waitForPeltorineRunning(const std::wstring& program)
{
    // GetTickCount64 does not wrap, so the comparison with the deadline holds over long runs.
    const ULONGLONG deadline = GetTickCount64() + kStartTimeoutMs;
    for (;;) {
        // Resetting to null on each pass restarts the walk at the first top-level window of the
        // class.
        HWND control = nullptr;
        // Several Peltorine windows can exist at once, such as a portable copy and the installed
        // one, so each is checked by its process image rather than by window alone.
        while ((control = FindWindowExW(nullptr, control, L"Peltorine.Control", nullptr)) != nullptr) {
            DWORD processId = 0;
            GetWindowThreadProcessId(control, &processId);
            const std::wstring image = imageOf(processId);
            if (sameText(image, program))
                return {control, processId, image};
        }
        // The deadline is checked only after a full walk, so even a late call makes one complete
        // search.
        if (GetTickCount64() >= deadline)
            return {};
        // Sleeps up to 50 ms but wakes early on input for this thread; no messages are taken from
        // the queue here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

std::wstring settingText(const std::wstring& file, const wchar_t* key)
{
    wchar_t value[256] = {};
    // A missing file, section or key gives the empty default; values longer than 255 characters
    // are cut short.
    GetPrivateProfileStringW(L"Peltorine", key, L"", value, 256, file.c_str());
    return value;
}

// msiexec with its full user interface, as a double-click on the package starts it.
class InteractiveInstall {
public:
    // No /qn here, so msiexec shows its dialogs as on a double-click; when the start fails
    // process_ stays null and started() reports it.
    explicit InteractiveInstall(const std::wstring& package)
    {
        std::wstring commandLine = L"msiexec.exe /i \"" + package + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    ~InteractiveInstall()
    {
        // A zero wait that times out means msiexec is still running, for example with its dialog
        // open after an assertion ended the test early; it is stopped so it cannot outlive the
        // test.
        if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_, 1);
        if (process_)
            CloseHandle(process_);
    }
    InteractiveInstall(const InteractiveInstall&) = delete;
    InteractiveInstall& operator=(const InteractiveInstall&) = delete;

    bool started() const { return process_ != nullptr; }
    // Callers check started() first: on a null handle the wait fails and STILL_ACTIVE comes back.
    DWORD waitForExit()
    {
        DWORD code = STILL_ACTIVE;
        // The same three-minute limit as silent runs, with STILL_ACTIVE standing for a run that
        // did not end in time.
        if (WaitForSingleObject(process_, kMsiexecTimeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

// Waits for a top-level window with this title (and class, when given) from any process.
HWND waitForTopLevel(const wchar_t* title, const wchar_t* className = nullptr)
{
    const ULONGLONG deadline = GetTickCount64() + kStartTimeoutMs;
    for (;;) {
        // A null class name matches a window of any class, so only the title has to agree.
        if (HWND window = FindWindowW(className, title))
            return window;
        if (GetTickCount64() >= deadline)
            return nullptr;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

BOOL CALLBACK collectChild(HWND window, LPARAM list)
{
    // The parameter is the address of the vector that childrenOf passes, cast back.
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    // TRUE keeps the enumeration going, so every window is gathered.
    return TRUE;
}

std::vector<HWND> childrenOf(HWND window)
{
    std::vector<HWND> children;
    // EnumChildWindows walks all descendants, not only direct children, so controls nested in
    // frames are found as well.
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

HWND childWithText(const std::vector<HWND>& children, const std::wstring& text)
{
    for (const HWND child : children)
        if (windowText(child).find(text) != std::wstring::npos)
            return child;
    return nullptr;
}

// Waits for a control of the dialog whose text holds this text: the installer fills its dialog
// after the window appears.
HWND waitForChild(HWND dialog, const std::wstring& text)
{
    const ULONGLONG deadline = GetTickCount64() + kStartTimeoutMs;
    for (;;) {
        // The child list is taken afresh on each poll, since controls added after the first look
        // would otherwise be missed.
        if (HWND child = childWithText(childrenOf(dialog), text))
            return child;
        if (GetTickCount64() >= deadline)
            return nullptr;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

class Installer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The stand-in for the shell's desktop-wallpaper object, without which Peltorine does not start.
        ASSERT_EQ(registerDevDesktopWallpaper(windowsPathOf(PELTORINE_DEVDESKTOP_DLL)), S_OK);
    }

    void SetUp() override
    {
        // Apartment threading is what the shell-link objects used by shortcutTarget and
        // makeStartupShortcut run in; TearDown balances it with CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        olderPackage = environment(L"PELTORINE_OLDER_MSI");
        newerPackage = environment(L"PELTORINE_NEWER_MSI");
        olderVersion = environment(L"PELTORINE_OLDER_VERSION");
        newerVersion = environment(L"PELTORINE_NEWER_VERSION");
        // The version strings are not checked here: an empty one only makes the version
        // comparisons in the tests fail.
        failingPackage = environment(L"PELTORINE_FAILING_MSI");
        ASSERT_FALSE(olderPackage.empty()) << "run through tests/installer/run.sh";
        ASSERT_TRUE(exists(olderPackage)) << utf8(olderPackage);
        ASSERT_TRUE(exists(newerPackage)) << utf8(newerPackage);
        ASSERT_TRUE(exists(failingPackage)) << utf8(failingPackage);
        // Each test must start with nothing installed under the upgrade code, so a leftover
        // product fails the test here rather than skewing its counts.
        ASSERT_TRUE(installedProducts().empty()) << "an earlier test left Peltorine installed";
    }

    void TearDown() override
    {
        // Removes by product code whatever a test left installed under the upgrade code, whatever
        // happened to its assertions; exit codes are ignored.
        for (const std::wstring& product : installedProducts())
            msiexec(L"/x " + product + L" /qn");
        // The Startup shortcut is made by the tests, not the package, so it is removed here; when
        // there is none the call simply fails.
        DeleteFileW(startupShortcut().c_str());
        CoUninitialize();
    }

    // Starts the installed program as the Start-menu shortcut would and waits for its control window.
    static HWND startInstalled(ChildProcess& process)
    {
        // A process that did not start gives null at once instead of waiting the full 20 seconds.
        return process.started() ? waitForWindow(process.id(), L"Peltorine.Control", L"Peltorine", kStartTimeoutMs)
                                 : nullptr;
    }

    std::wstring olderPackage, newerPackage, olderVersion, newerVersion;
    // The older package with one more deferred action, late in the script, that fails an
    // uninstall given PELTORINE_TEST_FAIL_LATE=1 (tests/installer/run.sh).
    std::wstring failingPackage;
};

TEST_F(Installer, SilentInstallPutsTheProgramItsShortcutAndOneEntryInPlace)
{
    // Exit code 0 is ERROR_SUCCESS; everything below is checked only after a complete silent
    // install.
    ASSERT_EQ(installSilently(olderPackage), 0u);

    EXPECT_TRUE(exists(installedProgram())) << utf8(installedProgram());
    EXPECT_TRUE(exists(installFolder() + L"\\LICENSE.txt"));
    EXPECT_TRUE(exists(installFolder() + L"\\peltorine.com")) << "the console companion";
    ASSERT_TRUE(exists(startMenuShortcut())) << utf8(startMenuShortcut());
    EXPECT_TRUE(sameText(shortcutTarget(startMenuShortcut()), installedProgram()))
        << utf8(shortcutTarget(startMenuShortcut()));

    const std::vector<UninstallEntry> entries = uninstallEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, olderVersion);
    EXPECT_EQ(entries[0].publisher, L"Peltorine");
    EXPECT_NE(entries[0].uninstallString.find(L"MsiExec.exe /X"), std::wstring::npos)
        << utf8(entries[0].uninstallString);
    // The registered install location carries a trailing backslash, hence the one appended before
    // comparing.
    EXPECT_TRUE(sameText(entries[0].installLocation, installFolder() + L"\\")) << utf8(entries[0].installLocation);

    const std::vector<std::wstring> products = installedProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(productInfo(products[0], INSTALLPROPERTY_INSTALLEDPRODUCTNAME), L"Peltorine");
    EXPECT_EQ(productInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), olderVersion);
    const std::wstring icon = productInfo(products[0], INSTALLPROPERTY_PRODUCTICON);
    // The product icon is registered as a file path, so existence shows that the installer put the
    // icon where it says.
    EXPECT_TRUE(exists(icon)) << "product icon: " << utf8(icon);
}

TEST_F(Installer, InstalledProgramStartsAndUninstallClosesIt)
{
    ASSERT_EQ(installSilently(olderPackage), 0u);
    // Starting through the shortcut's target proves the shortcut leads to a program that runs, not
    // just to a path.
    ChildProcess program(shortcutTarget(startMenuShortcut()));
    ASSERT_NE(startInstalled(program), nullptr) << "no Peltorine.Control window";

    ASSERT_EQ(msiexec(L"/x \"" + olderPackage + L"\" /qn"), 0u);
    // A zero wait passes only if Peltorine had already ended, with code 0, while msiexec was
    // running.
    EXPECT_EQ(program.waitForExit(0), 0u) << "Peltorine was not asked to close before its files went";
    EXPECT_FALSE(exists(installedProgram()));
    EXPECT_TRUE(installedProducts().empty());
}

TEST_F(Installer, NewerPackageReplacesTheOlderInPlaceAndKeepsTheSettings)
{
    ASSERT_EQ(installSilently(olderPackage), 0u);
    ChildProcess program(installedProgram());
    ASSERT_NE(startInstalled(program), nullptr);
    const std::wstring settings = dataFolder() + L"\\settings.ini";
    // settings.ini appears only once Peltorine has started, so this also shows the first start got
    // that far.
    ASSERT_TRUE(exists(settings)) << "the first start makes the settings file";
    ASSERT_TRUE(WritePrivateProfileStringW(L"Peltorine", L"Interval", L"15", settings.c_str()));
    // The raw bytes are kept so the check after the upgrade sees any rewrite of the file, not just
    // a changed Interval.
    const std::string settingsBefore = readFileBytes(settings);
    ASSERT_TRUE(makeStartupShortcut(installedProgram()));

    ASSERT_EQ(installSilently(newerPackage), 0u);

    // Zero wait again: the old process must already have ended, with code 0, by the time the
    // upgrade returns.
    EXPECT_EQ(program.waitForExit(0), 0u) << "the running Peltorine was not closed before the upgrade";
    const std::vector<UninstallEntry> entries = uninstallEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, newerVersion);
    const std::vector<std::wstring> products = installedProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(productInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), newerVersion);
    EXPECT_TRUE(exists(installedProgram()));
    EXPECT_TRUE(exists(startMenuShortcut()));
    EXPECT_TRUE(exists(startupShortcut())) << "an upgrade keeps Start with Windows";

    // A silent upgrade that closed Peltorine starts the new version, with the same settings.
    const RunningPeltorine upgraded = waitForPeltorineRunning(installedProgram());
    ASSERT_NE(upgraded.control, nullptr) << "Peltorine did not run again after the upgrade";
    // A different process id shows it is a new start and not the old process surviving.
    EXPECT_NE(upgraded.processId, program.id());
    EXPECT_EQ(readFileBytes(settings), settingsBefore);
    EXPECT_EQ(settingText(settings, L"Interval"), L"15");
}

TEST_F(Installer, AnUpgradeLeavesARunningPortableCopyAlone)
{
    ASSERT_EQ(installSilently(olderPackage), 0u);
    // A folder outside the install folder, so the copy is one that the package does not own.
    const std::wstring portableFolder = L"C:\\Portable Peltorine";
    const std::wstring portable = portableFolder + L"\\peltorine.exe";
    // Accepts a folder left by an earlier run.
    ASSERT_TRUE(CreateDirectoryW(portableFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW(installedProgram().c_str(), portable.c_str(), FALSE));
    ChildProcess program(portable);
    const HWND control = startInstalled(program);
    ASSERT_NE(control, nullptr);

    ASSERT_EQ(installSilently(newerPackage), 0u);

    // A zero wait that gives STILL_ACTIVE means the portable copy was still running after the
    // upgrade.
    EXPECT_EQ(program.waitForExit(0), static_cast<DWORD>(STILL_ACTIVE)) << "the upgrade closed a portable copy";
    EXPECT_TRUE(IsWindow(control));
    const std::vector<std::wstring> products = installedProducts();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(productInfo(products[0], INSTALLPROPERTY_VERSIONSTRING), newerVersion);
    EXPECT_TRUE(exists(installedProgram()));
}

TEST_F(Installer, StartWithWindowsOfAnOlderVersionElsewhereFollowsTheUpgrade)
{
    const std::wstring olderFolder = L"C:\\Older Peltorine";
    const std::wstring olderProgram = olderFolder + L"\\peltorine.exe";
    // INSTALLDIR moves the older version out of the default folder, so the upgrade has to find and
    // replace a copy elsewhere.
    ASSERT_EQ(msiexec(L"/i \"" + olderPackage + L"\" INSTALLDIR=\"" + olderFolder + L"\" /qn"), 0u);
    ASSERT_TRUE(exists(olderProgram)) << "INSTALLDIR did not take";
    ChildProcess program(olderProgram);
    ASSERT_NE(startInstalled(program), nullptr);
    ASSERT_TRUE(makeStartupShortcut(olderProgram));

    ASSERT_EQ(installSilently(newerPackage), 0u);

    // Wine 8 leaves the older version's files where they were (its uninstall looks for them in the
    // default folder), so only what the package itself does is asserted here.
    EXPECT_EQ(program.waitForExit(0), 0u) << "the older version was not closed before the upgrade";
    EXPECT_TRUE(exists(installedProgram()));
    // The shortcut must still exist and, checked next, now point at the new default install rather
    // than the older folder.
    ASSERT_TRUE(exists(startupShortcut())) << "the upgrade lost Start with Windows";
    EXPECT_TRUE(sameText(shortcutTarget(startupShortcut()), installedProgram()))
        << utf8(shortcutTarget(startupShortcut()));
    const RunningPeltorine upgraded = waitForPeltorineRunning(installedProgram());
    EXPECT_NE(upgraded.control, nullptr) << "the new version did not start in place of the old";
}

TEST_F(Installer, AnUninstallThatFailsLateKeepsStartWithWindows)
{
    // The failing package installs like the older one; only an uninstall given the property fails.
    ASSERT_EQ(installSilently(failingPackage), 0u);
    ASSERT_TRUE(makeStartupShortcut(installedProgram()));

    // Windows Installer answers ERROR_INSTALL_FAILURE; Wine passes on the failed action's error.
    const DWORD result = msiexec(L"/x \"" + failingPackage + L"\" PELTORINE_TEST_FAIL_LATE=1 /qn");
    EXPECT_NE(result, 0u) << "the uninstall did not fail";
    // STILL_ACTIVE would mean a timeout rather than a failure, so it is ruled out separately.
    EXPECT_NE(result, static_cast<DWORD>(STILL_ACTIVE));

    ASSERT_TRUE(exists(startupShortcut())) << "the rolled-back uninstall took Start with Windows with it";
    EXPECT_TRUE(sameText(shortcutTarget(startupShortcut()), installedProgram()))
        << utf8(shortcutTarget(startupShortcut()));
    // Wine 8's rollback stops at its first step that fails and leaves the product half removed,
    // without the upgrade-code registration that TearDown goes by: remove it by its package.
    EXPECT_EQ(msiexec(L"/x \"" + failingPackage + L"\" /qn"), 0u);
}

TEST_F(Installer, AnOlderPackageDoesNotReplaceANewerOne)
{
    ASSERT_EQ(installSilently(newerPackage), 0u);

    // ERROR_INSTALL_FAILURE is 1603; the newer product has to refuse the downgrade without being
    // touched.
    EXPECT_EQ(installSilently(olderPackage), static_cast<DWORD>(ERROR_INSTALL_FAILURE));

    const std::vector<UninstallEntry> entries = uninstallEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, newerVersion);
    EXPECT_TRUE(exists(installedProgram()));
}

TEST_F(Installer, UninstallRemovesProgramAndShortcutsAndKeepsTheDataFolder)
{
    ASSERT_EQ(installSilently(olderPackage), 0u);
    // The data folder is made by hand, since Peltorine is never started in this test.
    ASSERT_TRUE(CreateDirectoryW(dataFolder().c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring picture = dataFolder() + L"\\stored-default.png";
    writeFileBytes(picture, "stored default wallpaper");
    ASSERT_TRUE(makeStartupShortcut(installedProgram()));

    ASSERT_EQ(msiexec(L"/x \"" + olderPackage + L"\" /qn"), 0u);

    EXPECT_FALSE(exists(installedProgram()));
    // The install folder itself must go, not just the files in it.
    EXPECT_FALSE(exists(installFolder())) << "the install folder is left behind";
    EXPECT_FALSE(exists(startMenuShortcut()));
    EXPECT_FALSE(exists(startupShortcut()));
    EXPECT_TRUE(uninstallEntries().empty());
    EXPECT_TRUE(installedProducts().empty());
    // The byte-for-byte comparison shows that the data folder and its content survive the
    // uninstall.
    EXPECT_EQ(readFileBytes(picture), "stored default wallpaper");
}

TEST_F(Installer, UninstallLeavesAStartupShortcutOfAnotherCopy)
{
    ASSERT_EQ(installSilently(olderPackage), 0u);
    // The path need not exist: the shortcut only has to point outside the install folder.
    const std::wstring portable = L"C:\\Portable\\Peltorine\\peltorine.exe";
    ASSERT_TRUE(makeStartupShortcut(portable));

    ASSERT_EQ(msiexec(L"/x \"" + olderPackage + L"\" /qn"), 0u);

    EXPECT_FALSE(exists(installedProgram()));
    ASSERT_TRUE(exists(startupShortcut()));
    // The uninstall has to tell shortcuts by their target and leave ones that point at another
    // copy.
    EXPECT_TRUE(sameText(shortcutTarget(startupShortcut()), portable));
}

TEST_F(Installer, InteractiveInstallShowsTheLicenceAndEndsWithPeltorineRunning)
{
    InteractiveInstall install(newerPackage);
    ASSERT_TRUE(install.started());
    const HWND dialog = waitForTopLevel(L"Peltorine Setup");
    ASSERT_NE(dialog, nullptr) << "no licence dialog";
    const HWND licence = waitForChild(dialog, L"Permission is hereby granted, free of charge");
    ASSERT_NE(licence, nullptr) << "the dialog does not show the licence";
    // The children are read once, after the licence text showed up, so the buttons found are those
    // of the filled dialog.
    const std::vector<HWND> children = childrenOf(dialog);
    EXPECT_NE(windowText(licence).find(L"MIT License"), std::wstring::npos);
    const HWND accept = childWithText(children, L"I &accept the terms of the licence");
    const HWND installButton = childWithText(children, L"&Install");
    ASSERT_NE(accept, nullptr);
    ASSERT_NE(installButton, nullptr);
    // Install stays disabled until the licence box is ticked.
    EXPECT_FALSE(IsWindowEnabled(installButton)) << "Install before the licence is accepted";

    // BM_CLICK is synchronous: the checkbox is already ticked, and the dialog already updated,
    // when SendMessageW returns.
    SendMessageW(accept, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(installButton));
    SendMessageW(installButton, BM_CLICK, 0, 0);
    ASSERT_EQ(install.waitForExit(), 0u);

    // The installer starts Peltorine and does not wait for it, so the window may come a little later.
    const HWND control = waitForTopLevel(L"Peltorine", L"Peltorine.Control");
    ASSERT_NE(control, nullptr) << "Peltorine did not start at the end of the install";
    DWORD processId = 0;
    GetWindowThreadProcessId(control, &processId);
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // SYNCHRONIZE is asked for as well, so the same handle can be waited on after the uninstall.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(QueryFullProcessImageNameW(process, 0, path, &size));
    EXPECT_TRUE(sameText(path, installedProgram())) << utf8(path);

    ASSERT_EQ(msiexec(L"/x \"" + newerPackage + L"\" /qn"), 0u);
    // A zero wait that gives WAIT_OBJECT_0 means Peltorine had already ended when the uninstall
    // finished.
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
}

TEST_F(Installer, CancellingTheLicenceInstallsNothing)
{
    InteractiveInstall install(newerPackage);
    ASSERT_TRUE(install.started());
    const HWND dialog = waitForTopLevel(L"Peltorine Setup");
    ASSERT_NE(dialog, nullptr);
    // The Cancel button is looked for as the dialog fills, so this also waits for the dialog to be
    // ready.
    const HWND cancel = waitForChild(dialog, L"Cancel");
    ASSERT_NE(cancel, nullptr);

    SendMessageW(cancel, BM_CLICK, 0, 0);

    // ERROR_INSTALL_USEREXIT is 1602, what msiexec gives when the user cancels.
    EXPECT_EQ(install.waitForExit(), static_cast<DWORD>(ERROR_INSTALL_USEREXIT));
    EXPECT_FALSE(exists(installedProgram()));
    EXPECT_TRUE(installedProducts().empty());
    // No Peltorine.Control window of any title means nothing was started by the cancelled install.
    EXPECT_EQ(FindWindowW(L"Peltorine.Control", nullptr), nullptr);
}

} // namespace
