// The settings file as text: what its bytes decode to, and what setting one key leaves of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "settings/ini_text.h"
#include "tests/support/temp_folder.h"

namespace {

// A mark decides between UTF-16 byte orders and UTF-8. Without a mark, bytes that form valid UTF-8
// decode as UTF-8 and the rest as the ANSI code page, as the final check expects.
TEST(IniTextTest, BytesDecodeByTheirMarkOrTheirContent)
{
    const struct {
        const char* what;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"empty", "", L""},
        {"UTF-16LE with its mark", std::string("\xFF\xFE[\0A\0]\0\r\0\n\0\xC7\x1E", 14), L"[A]\r\n\u1EC7"},
        {"UTF-16BE with its mark", std::string("\xFE\xFF\0x\x1E\xC7", 6), L"x\u1EC7"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFMonitor=M\xC3\xA0n", L"Monitor=M\u00E0n"},
        {"UTF-8 without a mark", "Monitor=M\xC3\xA0n h\xC3\xACnh", L"Monitor=M\u00E0n h\u00ECnh"},
        {"plain ASCII", "[Peltorine]\r\nInterval=15\r\n", L"[Peltorine]\r\nInterval=15\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.text, decodeIniBytes(row.bytes));
    }

    // Not UTF-8: the system's 8-bit code page, whatever it is here.
    const std::string ansi = "Monitor=\xE0\xE8";
    // The expected text comes from the system's own conversion, so the test holds whatever the
    // ANSI code page is. The zeroed buffer supplies the terminator, since a call with an explicit
    // length writes none.
    wchar_t expected[16] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), expected, 16), 0);
    EXPECT_EQ(std::wstring(expected), decodeIniBytes(ansi));
}

TEST(IniTextTest, EncodingIsUtf16LeWithItsMarkAndDecodesBack)
{
    const std::wstring text = L"[Peltorine]\r\nMonitor=M\u00E0n h\u00ECnh \U0001F600\r\n";
    const std::string bytes = encodeIniText(text);

    EXPECT_EQ(std::string("\xFF\xFE[\0P\0", 6), bytes.substr(0, 6));
    // Two bytes of mark plus two per UTF-16 unit. The emoji is a surrogate pair, two units in
    // text.size(), so it adds four bytes.
    EXPECT_EQ(2 + 2 * text.size(), bytes.size());
    EXPECT_TRUE(hasUtf16Mark(bytes));
    EXPECT_EQ(text, decodeIniBytes(bytes));
}

struct SetCase {
    const char* name;
    const wchar_t* before;
    const wchar_t* after; // with Interval set to 30 in [Peltorine]
};

// Section and key names match regardless of case and surrounding blanks, and a matched line is
// rewritten as Key=value without its spacing. Only the first section of the name changes, and each
// line keeps its own ending. An added line ends in CR LF, and a missing line end before it is
// supplied, including a lone final CR after CR LF lines.
const SetCase kSetCases[] = {
    {"EmptyTextGetsTheSection", L"", L"[Peltorine]\r\nInterval=30\r\n"},
    {"KeyIsReplacedInPlace", L"[Peltorine]\r\nFit=2\r\nInterval=15\r\nLanguage=vi\r\n",
     L"[Peltorine]\r\nFit=2\r\nInterval=30\r\nLanguage=vi\r\n"},
    {"NamesMatchWithoutCaseAndBlanks", L"[peltorine]\r\n  INTERVAL = 15  \r\n", L"[peltorine]\r\nInterval=30\r\n"},
    {"MissingKeyGoesAfterTheSectionsLastEntry", L"; ours\r\n[Peltorine]\r\nFit=2\r\n\r\n[Other]\r\nInterval=5\r\n",
     L"; ours\r\n[Peltorine]\r\nFit=2\r\nInterval=30\r\n\r\n[Other]\r\nInterval=5\r\n"},
    {"MissingSectionIsAppended", L"[Other]\r\nInterval=5", L"[Other]\r\nInterval=5\r\n[Peltorine]\r\nInterval=30\r\n"},
    {"CommentsAndOtherSectionsStay", L"[Other]\r\nInterval=5\r\n[Peltorine]\r\n;Interval=1\r\nInterval=15\r\n; end\r\n",
     L"[Other]\r\nInterval=5\r\n[Peltorine]\r\n;Interval=1\r\nInterval=30\r\n; end\r\n"},
    {"OnlyTheFirstSectionOfTheNameCounts", L"[Peltorine]\r\nFit=1\r\n[Peltorine]\r\nInterval=15\r\n",
     L"[Peltorine]\r\nFit=1\r\nInterval=30\r\n[Peltorine]\r\nInterval=15\r\n"},
    {"LastLineWithoutItsEnd", L"[Peltorine]\r\nFit=1", L"[Peltorine]\r\nFit=1\r\nInterval=30\r\n"},
    {"LineFeedsAloneStay", L"[Peltorine]\nInterval=15\nFit=1\n", L"[Peltorine]\nInterval=30\nFit=1\n"},
    {"KeyWithoutAValue", L"[Peltorine]\r\nInterval\r\n", L"[Peltorine]\r\nInterval=30\r\n"},
    {"CarriageReturnsAloneEndLines", L"[Peltorine]\rFit=1\rInterval=15\r", L"[Peltorine]\rFit=1\rInterval=30\r"},
    {"LastLineEndCutShort", L"[Peltorine]\r\nFit=1\r", L"[Peltorine]\r\nFit=1\r\nInterval=30\r\n"},
};

class IniSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(IniSetTest, SetsOneKeyAndLeavesEveryOtherLine)
{
    EXPECT_EQ(GetParam().after, withIniValue(GetParam().before, L"Peltorine", L"Interval", L"30"));
}

INSTANTIATE_TEST_SUITE_P(Texts, IniSetTest, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// The profile functions are the reference: what they list and read of a text is what we list and read.
TEST(IniTextTest, SectionEntriesAndValuesReadAsTheProfileFunctionsReadThem)
{
    // The text mixes cases where our reading and the reference could part: a key before any
    // section, a bracketed name with blanks and another case, a comment, a blank line, quoted
    // values, a key with no equals sign and a second section of the same name.
    const std::wstring text =
        L"Stray=1\r\n[Other]\r\nInterval=5\r\n[ PELTORINE ]\r\n  Interval = 15 \r\n"
        L"; a comment\r\n\r\nLanguage=\"vi \"\r\nMonitor='M'\r\nBare\r\nDefault=\"a.png\r\n"
        L"[Next]\r\nFit=1\r\n[peltorine]\r\nFit=2\r\n";
    TempFolder folder;
    const std::wstring file = folder / L"reference.ini";
    // Stored as UTF-16LE with its mark, so the profile functions read it as Unicode.
    writeFileBytes(file, encodeIniText(text));
    std::vector<wchar_t> buffer(4096);
    const DWORD length =
        GetPrivateProfileSectionW(L"Peltorine", buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
    std::vector<std::wstring> reference;
    // The section comes back as NUL-separated lines ended by an empty one; the loop stops at
    // length or at that empty string.
    for (const wchar_t* line = buffer.data(); line < buffer.data() + length && *line; line += wcslen(line) + 1)
        reference.emplace_back(line);

    const std::vector<std::wstring> lines = iniSectionLines(text, L"Peltorine");

    // Comments and blank lines are left out, and only the first matching section counts. Blanks
    // around key and value are dropped, while quotes stay in the line.
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Interval=15", L"Language=\"vi \"", L"Monitor='M'", L"Bare", L"Default=\"a.png"}),
        lines);
    EXPECT_EQ(reference, lines);
    for (const wchar_t* key : {L"Interval", L"language", L"Monitor", L"Default", L"Fit"}) {
        SCOPED_TRACE(utf8(key));
        wchar_t value[64] = {};
        GetPrivateProfileStringW(L"Peltorine", key, L"<none>", value, 64, file.c_str());
        EXPECT_EQ(std::wstring(value), iniValue(lines, key).value_or(L"<none>"));
    }
}

// When lines do not fit what the profile functions return as one section, readableSectionLines
// keeps only known keys, matched without case, the first of each, with values cut to 511
// characters.
TEST(IniTextTest, SectionTooLongForTheProfileFunctionsKeepsOnlyTheKnownKeys)
{
    const std::wstring_view known[] = {L"Interval", L"Monitor", L"Fit"};
    // About 32,000 characters still fit, so the limit lies above that and the lines come back
    // unchanged.
    const std::vector<std::wstring> fitting = {L"Note=" + std::wstring(32000, L'n'), L"Interval=15"};
    EXPECT_TRUE(fitsProfileSection(fitting));
    EXPECT_EQ(fitting, readableSectionLines(fitting, known, 511));

    const std::vector<std::wstring> runaway = {
        L"Note=" + std::wstring(40000, L'n'),
        L"monitor=" + std::wstring(600, L'm'),
        L"Interval=15",
        L"Interval=5",
    };
    EXPECT_FALSE(fitsProfileSection(runaway));
    const std::vector<std::wstring> kept = readableSectionLines(runaway, known, 511);
    // Note is dropped as unknown, monitor is kept but cut to 511, and the second Interval is
    // dropped.
    EXPECT_EQ((std::vector<std::wstring>{L"monitor=" + std::wstring(511, L'm'), L"Interval=15"}), kept);
    EXPECT_TRUE(fitsProfileSection(kept));
}

TEST(IniTextTest, SectionTextHasCrLfLinesAndNothingWithoutEntries)
{
    const std::vector<std::wstring> lines = {L"Interval=15", L"Fit=1"};
    EXPECT_EQ(L"[Peltorine]\r\nInterval=15\r\nFit=1\r\n", iniSectionText(L"Peltorine", lines));
    // With no entries there is no text at all, not even a bare section header.
    EXPECT_EQ(L"", iniSectionText(L"Peltorine", {}));
}

} // namespace
