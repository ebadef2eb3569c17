// Every file we write is whole or absent: the settings file, the stored default picture and the
// first start's carried-over settings, through a file system that stops part-way as a crash or a
// power cut would, or whose rename fails.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/default_store.h"
#include "settings/settings.h"
#include "tests/settings/settings_files.h"
#include "tests/settings/stopping_file_system.h"
#include "tests/support/png_pixels.h"
#include "tests/support/temp_folder.h"

namespace {

using Microsoft::WRL::ComPtr;

// What is being written when the file system stops or fails.
enum class Write {
    Setting,         // a setter changes settings.ini
    DefaultPicture,  // a chosen picture is copied into the data folder
    CarriedPicture,  // the first start copies the previous version's picture
    CarriedSettings, // the first start writes the carried-over settings.ini
    Repair,          // the start rewrites an 8-bit settings.ini
};

// Fixture with a temporary local folder holding the data folder, the previous version's folder and
// a two-pixel PNG to choose; COM and a WIC imaging factory are set up for the picture copy.
class AtomicWriteTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order before this body runs, so local, the paths and
    // comResult already exist here.
    AtomicWriteTest()
    {
        CreateDirectoryW(dataFolder.c_str(), nullptr);
        CreateDirectoryW(previousFolder.c_str(), nullptr);
        // The WIC factory is created only after a successful CoInitializeEx; otherwise imaging
        // stays empty.
        if (SUCCEEDED(comResult))
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging));
        // A 2-by-1 picture whose bytes are what a stored or carried-over copy is compared with.
        savePng(picture, PixelImage{2, 1, {0xFF0000FFu, 0xFF00FF00u}});
    }
    // The factory is released before CoUninitialize, because a COM pointer must not outlive its
    // apartment. SUCCEEDED also counts S_FALSE, so every successful initialise is paired with one
    // uninitialise.
    ~AtomicWriteTest() override
    {
        imaging.Reset();
        if (SUCCEEDED(comResult))
            CoUninitialize();
    }

    // The files before the write: every case starts from a settings file with Interval=15, or
    // from the previous version's with it.
    void arrange(Write write) const
    {
        switch (write) {
        // A write while running needs the current file in the data folder: UTF-16 with its mark
        // and Interval=15.
        case Write::Setting:
        case Write::DefaultPicture:
            writeFileBytes(settingsFile, utf16File(L"[Peltorine]\r\nInterval=15\r\n"));
            break;
        // The data folder is left without settings, so the start carries them over from the
        // previous version's folder; here they are 8-bit text naming a picture beside them.
        case Write::CarriedPicture:
            writeFileBytes(previousFolder + L"\\old.png", readFileBytes(picture));
            writeFileBytes(previousFolder + L"\\settings.ini", "[Corvandelle]\r\nInterval=15\r\nDefault=old.png\r\n");
            break;
        case Write::CarriedSettings:
            writeFileBytes(previousFolder + L"\\settings.ini", "[Corvandelle]\r\nInterval=15\r\n");
            break;
        case Write::Repair:
            // Written as raw bytes, not through utf16File, so the file lacks the mark and the
            // start has to rewrite it.
            writeFileBytes(settingsFile, "[Peltorine]\r\nInterval=15\r\n");
            break;
        }
    }

    // The write, through files; the settings are prepared first when the write is not the start.
    HRESULT act(Write write, Settings& settings)
    {
        switch (write) {
        case Write::Setting:
            // The stop cases then check that the value still reads 15, so a stopped write must not
            // change it in memory.
            return settings.setSlideshowInterval(30);
        case Write::DefaultPicture:
            // Copying the picture writes two files, the picture and the settings naming it; .code
            // carries the HRESULT.
            return storeDefaultWallpaper(settings, imaging.Get(), picture).code;
        default:
            // A start goes on with the defaults; what failed is kept for its one notification.
            if (const HRESULT hr = settings.prepare(local.path()); FAILED(hr))
                return hr;
            // prepare returns S_OK after a failed carry-over or rewrite, as the next start below
            // shows. The failure is read back here, so start cases can expect E_ABORT or the
            // rename's error.
            return settings.fileProblem();
        }
    }

    // Every write that is not a setter call or a picture copy happens inside prepare, so those
    // cases do not prepare Settings first.
    static bool isStart(Write write) { return write != Write::Setting && write != Write::DefaultPicture; }

    // The data folder's names the next whole start leaves; a carried-over picture is byte for byte.
    std::vector<std::wstring> namesAfterTheNextStart(Write write) const
    {
        // After a stopped picture copy the settings never named the picture and its partial file
        // is removed, so only settings.ini stays. A carried picture is copied again by the next
        // start.
        if (write == Write::CarriedPicture)
            return {L"old.png", L"settings.ini"};
        return {L"settings.ini"};
    }

    TempFolder local;
    // The data folder sits under the temporary folder as it would under the local application-data
    // folder.
    const std::wstring dataFolder = local / L"Peltorine";
    const std::wstring settingsFile = dataFolder + L"\\settings.ini";
    const std::wstring previousFolder = local / L"Corvandelle";
    const std::wstring picture = local / L"chosen.png";
    // Declared before imaging, so COM is initialised before the constructor body asks for the
    // factory; the destructor reads it to decide whether to uninitialise.
    const HRESULT comResult = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IWICImagingFactory> imaging;
};

TEST_F(AtomicWriteTest, ASetterWritesTheWholeFileUnderItsPartialNameThenRenamesIt)
{
    const std::wstring before =
        L"; kept by hand\r\n[Other]\r\nInterval=5\r\n[Peltorine]\r\nFit=2\r\n"
        L"Interval=15\r\n\r\n[Last]\r\nx=1\r\n";
    writeFileBytes(settingsFile, utf16File(before));
    StoppingFileSystem files;
    Settings settings(files);
    ASSERT_EQ(S_OK, settings.prepare(local.path()));
    // The calls made while preparing are dropped, so only the two setters' calls are compared.
    files.calls.clear();

    ASSERT_EQ(S_OK, settings.setSlideshowInterval(30));
    ASSERT_EQ(S_OK, settings.setLanguage(kVietnamese));

    EXPECT_EQ((std::vector<std::wstring>{L"write settings.ini.partial", L"rename settings.ini.partial settings.ini",
                                         L"write settings.ini.partial", L"rename settings.ini.partial settings.ini"}),
              files.calls);
    EXPECT_EQ(utf16File(L"; kept by hand\r\n[Other]\r\nInterval=5\r\n[Peltorine]\r\nFit=2\r\nInterval=30\r\n"
                        L"Language=vi\r\n\r\n[Last]\r\nx=1\r\n"),
              readFileBytes(settingsFile));
    EXPECT_EQ(30, settings.slideshowInterval());
    // A successful rename leaves no .partial file behind.
    EXPECT_EQ(std::vector<std::wstring>{L"settings.ini"}, folderEntries(dataFolder));
}

// One stop point for one kind of write. name doubles as the test name and points into storage that
// must outlive test registration.
struct StopCase {
    const char* name;
    Write write;
    std::optional<std::size_t> stopAfterBytes; // nothing: the write finished and the rename is where it stops
};

// gtest prints the parameter with this, so a failure shows the case name instead of the struct's
// raw bytes.
void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoppedWriteTest : public AtomicWriteTest, public ::testing::WithParamInterface<StopCase> {};

// The write runs with the file system told to stop. A fresh Settings on the real file system then
// plays the next start and has to clean up.
TEST_P(StoppedWriteTest, LeavesThePreviousFileAndTheNextStartNoPartialFile)
{
    const StopCase& c = GetParam();
    arrange(c.write);
    // Taken before the write and compared afterwards, so a file that was missing must stay missing
    // and one that existed must keep its bytes.
    const std::string settingsBefore = readFileBytes(settingsFile);
    const bool hadSettings = fileExists(settingsFile);
    StoppingFileSystem files;
    {
        Settings settings(files);
        // Setter and picture cases need a prepared and read Settings at Interval=15; start cases
        // leave preparing to act, where the stop happens.
        if (!isStart(c.write)) {
            ASSERT_EQ(S_OK, settings.prepare(local.path()));
            settings.read(FitFill);
        }
        // A byte count stops the partial write after that many bytes. With none, the partial file
        // is written whole and the rename is where it stops.
        files.stopAfterBytes = c.stopAfterBytes;
        files.stopAtRename = !c.stopAfterBytes;

        // E_ABORT is the stopping file system's result; start cases get it back through
        // fileProblem.
        EXPECT_EQ(E_ABORT, act(c.write, settings));
        // Proves the stop point was actually reached, not that the write failed some other way.
        ASSERT_TRUE(files.stopped);
        // After a stopped write the in-memory values are the old ones: interval 15 and no default
        // picture.
        if (!isStart(c.write)) {
            EXPECT_EQ(15, settings.slideshowInterval());
            EXPECT_EQ(L"", settings.defaultWallpaperPath());
        }
    }
    // What the stopped program left: the previous file as it was, and its partial file.
    EXPECT_EQ(hadSettings, fileExists(settingsFile));
    EXPECT_EQ(settingsBefore, readFileBytes(settingsFile));
    // The stop leaves its partial file as a crash would. It may be the only entry or sit beside
    // settings.ini, so either end of the list is checked.
    std::vector<std::wstring> left = folderEntries(dataFolder);
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(left.back().ends_with(L".partial") || left.front().ends_with(L".partial")) << utf8(left.front());

    // Default-constructed Settings uses the real file system, as a start after the crash would.
    Settings next;
    ASSERT_EQ(S_OK, next.prepare(local.path()));
    next.read(FitFill);

    EXPECT_EQ(15, next.slideshowInterval());
    // The next start removes the partial file. For the carried picture it carries again, so
    // old.png is back whole and named as the default.
    EXPECT_EQ(namesAfterTheNextStart(c.write), folderEntries(dataFolder));
    if (c.write == Write::CarriedPicture) {
        EXPECT_EQ(readFileBytes(picture), readFileBytes(dataFolder + L"\\old.png"));
        EXPECT_EQ(dataFolder + L"\\old.png", next.defaultWallpaperPath());
    }
    // Whatever stopped, the settings file the next start leaves begins with the UTF-16LE mark.
    EXPECT_EQ(kByteOrderMark, readFileBytes(settingsFile).substr(0, 2));
}

// Crosses the five writes with the four stop points, 5 × 4 = 20 cases, each named by joining both
// names; for example, Setting with OneByte gives SettingOneByte.
std::vector<StopCase> stopCases()
{
    const struct {
        const char* name;
        Write write;
    } writes[] = {
        {"Setting", Write::Setting},
        {"DefaultPicture", Write::DefaultPicture},
        {"CarriedPicture", Write::CarriedPicture},
        {"CarriedSettings", Write::CarriedSettings},
        {"Repair", Write::Repair},
    };
    const struct {
        const char* name;
        std::optional<std::size_t> bytes;
    } points[] = {{"NoByte", 0}, {"OneByte", 1}, {"SevenBytes", 7}, {"BeforeTheRename", std::nullopt}};
    // StopCase holds only a char pointer, so the names live in a static vector. reserve sizes it
    // for all 20 at once, so push_back never reallocates and the c_str pointers taken earlier stay
    // valid.
    static std::vector<std::string> names;
    std::vector<StopCase> cases;
    names.reserve(std::size(writes) * std::size(points));
    for (const auto& write : writes) {
        for (const auto& point : points) {
            names.push_back(std::string(write.name) + point.name);
            cases.push_back({names.back().c_str(), write.write, point.bytes});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writes, StoppedWriteTest, ::testing::ValuesIn(stopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

class FailedRenameTest : public AtomicWriteTest, public ::testing::WithParamInterface<Write> {};

// The file system's result is the one reported: its failures leave no last error behind to ask.
TEST_P(FailedRenameTest, IsReportedAndLeavesThePreviousFileAndNoPartialFile)
{
    const Write write = GetParam();
    // The test expects exactly this code back, so the writer must pass on the file system's result
    // rather than a generic failure.
    const HRESULT kDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    arrange(write);
    const std::string settingsBefore = readFileBytes(settingsFile);
    const bool hadSettings = fileExists(settingsFile);
    StoppingFileSystem files;
    Settings settings(files);
    if (!isStart(write)) {
        ASSERT_EQ(S_OK, settings.prepare(local.path()));
        settings.read(FitFill);
    }
    // Only the rename fails; the partial file is written whole first.
    files.renameFailure = kDenied;

    EXPECT_EQ(kDenied, act(write, settings));

    EXPECT_EQ(hadSettings, fileExists(settingsFile));
    EXPECT_EQ(settingsBefore, readFileBytes(settingsFile));
    // Unlike a stop, a failed rename must leave no partial file, so the folder holds settings.ini
    // only if it did before.
    EXPECT_EQ(hadSettings ? std::vector<std::wstring>{L"settings.ini"} : std::vector<std::wstring>{},
              folderEntries(dataFolder));
    if (!isStart(write)) {
        EXPECT_EQ(15, settings.slideshowInterval());
        EXPECT_EQ(L"", settings.defaultWallpaperPath());
    }
}

// Prints the enumerator's number.
void PrintTo(Write write, std::ostream* out)
{
    *out << static_cast<int>(write);
}

std::string writeName(const ::testing::TestParamInfo<Write>& info)
{
    const char* const names[] = {"Setting", "DefaultPicture", "CarriedPicture", "CarriedSettings", "Repair"};
    // Indexed by the enumerator's value, so the array must list names in the enum's order.
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedRenameTest,
                         ::testing::Values(Write::Setting, Write::DefaultPicture, Write::CarriedPicture,
                                           Write::CarriedSettings, Write::Repair),
                         writeName);

TEST_F(AtomicWriteTest, TheStartDeletesOnlyOurPartialFilesInTheDataFolder)
{
    writeFileBytes(settingsFile, utf16File(L"[Peltorine]\r\nInterval=15\r\n"));
    for (const wchar_t* name : {L"settings.ini.partial", L"{0D5C0B4E-1111-4A5B-9C3D-2E1F0A9B8C7D}.png.partial",
                                L"frame.PARTIAL", L".partial", L"notes.partial.txt", L"partial"})
        writeFileBytes(dataFolder + L"\\" + name, "left over");
    CreateDirectoryW((dataFolder + L"\\folder.partial").c_str(), nullptr);
    // These lie outside the data folder, and the start must leave them alone.
    writeFileBytes(local / L"elsewhere.partial", "not ours to judge");
    writeFileBytes(previousFolder + L"\\settings.ini.partial", "not ours to judge");

    Settings settings;
    ASSERT_EQ(S_OK, settings.prepare(local.path()));
    settings.read(FitFill);

    // ".partial" alone has no name before the suffix: it is no temporary file of ours.
    EXPECT_EQ(
        (std::vector<std::wstring>{L".partial", L"folder.partial", L"notes.partial.txt", L"partial", L"settings.ini"}),
        folderEntries(dataFolder));
    EXPECT_TRUE(fileExists(local / L"elsewhere.partial"));
    EXPECT_TRUE(fileExists(previousFolder + L"\\settings.ini.partial"));
    // Removing the leftovers does not disturb reading the settings file.
    EXPECT_EQ(15, settings.slideshowInterval());
}

// The picture is renamed into place before the settings naming it are written. Otherwise a stop
// between the two would leave the settings naming a picture that is not whole.
TEST_F(AtomicWriteTest, AStoredDefaultPictureIsAWholeCopyNamedInTheSettings)
{
    writeFileBytes(settingsFile, utf16File(L"[Peltorine]\r\nInterval=15\r\n"));
    StoppingFileSystem files;
    Settings settings(files);
    ASSERT_EQ(S_OK, settings.prepare(local.path()));
    files.calls.clear();

    const DefaultStoreResult stored = storeDefaultWallpaper(settings, imaging.Get(), picture);

    ASSERT_EQ(S_OK, stored.code);
    // The stored name is the path after the data folder and its backslash; for example,
    // dataFolder\x.png gives x.png.
    const std::wstring name = settings.defaultWallpaperPath().substr(dataFolder.size() + 1);
    EXPECT_EQ((std::vector<std::wstring>{L"write " + name + L".partial", L"rename " + name + L".partial " + name,
                                         L"write settings.ini.partial", L"rename settings.ini.partial settings.ini"}),
              files.calls);
    // The copy is byte for byte, not re-encoded.
    EXPECT_EQ(readFileBytes(picture), readFileBytes(settings.defaultWallpaperPath()));
    EXPECT_EQ((std::vector<std::wstring>{L"Interval=15", L"Default=" + name}),
              sectionLines(settingsFile, L"Peltorine"));
    EXPECT_EQ((std::vector<std::wstring>{L"settings.ini", name}), folderEntries(dataFolder));
}

} // namespace
