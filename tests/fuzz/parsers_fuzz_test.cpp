// Every parser of what comes from outside the program, fed mutated and random inputs: the settings
// file (and the previous version's, on a first start), the ini text they are read as, the saved
// plan, the messages between two copies, the command line and dropped file lists. No input may
// crash or hang a parser, make it write outside the data folder or lose the file it read, and
// what each writer writes its reader reads back as it was.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "common/picture_files.h"
#include "platform/paths.h"
#include "platform/unique_handle.h"
#include "settings/ini_text.h"
#include "settings/settings.h"
#include "settings/settings_keys.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/file_drop_data.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "wallpaper/saved_plan.h"
#include "widget/drop_target.h"

namespace {

// ---- values the writers take, made at random --------------------------------------------------

// Text as device paths, file names and messages carry it: printable, some of it beyond ASCII and
// beyond the first plane.
std::wstring randomText(std::mt19937_64& random, std::size_t longest, bool blanksAtEnds = true)
{
    // Besides accented letters and CJK characters, the list holds characters that mean something
    // in ini lines, quoting and paths ('=', brackets, ';', quotes, backslash, '#', '&'), so the
    // writers are tested on text that could be mistaken for syntax.
    constexpr wchar_t kExtra[] = {L'é', L'ư', L'ộ', L'日', L'本', L'=', L'[', L']', L';', L'"', L'\\', L'#', L'&'};
    // The target length runs from 1 to longest code units. The loop can overshoot it by one,
    // because a surrogate pair adds two units at once: with length 5 and four units written, a
    // pair makes six.
    const std::size_t length = 1 + random() % longest;
    std::wstring text;
    while (text.size() < length) {
        // Of the eight cases, one picks from kExtra, one adds a surrogate pair and the other six
        // add printable ASCII.
        switch (random() % 8) {
        case 0:
            text += kExtra[random() % std::size(kExtra)];
            break;
        case 1: // a pair beyond the first plane: 😀
            text += L"\xD83D\xDE00";
            break;
        default:
            // 0x20 plus a value below 0x5F gives 0x20 to 0x7E, the printable ASCII range, space
            // included.
            text += static_cast<wchar_t>(0x20 + random() % 0x5F);
        }
    }
    // Callers pass false for text that is stored as a value and compared after it is read back.
    // Leading blanks and quotes and trailing blanks are taken off, and "x" replaces a result that
    // ends up empty, so such a value is never empty.
    if (!blanksAtEnds) {
        while (!text.empty() && (text.front() == L' ' || text.front() == L'"' || text.front() == L'\''))
            text.erase(0, 1);
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        if (text.empty())
            text = L"x";
    }
    return text;
}

std::wstring randomPath(std::mt19937_64& random)
{
    constexpr const wchar_t* kExtensions[] = {L".png", L".jpg", L".jpeg", L".mp4", L".webm", L".bmp"};
    // The drive prefix and the extension (picture or video) are fixed, and only the name between
    // them is random, up to 40 code units plus any surrogate overshoot.
    return L"C:\\" + randomText(random, 40) + kExtensions[random() % std::size(kExtensions)];
}

// ---- the settings file --------------------------------------------------------------------------

struct SettingsValues {
    std::uint32_t language = 0;
    std::int32_t interval = 0;
    FitMode fit = 0;
    std::wstring defaultPath;
    std::wstring monitor;
    std::int32_t widgetSize = 0;
    std::optional<POINT> position;

    // POINT has no equality operator, so the two positions must both be absent, or both present
    // with the same coordinates.
    bool operator==(const SettingsValues& other) const
    {
        const bool samePosition = position.has_value() == other.position.has_value() &&
                                  (!position || (position->x == other.position->x && position->y == other.position->y));
        return language == other.language && interval == other.interval && fit == other.fit &&
               defaultPath == other.defaultPath && monitor == other.monitor && widgetSize == other.widgetSize &&
               samePosition;
    }
};

// Gives a readable form for the failure messages of EXPECT_EQ and the `<< values` streams in the
// checks below.
std::ostream& operator<<(std::ostream& out, const SettingsValues& values)
{
    out << "{language " << values.language << ", interval " << values.interval << ", fit " << values.fit
        << ", default \"" << utf8(values.defaultPath) << "\", monitor \"" << utf8(values.monitor) << "\", size "
        << values.widgetSize << ", position ";
    if (values.position)
        out << values.position->x << "," << values.position->y;
    else
        out << "default";
    return out << "}";
}

SettingsValues valuesOf(const Settings& settings)
{
    // The getters are listed in the order of the SettingsValues fields, which the braced
    // initialisation relies on.
    return {settings.language(),      settings.slideshowInterval(),
            settings.fitMode(),       settings.defaultWallpaperPath(),
            settings.targetMonitor(), settings.widgetSize(),
            settings.widgetPosition()};
}

// What the settings reader gets for a key, as it reads it; kMissing when the key is not there.
constexpr const wchar_t* kMissing = L"(missing)";
std::wstring profileValue(const std::wstring& file, const wchar_t* section, std::wstring_view key)
{
    // One extra slot for the terminating null. A longer value comes back truncated to the buffer,
    // which is why the comparison loop in checkSettingsFile skips values that reach
    // kLongestSettingsValue.
    wchar_t value[kLongestSettingsValue + 1] = {};
    // GetPrivateProfileStringW copies kMissing when the key is absent, so a missing key and an
    // empty value read differently.
    GetPrivateProfileStringW(section, std::wstring(key).c_str(), kMissing, value, static_cast<DWORD>(std::size(value)),
                             file.c_str());
    return value;
}

std::wstring withoutBlanksAtEnds(std::wstring text)
{
    // Besides space, tab and CR, this set includes vertical tab, form feed and 0x1A.
    constexpr std::wstring_view kBlanks = L" \t\r\v\f\x1A";
    // find_first_not_of returns npos on an all-blank string. min clamps that to size(), so the
    // whole text is erased rather than passing npos.
    text.erase(0, std::min(text.find_first_not_of(kBlanks), text.size()));
    // On text that is empty by now, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // erase(0) leaves it empty. With L"ab " it gives 1, and erasing from 2 drops the space.
    text.erase(text.find_last_not_of(kBlanks) + 1);
    return text;
}

std::vector<FuzzSeed> settingsSeeds()
{
    const std::wstring whole =
        L"[Peltorine]\r\nInterval=15\r\nFit=3\r\nLanguage=vi\r\nDefault={0A1B}.png\r\n"
        L"Monitor=\\\\?\\DISPLAY#PEL0001#1&aa&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}\r\n"
        L"WidgetPosition=120,-40\r\nWidgetSize=96\r\n";
    std::string utf8Text;
    // The text is all ASCII, so narrowing each code unit gives the same bytes UTF-8 would.
    for (const wchar_t c : whole)
        utf8Text.push_back(static_cast<char>(c));
    std::vector<FuzzSeed> seeds = {
        {"empty with its mark", "\xFF\xFE"},
        {"every key", "\xFF\xFE" + utf16Bytes(whole)},
        {"every key, UTF-8", utf8Text},
        {"every key, UTF-8 with its mark", "\xEF\xBB\xBF" + utf8Text},
        {"every key, big-endian",
         [&] {
             // A big-endian UTF-16 mark, then each code unit high byte first.
             std::string bytes = "\xFE\xFF";
             for (const wchar_t c : whole) {
                 bytes.push_back(static_cast<char>(c >> 8));
                 bytes.push_back(static_cast<char>(c & 0xFF));
             }
             return bytes;
         }()},
        {"legacy corner and others' sections",
         "\xFF\xFE" +
             utf16Bytes(L"; kept\r\n[Other]\r\nFit=1\r\n\r\n[peltorine]\r\n  WidgetX = 10 \r\nWidgetY=\"20\"\r\n"
                        L"Interval=5\r\n[Peltorine]\r\nFit=2\r\n")},
        {"the previous version's", std::string(utf8Text).replace(1, 9, "Corvandelle") + "Default=old.png\r\n"},
        {"a section too long to read whole",
         "\xFF\xFE" +
             utf16Bytes(L"[Peltorine]\r\nFit=1\r\nNotes=" + std::wstring(33000, L'n') + L"\r\nInterval=30\r\n")},
    };
    return seeds;
}

// The system's file system without the flushes to the disk that make each write durable: the
// same files, written thousands of times faster.
class UnflushedFileSystem final : public FileSystem {
public:
    // Opens with CREATE_ALWAYS, so any earlier file is truncated, and with no sharing. A write
    // that stores fewer bytes than asked reports ERROR_WRITE_FAULT rather than success.
    HRESULT writeWholeFile(const std::wstring& path, std::string_view bytes) noexcept override
    {
        const UniqueFile file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return HRESULT_FROM_WIN32(GetLastError());
        return written == bytes.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
    HRESULT moveIntoPlace(const std::wstring& from, const std::wstring& to, ExistingFile existing) noexcept override
    {
        // Only ExistingFile::Replace lets the move overwrite a file at the destination; otherwise
        // a file already there makes MoveFileExW fail, and its error is returned.
        if (!MoveFileExW(from.c_str(), to.c_str(), existing == ExistingFile::Replace ? MOVEFILE_REPLACE_EXISTING : 0))
            return HRESULT_FROM_WIN32(GetLastError());
        return S_OK;
    }
    // Only writing and moving skip the disk flushes; removal goes straight to the system
    // implementation.
    void remove(const std::wstring& path) noexcept override { win32FileSystem().remove(path); }
};

// A temporary profile: the data folder and the previous version's under AppData, beside files of
// others that no parser may touch.
class SettingsBench {
public:
    SettingsBench()
    {
        // Each creation ignores its result. The folders stay for the bench's whole life, while
        // clear() removes only the data folder and the previous version's folder.
        CreateDirectoryW(appData.c_str(), nullptr);
        CreateDirectoryW((root / L"Elsewhere").c_str(), nullptr);
        // Decoy files outside both watched folders. One of them is an ini file with the program's
        // own section header, so a parser that wrote to the wrong settings.ini would change a
        // snapshot that outside() takes.
        writeFileBytes(root / L"Elsewhere\\keep.txt", "someone else's");
        CreateDirectoryW((appData + L"\\Other").c_str(), nullptr);
        writeFileBytes(appData + L"\\Other\\settings.ini", "\xFF\xFE[Peltorine]\r\n");
    }

    // Everything but the data folder and the previous version's folder.
    std::map<std::wstring, std::string> outside() const
    {
        // Paths come back relative to root, which is why the prefixes below start with AppData.
        std::map<std::wstring, std::string> files = filesUnder(root.path());
        std::erase_if(files, [](const auto& entry) {
            return entry.first.starts_with(L"AppData\\Peltorine") || entry.first.starts_with(L"AppData\\Corvandelle");
        });
        return files;
    }

    void clear() const
    {
        // Errors are ignored so that a folder that does not exist yet, as before the first input,
        // is no failure.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(data), ignored);
        std::filesystem::remove_all(std::filesystem::path(previous), ignored);
    }

    // The members are initialised in declaration order: root and oracle must come before the paths
    // built from them, and appData before data, previous and file.
    TempFolder root;
    // The file as it came, where the reader reads it for comparison: apart from the profile.
    TempFolder oracle;
    std::wstring original = oracle / L"original.ini";
    // mutable, so that a bench held as const by the checks can still lend its file system to each
    // Settings.
    mutable UnflushedFileSystem files;
    std::wstring appData = root / L"AppData";
    std::wstring data = appData + L"\\Peltorine";
    std::wstring previous = appData + L"\\Corvandelle";
    std::wstring file = data + L"\\settings.ini";
};

void expectValuesInRange(const SettingsValues& values, const std::wstring& dataFolder)
{
    EXPECT_TRUE(values.language == kEnglish || values.language == kVietnamese) << values;
    EXPECT_TRUE(isAllowedInterval(values.interval)) << values;
    EXPECT_TRUE(values.fit >= FitCenter && values.fit <= FitSpan) << values;
    EXPECT_TRUE(values.widgetSize >= kMinimumWidgetSize && values.widgetSize <= kMaximumWidgetSize) << values;
    if (!values.defaultPath.empty()) {
        // A default picture must lie directly in the data folder, not merely somewhere below it or
        // elsewhere on the disk.
        EXPECT_EQ(dataFolder, parentFolderOf(values.defaultPath)) << values;
        EXPECT_TRUE(isPicture(values.defaultPath)) << values;
    }
}

// One setter with a value a user could give; the values expected afterwards.
SettingsValues setOneValue(FuzzInput& input, Settings& settings, SettingsValues expected, const std::wstring& data)
{
    // Cases 0 to 5 each set one value; the default branch, reached by 6, moves or resets the
    // widget.
    switch (input.pick(7)) {
    case 0:
        expected.language = static_cast<std::uint32_t>(input.pick(2));
        EXPECT_EQ(S_OK, settings.setLanguage(expected.language));
        break;
    case 1:
        // Only intervals from the allowed list are set here, so expectValuesInRange's rule holds
        // for what this writes.
        expected.interval = kAllowedIntervals[input.pick(std::size(kAllowedIntervals))];
        EXPECT_EQ(S_OK, settings.setSlideshowInterval(expected.interval));
        break;
    case 2:
        expected.fit = static_cast<FitMode>(input.pick(FitSpan + 1));
        EXPECT_EQ(S_OK, settings.setFitMode(expected.fit));
        break;
    case 3: {
        // The store names its copies after a fresh GUID.
        wchar_t name[48] = {};
        // Each bound fills its field exactly: 1 << 32 gives up to 8 hex digits, 1 << 16 up to 4,
        // and 1 << 48 up to 12. The name is 38 characters plus ".png", 42 in all, which leaves
        // room for the null in 48.
        swprintf(name, std::size(name), L"{%08llX-%04llX-%04llX-%04llX-%012llX}.png", input.pick(1ull << 32),
                 input.pick(1 << 16), input.pick(1 << 16), input.pick(1 << 16), input.pick(1ull << 48));
        expected.defaultPath = joinPath(data, name);
        EXPECT_EQ(S_OK, settings.setDefaultWallpaper(expected.defaultPath));
        break;
    }
    case 4:
        // One time in four the monitor is cleared; otherwise the name has no blanks or quotes at
        // its ends that the reader could strip.
        expected.monitor = input.pick(4) == 0 ? std::wstring() : randomText(input.random, 120, false);
        EXPECT_EQ(S_OK, settings.setTargetMonitor(expected.monitor));
        break;
    case 5:
        // Uniform over the whole allowed range: pick(max - min + 1) gives 0 to max - min, and
        // adding the minimum reaches both ends.
        expected.widgetSize =
            static_cast<std::int32_t>(kMinimumWidgetSize + input.pick(kMaximumWidgetSize - kMinimumWidgetSize + 1));
        EXPECT_EQ(S_OK, settings.setWidgetSize(expected.widgetSize));
        break;
    default: {
        // One draw in four takes an extreme of LONG to test the number parsing at its limits. The
        // rest fall in -10000 to 9999, where pick(20000) = 0 gives -10000.
        const auto coordinate = [&input] {
            const std::uint64_t kind = input.pick(4);
            if (kind == 0)
                return static_cast<LONG>(input.pick(2) ? LONG_MAX : LONG_MIN);
            return static_cast<LONG>(static_cast<std::int64_t>(input.pick(20000)) - 10000);
        };
        // Both coordinates are drawn even when the position is then reset, and the braced list
        // evaluates them left to right, so the random stream, and with it the replay, does not
        // depend on the branch taken.
        const POINT position{coordinate(), coordinate()};
        // One time in five the position is reset, so the expected value becomes "default" instead
        // of a point.
        if (input.pick(5) == 0) {
            expected.position.reset();
            EXPECT_EQ(S_OK, settings.resetWidgetPosition());
        } else {
            expected.position = position;
            EXPECT_EQ(S_OK, settings.setWidgetPosition(position));
        }
        break;
    }
    }
    return expected;
}

void checkSettingsFile(FuzzInput& input, const SettingsBench& bench)
{
    // The same bench serves every input, so each one starts from profile folders that do not exist
    // yet, while the decoys stay.
    bench.clear();
    // A first start carries the previous version's file over; every other start reads its own.
    const bool migrating = input.pick(4) == 0;
    const std::wstring source = migrating ? bench.previous + L"\\settings.ini" : bench.file;
    CreateDirectoryW(migrating ? bench.previous.c_str() : bench.data.c_str(), nullptr);
    writeFileBytes(source, input.bytes);
    // Half the migrations also supply the picture the seed's Default line names, so that carrying
    // a picture over can happen.
    if (migrating && input.pick(2) == 0)
        writeFileBytes(bench.previous + L"\\old.png", "a picture of the previous version");
    writeFileBytes(bench.original, input.bytes);
    // The profile functions keep the last file they read: these are new.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, source.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, bench.original.c_str());
    const wchar_t* const section = migrating ? kPreviousSettingsSection : kSettingsSection;
    // The expected values come from the untouched copy in oracle, read before Settings runs, with
    // the same reader profileValue uses afterwards.
    std::vector<std::wstring> valuesBefore;
    for (const std::wstring_view key : kKnownSettingsKeys)
        valuesBefore.push_back(profileValue(bench.original, section, key));
    const std::map<std::wstring, std::string> outsideBefore = bench.outside();
    const std::map<std::wstring, std::string> previousBefore = filesUnder(bench.previous);

    // What the file holds, as the profile functions are documented to read it.
    const std::vector<std::wstring> lines = iniSectionLines(decodeIniBytes(input.bytes), section);
    // Only a UTF-16 file with the mark, a section within the profile limits and no null in its
    // text counts as intact; a migrated file never does, since it comes from the other folder.
    const bool keptAsItIs = !migrating && hasUtf16Mark(input.bytes) && fitsProfileSection(lines) &&
                            decodeIniBytes(input.bytes).find(L'\0') == std::wstring::npos;

    Settings settings(bench.files);
    // prepare takes the AppData folder, and the data and previous folders under it are chosen by
    // Settings itself. Both results are asserted, because nothing below means anything if the
    // start failed.
    ASSERT_EQ(S_OK, settings.prepare(bench.appData));
    ASSERT_EQ(S_OK, settings.fileProblem());
    settings.read(FitFill);
    const SettingsValues values = valuesOf(settings);
    expectValuesInRange(values, bench.data);

    // Nothing written but the data folder's own files.
    EXPECT_EQ(outsideBefore, bench.outside()) << "a file outside the data folder changed";
    EXPECT_EQ(previousBefore, filesUnder(bench.previous)) << "the previous version's folder changed";
    // A file in the data folder other than settings.ini is allowed only after a migration, and
    // only as a byte-identical copy of a file with the same name in the previous version's folder,
    // such as old.png.
    for (const auto& [name, bytes] : filesUnder(bench.data)) {
        if (name == L"settings.ini")
            continue;
        const auto copied = previousBefore.find(name);
        EXPECT_TRUE(migrating && copied != previousBefore.end() && copied->second == bytes)
            << "the data folder holds " << utf8(name);
    }

    // The file is still there, as it was or repaired, with every value the reader took from it.
    const std::string after = readFileBytes(bench.file);
    ASSERT_TRUE(fileExists(bench.file)) << "the settings file is gone";
    // An intact file must come back byte for byte; any other file may be rewritten, but the result
    // must carry the UTF-16 mark.
    if (keptAsItIs) {
        EXPECT_EQ(input.bytes, after) << "an intact settings file was rewritten";
    } else {
        EXPECT_TRUE(hasUtf16Mark(after)) << "a repaired settings file has no mark";
    }
    // The reader takes 8-bit text in the system's code page, where the repair takes it for UTF-8
    // when it can: their values agree on ASCII.
    const bool sameText = hasUtf16Mark(input.bytes);
    for (std::size_t i = 0; i < std::size(kKnownSettingsKeys); ++i) {
        const std::wstring& before = valuesBefore[i];
        const bool ascii = std::all_of(before.begin(), before.end(), [](wchar_t c) { return c < 0x80; });
        // A value that filled profileValue's buffer was truncated when read, so it is not
        // compared. After a migration the value is read from the new file under the program's own
        // section, so the migration must have moved it there.
        if ((!sameText && !ascii) || before.size() >= kLongestSettingsValue)
            continue;
        // Blanks at a value's ends are trimmed wherever they can be: before a null, they stay.
        EXPECT_EQ(utf8(withoutBlanksAtEnds(before)),
                  utf8(withoutBlanksAtEnds(profileValue(bench.file, kSettingsSection, kKnownSettingsKeys[i]))))
            << "the value of " << utf8(std::wstring(kKnownSettingsKeys[i])) << " before and after the start";
    }

    // The next start finds nothing to repair and reads the same.
    Settings again(bench.files);
    // A fresh Settings over the same folder stands for the next start of the program.
    ASSERT_EQ(S_OK, again.prepare(bench.appData));
    again.read(FitFill);
    EXPECT_EQ(after, readFileBytes(bench.file)) << "the second start rewrote the file";
    EXPECT_EQ(values, valuesOf(again));

    // What a setter writes into this file, the next start reads.
    const SettingsValues expected = setOneValue(input, again, values, bench.data);
    // The setter's effect is checked in memory here, and after a fresh start just below.
    EXPECT_EQ(expected, valuesOf(again));
    Settings third(bench.files);
    ASSERT_EQ(S_OK, third.prepare(bench.appData));
    third.read(FitFill);
    EXPECT_EQ(expected, valuesOf(third)) << "after a setter";
    EXPECT_EQ(outsideBefore, bench.outside()) << "a setter wrote outside the data folder";
}

TEST(ParsersUnderFuzzing, SettingsFile)
{
    // Unit 2 keeps mutations aligned to UTF-16. Only 16 inputs run without a campaign, because
    // each one rebuilds files on the disk, and onDisk puts the target under the campaign's disk
    // count.
    const FuzzTarget target{"settings file", "settings", 2, 96 * 1024, 16, true};
    // One bench for the whole run: its folders are created once, and checkSettingsFile clears the
    // watched part before every input.
    const SettingsBench bench;
    runFuzz(target, withCorpusFiles(target, settingsSeeds()),
            [&](FuzzInput& input) { checkSettingsFile(input, bench); });
}

// ---- the ini text alone ---------------------------------------------------------------------

TEST(ParsersUnderFuzzing, IniReader)
{
    const FuzzTarget target{"ini reader", "ini", 2, 96 * 1024, 600};
    runFuzz(target, withCorpusFiles(target, settingsSeeds()), [](FuzzInput& input) {
        // Decoding accepts any bytes, and the check below needs its text to survive encodeIniText
        // and decoding again unchanged.
        const std::wstring text = decodeIniBytes(input.bytes);
        // Whatever the bytes, the text is kept exactly in the form the writer uses.
        EXPECT_EQ(utf8(text), utf8(decodeIniBytes(encodeIniText(text))));

        // A third of the inputs look in the previous version's section instead of the program's
        // own.
        const wchar_t* section = input.pick(3) == 0 ? L"Corvandelle" : kSettingsSection;
        const std::vector<std::wstring> lines = iniSectionLines(text, section);
        // Whatever the input, the section's lines come back split: none is empty and none holds a
        // line break.
        for (const std::wstring& line : lines) {
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(std::wstring::npos, line.find(L'\n'));
        }
        // Filtering to known keys with values within the length limit must yield lines the profile
        // functions can take whole.
        const std::vector<std::wstring> readable =
            readableSectionLines(lines, kKnownSettingsKeys, kLongestSettingsValue);
        EXPECT_TRUE(fitsProfileSection(readable));

        // One key set: that key reads back as set, every other known key as it was.
        const std::wstring_view key = kKnownSettingsKeys[input.pick(std::size(kKnownSettingsKeys))];
        // One time in eight the value is empty. Reading it back must then give an empty string,
        // not kMissing, so an empty value still counts as present.
        const std::wstring value = input.pick(8) == 0 ? std::wstring() : randomText(input.random, 60, false);
        const std::wstring changed = withIniValue(text, section, key, value);
        const std::vector<std::wstring> changedLines = iniSectionLines(changed, section);
        // The key must be readable in the changed text with exactly the value set, whatever the
        // section held before.
        EXPECT_EQ(utf8(value), utf8(iniValue(changedLines, key).value_or(kMissing)));
        for (const std::wstring_view other : kKnownSettingsKeys) {
            // Keys are compared ignoring ASCII case, so a spelling of the chosen key in other
            // letter case is skipped rather than reported as changed.
            if (!equalsIgnoringAsciiCase(other, key)) {
                EXPECT_EQ(utf8(iniValue(lines, other).value_or(kMissing)),
                          utf8(iniValue(changedLines, other).value_or(kMissing)))
                    << "setting " << utf8(std::wstring(key)) << " changed " << utf8(std::wstring(other));
            }
        }
    });
}

// ---- the saved plan -------------------------------------------------------------------------

SavedDisplay randomSavedDisplay(std::mt19937_64& random, const std::wstring& display)
{
    SavedDisplay saved;
    saved.display = display;
    WallpaperState& state = saved.state;
    // ModeStill + 0, 1 or 2 reaches the three modes that expectWhole accepts.
    state.mode = static_cast<WallpaperMode>(ModeStill + random() % 3);
    // A slideshow gets 2 to 7 files, the other modes exactly one, which matches expectWhole's
    // file-count rule.
    const std::size_t count = state.mode == ModeSlideshow ? 2 + random() % 6 : 1;
    for (std::size_t i = 0; i < count; ++i)
        state.files.push_back(randomPath(random));
    state.monitor = random() % 2 ? std::wstring() : display;
    state.fit = static_cast<FitMode>(random() % (FitSpan + 1));
    // The index is always below the file count, so it points at one of the files.
    state.index = random() % count;
    // A quarter of the displays get any interval from 1 to INT32_MAX (random() % INT32_MAX is at
    // most INT32_MAX - 1, plus 1). Those outside the allowed list are expected back as
    // kDefaultInterval in the SavedPlan test.
    state.interval = random() % 4 == 0 ? static_cast<std::int32_t>(1 + random() % INT32_MAX)
                                       : kAllowedIntervals[random() % std::size(kAllowedIntervals)];
    // Whole milliseconds, as the file keeps them.
    state.position = static_cast<double>(random() % 100'000'000) / 1000.0;
    // One time in eight there is no shell picture.
    saved.shellPicture = random() % 8 == 0 ? std::wstring() : randomPath(random);
    return saved;
}

std::vector<SavedDisplay> randomPlan(std::mt19937_64& random)
{
    std::vector<SavedDisplay> plan;
    // From 0 to 3 displays, so the empty plan is produced too.
    const std::size_t count = random() % 4;
    // Odd indexes take kDisplay2 and even ones kDisplay1 followed by the index (i = 0 gives
    // kDisplay1 + "0", i = 2 gives kDisplay1 + "2"). With at most three displays, no name repeats.
    for (std::size_t i = 0; i < count; ++i)
        plan.push_back(randomSavedDisplay(random, i % 2 ? kDisplay2 : kDisplay1 + std::to_wstring(i)));
    return plan;
}

void expectWhole(const SavedDisplay& saved)
{
    const WallpaperState& state = saved.state;
    EXPECT_FALSE(saved.display.empty());
    EXPECT_TRUE(state.mode == ModeStill || state.mode == ModeSlideshow || state.mode == ModeVideo);
    EXPECT_TRUE(state.fit >= FitCenter && state.fit <= FitSpan);
    // Any interval above zero passes, not only the allowed ones: the decoder is held to producing
    // a whole state, not a menu value.
    EXPECT_GT(state.interval, 0);
    EXPECT_TRUE(state.mode == ModeSlideshow ? state.files.size() >= 2 : state.files.size() == 1);
    EXPECT_LT(state.index, state.files.size());
    EXPECT_TRUE(std::isfinite(state.position) && state.position >= 0.0);
    for (const std::wstring& file : state.files) {
        EXPECT_FALSE(file.empty());
    }
}

std::vector<FuzzSeed> savedPlanSeeds(const std::wstring& picture, const std::wstring& other)
{
    // A fixed seed keeps the "random" seed the same on every run, so a failure it causes can be
    // replayed.
    std::mt19937_64 random(7);
    SavedDisplay still{kDisplay1, {}, L"C:\\shell\\one.jpg"};
    still.state = {ModeStill, {picture}, L"", FitFill, 0, 10, 0.0};
    SavedDisplay slideshow{kDisplay2, {}, L"C:\\shell\\two.jpg"};
    // Three files with index 2, the last one, with the display's own name as its monitor.
    slideshow.state = {ModeSlideshow, {picture, other, picture}, kDisplay2, FitFit, 2, 5, 0.0};
    SavedDisplay video{kDisplay1, {}, L"C:\\shell\\one.jpg"};
    video.state = {ModeVideo, {L"C:\\Videos\\clip.mp4"}, L"", FitFill, 0, 10, 83.25};
    std::vector<FuzzSeed> seeds = {
        {"a still on every display", encodeSavedPlan({still})},
        {"a slideshow of its own beside a still", encodeSavedPlan({still, slideshow})},
        {"a video", encodeSavedPlan({video, slideshow})},
        {"random", encodeSavedPlan(randomPlan(random))},
        {"empty", encodeSavedPlan({})},
    };
    std::string utf8Text;
    // substr(2) drops the first two bytes, one UTF-16 code unit, and each code unit becomes one
    // byte, with '?' for anything beyond ASCII.
    for (const wchar_t c : wideOf(seeds[1].bytes.substr(2)))
        utf8Text.push_back(static_cast<char>(c < 0x80 ? c : '?'));
    seeds.push_back({"as UTF-8", utf8Text});
    return seeds;
}

// A damaged plan is left for the next change to replace, and nothing else of the folder moves.
void checkSavedPlanOnDisk(const std::string& bytes, const std::wstring& picturesFolder)
{
    const std::map<std::wstring, std::string> picturesBefore = filesUnder(picturesFolder);
    // Each call builds a new world with two fake displays, which is why only some inputs reach
    // this.
    WallpaperWorld world;
    world.fake->addDisplay(kDisplay1, kRect1, L"C:\\shell\\one.jpg");
    world.fake->addDisplay(kDisplay2, kRect2, L"C:\\shell\\two.jpg");
    const std::wstring data = world.settings.dataFolder();
    const std::wstring file = joinPath(data, kSavedPlanFileName);
    writeFileBytes(file, bytes);
    // The snapshot is taken after the plan is written and before the engine runs, so the plan's
    // own bytes are part of it.
    const std::map<std::wstring, std::string> before = filesUnder(world.folder.path());

    world.engine.loadSavedPlan();
    world.engine.resumeSavedPlan();

    // A plan the decoder refuses must stay as it was. One it accepts may be rewritten by the
    // resume, but only into something it can still read.
    const bool readable = decodeSavedPlan(bytes).has_value();
    const std::string after = readFileBytes(file);
    ASSERT_TRUE(fileExists(file)) << "the saved plan is gone";
    if (!readable) {
        EXPECT_EQ(bytes, after) << "a plan that could not be read was changed before any change";
    } else {
        EXPECT_TRUE(decodeSavedPlan(after).has_value()) << "the plan written after the resume cannot be read";
    }
    std::map<std::wstring, std::string> now = filesUnder(world.folder.path());
    for (const auto& [name, content] : before) {
        // Every other file must keep its content and stay in place; the one path named here may
        // change.
        if (name != L"Peltorine\\wallpapers.ini") {
            EXPECT_TRUE(now.count(name) && now.at(name) == content) << utf8(name) << " changed";
        }
    }
    // Nothing may appear, even under the exempt name: before must already hold every path that now
    // holds.
    for (const auto& [name, content] : now)
        EXPECT_TRUE(before.count(name)) << utf8(name) << " appeared";
    EXPECT_EQ(picturesBefore, filesUnder(picturesFolder)) << "the pictures changed";
}

TEST(ParsersUnderFuzzing, SavedPlan)
{
    // 256 KiB, more than the other targets, to leave room to mutate plans of several displays with
    // long paths.
    const FuzzTarget target{"saved plan", "saved_plan", 2, 256 * 1024, 500};
    // The pictures are real files outside the world, and the disk check verifies they are never
    // changed.
    PictureFolder pictures;
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.jpeg(L"b.jpg");
    runFuzz(target, withCorpusFiles(target, savedPlanSeeds(a, b)), [&](FuzzInput& input) {
        if (const auto decoded = decodeSavedPlan(input.bytes)) {
            for (const SavedDisplay& saved : *decoded)
                expectWhole(saved);
            // What was read is written so that it reads back the same.
            const std::string written = encodeSavedPlan(*decoded);
            const auto again = decodeSavedPlan(written);
            ASSERT_TRUE(again.has_value()) << "a plan that was read cannot be read once written again";
            // Writing twice must give the same bytes, so the writer's form is stable after one
            // round.
            EXPECT_EQ(written, encodeSavedPlan(*again));
            ASSERT_EQ(decoded->size(), again->size());
            for (std::size_t i = 0; i < decoded->size(); ++i) {
                SavedDisplay expected = (*decoded)[i];
                // Positions may move by up to half a thousandth, since the file keeps whole
                // milliseconds. The copied position then lets == compare every other field
                // exactly.
                EXPECT_NEAR(expected.state.position, (*again)[i].state.position, 0.0005);
                expected.state.position = (*again)[i].state.position;
                EXPECT_TRUE(expected == (*again)[i]) << "display " << i + 1 << " read back otherwise";
            }
        }
        // What the writer writes, the reader reads back as it was.
        std::vector<SavedDisplay> plan = randomPlan(input.random);
        const auto read = decodeSavedPlan(encodeSavedPlan(plan));
        ASSERT_TRUE(read.has_value()) << "a plan as the writer writes it cannot be read";
        // An interval the menu does not offer is written as the default one.
        for (SavedDisplay& saved : plan)
            if (!isAllowedInterval(saved.state.interval))
                saved.state.interval = kDefaultInterval;
        // For a random plan the round trip must be exact, apart from the intervals the loop above
        // replaced.
        EXPECT_TRUE(plan == *read) << "a plan read back otherwise";
        // The whole engine over the disk, for a share of the inputs: it costs a world each.
        if (input.fromCorpus || input.index % 64 == 0)
            checkSavedPlanOnDisk(input.bytes, pictures.path());
    });
}

// ---- the messages between two copies ----------------------------------------------------------

// A request's nonce as the sending copy makes one: 32 hexadecimal digits.
std::wstring randomNonce(std::mt19937_64& random)
{
    std::wstring nonce;
    // Lowercase digits only, 32 of them, drawn one at a time from the stream.
    for (int i = 0; i < 32; ++i)
        nonce.push_back(L"0123456789abcdef"[random() % 16]);
    return nonce;
}

constexpr wchar_t kSeedNonce[] = L"00112233445566778899aabbccddeeff";

CommandRequest randomRequest(std::mt19937_64& random)
{
    // Run and Help are not among these: they never reach the other copy, and the decoder must not
    // produce them either.
    constexpr CommandKind kForwarded[] = {
        CommandKind::Set,   CommandKind::Next, CommandKind::Undo, CommandKind::RestoreDefault,
        CommandKind::Pause, CommandKind::Play, CommandKind::Exit, CommandKind::Status};
    CommandRequest request;
    request.kind = kForwarded[random() % std::size(kForwarded)];
    // A quarter of the display numbers may be any 32-bit value, to reach numbers no user would
    // type; the rest fall from 0 to 8.
    const auto display = [&random]() -> std::uint32_t {
        return random() % 4 == 0 ? static_cast<std::uint32_t>(random()) : static_cast<std::uint32_t>(random() % 9);
    };
    if (request.kind == CommandKind::Set) {
        const std::size_t count = 1 + random() % 4;
        for (std::size_t i = 0; i < count; ++i)
            request.files.push_back(random() % 4 == 0 ? randomText(random, 80) : randomPath(random));
        if (random() % 2)
            request.fit = static_cast<FitMode>(random() % (FitSpan + 1));
    }
    // Only Set, Pause and Play may carry a display, and each does so half the time.
    if ((request.kind == CommandKind::Set || request.kind == CommandKind::Pause || request.kind == CommandKind::Play) &&
        random() % 2)
        request.display = display();
    request.nonce = randomNonce(random);
    return request;
}

std::string bytesOf(const std::vector<std::uint8_t>& message)
{
    return std::string(message.begin(), message.end());
}

std::vector<FuzzSeed> commandMessageSeeds()
{
    // The aggregate fields come in order: kind, files, fit, display, nonce.
    CommandRequest set{CommandKind::Set, {L"C:\\Pictures\\a.png", L"D:\\b c.jpg"}, FitTile, 2, kSeedNonce};
    // Display 0 here and nullopt in status below, so that both an explicit zero and an absent
    // display are seeded.
    CommandRequest pause{CommandKind::Pause, {}, std::nullopt, 0, kSeedNonce};
    CommandRequest status{CommandKind::Status, {}, std::nullopt, std::nullopt, kSeedNonce};
    return {
        {"set", bytesOf(encodeCommandRequest(set))},
        {"pause", bytesOf(encodeCommandRequest(pause))},
        {"status", bytesOf(encodeCommandRequest(status))},
        {"refused", bytesOf(encodeCommandReply({kCommandRefused, L"Peltorine did not answer."}, kSeedNonce))},
        {"confirm", bytesOf(encodeCommandConfirm(kSeedNonce))},
        {"status reply", bytesOf(encodeCommandReply({kCommandSucceeded,
                                                     L"{\"version\": \"1.0.0\", \"mode\": \"still\", \"files\": "
                                                     L"[\"C:\\\\a.png\"], \"displays\": []}"},
                                                    kSeedNonce))},
    };
}

TEST(ParsersUnderFuzzing, CommandMessages)
{
    // 64 KiB of bytes in UTF-16 units, with 2000 inputs by default.
    const FuzzTarget target{"command messages", "command_messages", 2, 64 * 1024, 2000};
    runFuzz(target, withCorpusFiles(target, commandMessageSeeds()), [](FuzzInput& input) {
        const std::string& bytes = input.bytes;
        // Every request the decoder accepts must be one that may be forwarded, carry files exactly
        // when it is a Set, and survive encoding again.
        if (const auto request = decodeCommandRequest(bytes.data(), bytes.size())) {
            EXPECT_TRUE(request->kind != CommandKind::Run && request->kind != CommandKind::Help);
            EXPECT_EQ(request->kind == CommandKind::Set, !request->files.empty());
            const std::vector<std::uint8_t> again = encodeCommandRequest(*request);
            EXPECT_EQ(request, decodeCommandRequest(again.data(), again.size()));
        }
        // A reply is decoded with the nonce it claims to carry, so a well-formed reply is checked
        // whatever its nonce.
        if (const auto carried = nonceOfCommandReply(bytes.data(), bytes.size())) {
            if (const auto reply = decodeCommandReply(bytes.data(), bytes.size(), *carried)) {
                // An accepted reply's exit code must lie in the range from kCommandSucceeded to
                // kCommandUsageError.
                EXPECT_TRUE(reply->exitCode >= kCommandSucceeded && reply->exitCode <= kCommandUsageError);
                const std::vector<std::uint8_t> again = encodeCommandReply(*reply, *carried);
                EXPECT_EQ(reply, decodeCommandReply(again.data(), again.size(), *carried));
            }
        }
        (void)confirmsNonce(bytes.data(), bytes.size(), kSeedNonce);
        // A message cut anywhere is refused, never read as another.
        if (bytes.size() >= 2) {
            // pick returns a value below size, so every cut is strictly shorter than the message:
            // 10 bytes give a cut from 0 to 9.
            const std::size_t cut = input.pick(bytes.size());
            (void)decodeCommandRequest(bytes.data(), cut);
            (void)decodeCommandReply(bytes.data(), cut, kSeedNonce);
            (void)nonceOfCommandReply(bytes.data(), cut);
        }

        const CommandRequest request = randomRequest(input.random);
        const std::vector<std::uint8_t> message = encodeCommandRequest(request);
        EXPECT_EQ(request, decodeCommandRequest(message.data(), message.size())) << "a request read back otherwise";
        // The exit code is 0, 1 or 2 and the text is empty a quarter of the time, so an empty
        // message is encoded too.
        const CommandReply reply{static_cast<int>(input.pick(3)),
                                 input.pick(4) == 0 ? L"" : randomText(input.random, 200)};
        const std::wstring nonce = randomNonce(input.random);
        const std::vector<std::uint8_t> answer = encodeCommandReply(reply, nonce);
        EXPECT_EQ(reply, decodeCommandReply(answer.data(), answer.size(), nonce)) << "a reply read back otherwise";
        // A reply must be refused when it is decoded with a nonce other than the one it was
        // encoded with.
        EXPECT_FALSE(decodeCommandReply(answer.data(), answer.size(), kSeedNonce)) << "an answer to another request";
    });
}

// ---- the command line -------------------------------------------------------------------------

std::vector<FuzzSeed> commandLineSeeds()
{
    // Command-line seeds are UTF-16 bytes with no mark, matching how the check widens them with
    // wideOf.
    return {
        {"set", utf16Bytes(L"set C:\\Pictures\\a.png")},
        {"set with options",
         utf16Bytes(L"set --fit fill --display 2 \"C:\\My Pictures\\a b.png\" b.jpg --display=all --fit=span")},
        {"after --", utf16Bytes(L"set -- --fit -a.png")},
        {"pause", utf16Bytes(L"pause --display=1")},
        {"play", utf16Bytes(L"play --display all")},
        {"help", utf16Bytes(L"--help")},
        {"status", utf16Bytes(L"status")},
        {"quotes", utf16Bytes(L"set \"a\"\"b\\\"c.png\" \\\\server\\share\\d.jpg")},
        {"nothing", ""},
    };
}

TEST(ParsersUnderFuzzing, CommandLine)
{
    // A short limit of 16 KiB with many inputs, since each parse is cheap.
    const FuzzTarget target{"command line", "command_line", 2, 16 * 1024, 4000};
    runFuzz(target, withCorpusFiles(target, commandLineSeeds()), [](FuzzInput& input) {
        // As the system hands the program its arguments: one line, no null inside.
        const std::wstring line = L"\"C:\\Program Files\\Peltorine\\peltorine.exe\" " + wideOf(input.bytes);
        int count = 0;
        // A quoted program path comes first, so CommandLineToArgvW consumes it as argv[0] and the
        // input's own text starts at index 1. The owning wrapper frees the list, and the assertion
        // checks that parsing succeeded.
        const UniqueArgumentList list(CommandLineToArgvW(line.c_str(), &count));
        ASSERT_TRUE(list);
        std::vector<std::wstring> arguments;
        // Skipping index 0 leaves only what the user typed, which is what parseCommandLine
        // receives.
        for (int i = 1; i < count; ++i)
            arguments.emplace_back(list.get()[i]);

        const ParsedCommandLine parsed = parseCommandLine(arguments);
        // Exactly one of the two must be set, so a failed parse always carries a message to show.
        ASSERT_NE(parsed.request.has_value(), !parsed.usageError.empty()) << "a request or a usage error, not both";
        if (!parsed.request)
            return;
        const CommandRequest& request = *parsed.request;
        // Only an empty argument list means a plain Run, and any argument at all must yield
        // another kind or a usage error.
        EXPECT_EQ(request.kind == CommandKind::Run, arguments.empty());
        // Run and Help stay in the copy that parsed them, so only the remaining kinds are sent.
        if (request.kind == CommandKind::Run || request.kind == CommandKind::Help)
            return;
        // Everything the command line takes, the running copy is sent (with the sender's nonce) and
        // reads as it was meant.
        CommandRequest sent = request;
        sent.nonce = kSeedNonce;
        const std::vector<std::uint8_t> message = encodeCommandRequest(sent);
        // What the command line accepts must fit in one message, or the other copy would be asked
        // to read more than it takes.
        EXPECT_LE(message.size(), kMaxCommandMessageBytes);
        EXPECT_EQ(sent, decodeCommandRequest(message.data(), message.size()))
            << "the running copy would refuse what the command line took";
    });
}

// ---- dropped file lists -------------------------------------------------------------------------

// What a drop carries, read only within its block: its names up to the two nulls in a row that
// end the list (empty names are none). Nothing when the block has no such end.
std::vector<std::wstring> pathsWithin(const std::string& block)
{
    // The header is copied out with memcpy, so the bytes need no alignment.
    DROPFILES header{};
    if (block.size() < sizeof(header))
        return {};
    std::memcpy(&header, block.data(), sizeof(header));
    // The list must start after the header and within the block; an offset equal to the block's
    // size passes but then yields no end, so nothing.
    if (header.pFiles < sizeof(header) || header.pFiles > block.size())
        return {};
    const std::size_t unit = header.fWide ? 2 : 1;
    std::vector<std::string> names;
    std::string name;
    bool afterNull = false;
    bool ended = false;
    // A trailing byte that does not fill a whole unit is never read. With wide units the bytes 'a'
    // 00, 00 00, 00 00 give one name "a" and then the end.
    for (std::size_t at = header.pFiles; at + unit <= block.size() && !ended; at += unit) {
        const bool null = block[at] == 0 && (unit == 1 || block[at + 1] == 0);
        // A null right after a null ends the list. A lone null closes the current name, so a block
        // starting with two nulls yields one empty name, which is skipped below.
        if (null && afterNull) {
            ended = true;
        } else if (null) {
            names.push_back(std::exchange(name, std::string()));
        } else {
            name.append(block, at, unit);
        }
        afterNull = null;
    }
    // Without two nulls in a row inside the block, the whole list counts as nothing, even if names
    // were collected.
    if (!ended)
        return {};
    std::vector<std::wstring> paths;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        if (header.fWide) {
            paths.push_back(wideOf(name));
        } else {
            // Twice the byte count plus one is more than any code page can need, since every byte
            // gives at most one wide character.
            std::wstring wide(name.size() * 2 + 1, L'\0');
            const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                                                   static_cast<int>(wide.size()));
            // When the conversion fails, MultiByteToWideChar returns 0, and the name is kept as an
            // empty path.
            wide.resize(static_cast<std::size_t>(std::max(length, 0)));
            paths.push_back(wide);
        }
    }
    return paths;
}

// The header sits at the start, zeros pad it up to offset, and each name is followed by its null,
// with one more null ending the list. An offset of 64 puts the list after padding.
std::string dropBlock(const std::vector<std::wstring>& paths, bool wide, DWORD offset = sizeof(DROPFILES))
{
    DROPFILES header{};
    header.pFiles = offset;
    header.fWide = wide;
    std::string block(reinterpret_cast<const char*>(&header), sizeof(header));
    block.resize(offset, '\0');
    for (const std::wstring& path : paths) {
        if (wide) {
            block += utf16Bytes(path) + std::string(2, '\0');
        } else {
            // 8-bit names are made by narrowing each code unit, so only ASCII paths come out as
            // written.
            for (const wchar_t c : path)
                block.push_back(static_cast<char>(c));
            block.push_back('\0');
        }
    }
    // This extra null, after each name's own, makes the two in a row that end the list; with no
    // names it is the only terminator.
    block += std::string(wide ? 2 : 1, '\0');
    return block;
}

// Keeps the highlight state the drop target sets, and every list it hands on, for the checks after
// the drop.
class RecordingDropSink final : public DropTargetSink {
public:
    bool dropHighlight() const noexcept override { return highlight; }
    void setDropHighlight(bool on) noexcept override { highlight = on; }
    void filesDropped(std::vector<std::wstring> paths) noexcept override { dropped.push_back(std::move(paths)); }

    bool highlight = false;
    std::vector<std::vector<std::wstring>> dropped;
};

TEST(ParsersUnderFuzzing, DroppedFileLists)
{
    // The default of 4000 inputs, with unit 2, suits the wide lists of most seeds; 8-bit blocks
    // are still mutated in two-byte steps.
    const FuzzTarget target{"dropped file lists", "dropped_files", 2, 16 * 1024, 4000};
    const std::vector<FuzzSeed> seeds = {
        {"pictures", dropBlock({L"C:\\Pictures\\a.png", L"C:\\Pictures\\b.jpg", L"D:\\c.jpeg"}, true)},
        {"a video", dropBlock({L"C:\\Videos\\clip.mp4"}, true)},
        {"8-bit names", dropBlock({L"C:\\Pictures\\a.png", L"C:\\b.jpg"}, false)},
        {"nothing", dropBlock({}, true)},
        {"the list further on", dropBlock({L"\\\\server\\share\\e.png", L"f.png"}, true, 64)},
    };
    runFuzz(target, withCorpusFiles(target, seeds), [](FuzzInput& input) {
        // pathsWithin is the reference: readDroppedPaths must return the same names in the same
        // order from the same bytes.
        const std::vector<std::wstring> expected = pathsWithin(input.bytes);
        const auto data = rawFileDropData(std::vector<char>(input.bytes.begin(), input.bytes.end()));
        const std::vector<std::wstring> paths = readDroppedPaths(data.Get());
        EXPECT_EQ(expected.size(), paths.size());
        for (std::size_t i = 0; i < std::min(expected.size(), paths.size()); ++i)
            EXPECT_EQ(utf8(expected[i]), utf8(paths[i])) << "path " << i;

        // The widget's drop target over the same data: the drop hands on what was read, or nothing.
        RecordingDropSink sink;
        const auto target = adoptReference<DropTarget>(new DropTarget(sink));
        // Copy and move are both offered. DragEnter must narrow the effect to copy for a selection
        // isValidSelection accepts, and to none otherwise.
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(S_OK, target->DragEnter(data.Get(), 0, POINTL{}, &effect));
        EXPECT_EQ(isValidSelection(paths) ? DWORD{DROPEFFECT_COPY} : DWORD{DROPEFFECT_NONE}, effect);
        // Drop is offered copy alone, whatever DragEnter chose.
        effect = DROPEFFECT_COPY;
        EXPECT_EQ(S_OK, target->Drop(data.Get(), 0, POINTL{}, &effect));
        // The highlight must be off once the drop ends, whether or not anything was handed on.
        EXPECT_FALSE(sink.highlight);
        // An empty read hands on nothing, and a non-empty one is handed on once with exactly the
        // paths read.
        if (paths.empty()) {
            EXPECT_TRUE(sink.dropped.empty());
        } else {
            EXPECT_EQ(std::vector<std::vector<std::wstring>>{paths}, sink.dropped);
        }
    });
}

} // namespace
