// The command line: what it accepts, the private message between the two copies, the running
// copy's answers, and a command and a running copy as two real processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "platform/paths.h"
#include "platform/unique_handle.h"
#include "platform/window_thunk.h"
#include "tests/support/command_sender.h"
#include "tests/support/desktop_object.h"
#include "tests/support/file_checks.h"
#include "tests/support/message_loop.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wallpaper_world.h"
#include "tests/support/windowed_world.h"
#include "tests/support/test_pictures.h"
#include "tools/desktop_wallpaper/registration.h"

using Microsoft::WRL::ComPtr;

namespace {

// The nonce is left empty. Every parse case compares equal to these requests, so the parser leaves
// it empty too.
CommandRequest request(CommandKind kind, std::vector<std::wstring> files = {}, std::optional<FitMode> fit = {},
                       std::optional<std::uint32_t> display = {})
{
    return CommandRequest{kind, std::move(files), fit, display, {}};
}

// Command names match whatever their case ("UNDO"). An option takes its value after a space or
// after '='. "--display=all" becomes display 0, and "--" ends the options, so a later "--fit" is
// taken as a file.
TEST(CommandLine, ParsesEveryCommandAndItsOptions)
{
    const struct {
        std::vector<std::wstring> arguments;
        CommandRequest expected;
    } cases[] = {
        {{}, request(CommandKind::Run)},
        {{L"--help"}, request(CommandKind::Help)},
        {{L"-h"}, request(CommandKind::Help)},
        {{L"/?"}, request(CommandKind::Help)},
        {{L"next"}, request(CommandKind::Next)},
        {{L"UNDO"}, request(CommandKind::Undo)},
        {{L"restore-default"}, request(CommandKind::RestoreDefault)},
        {{L"pause"}, request(CommandKind::Pause)},
        {{L"play"}, request(CommandKind::Play)},
        {{L"exit"}, request(CommandKind::Exit)},
        {{L"status"}, request(CommandKind::Status)},
        {{L"set", L"a.png"}, request(CommandKind::Set, {L"a.png"})},
        {{L"set", L"a.png", L"C:\\Ảnh\\b 2.jpg"}, request(CommandKind::Set, {L"a.png", L"C:\\Ảnh\\b 2.jpg"})},
        {{L"set", L"--fit", L"span", L"a.png"}, request(CommandKind::Set, {L"a.png"}, FitSpan)},
        {{L"set", L"--fit=Center", L"a.png"}, request(CommandKind::Set, {L"a.png"}, FitCenter)},
        {{L"set", L"a.png", L"--display", L"2"}, request(CommandKind::Set, {L"a.png"}, std::nullopt, 2u)},
        {{L"set", L"--display=all", L"--fit", L"tile", L"a.mp4"}, request(CommandKind::Set, {L"a.mp4"}, FitTile, 0u)},
        {{L"set", L"--", L"--fit"}, request(CommandKind::Set, {L"--fit"})},
        {{L"pause", L"--display", L"2"}, request(CommandKind::Pause, {}, std::nullopt, 2u)},
        {{L"play", L"--display=all"}, request(CommandKind::Play, {}, std::nullopt, 0u)},
    };
    for (const auto& test : cases) {
        const ParsedCommandLine parsed = parseCommandLine(test.arguments);
        // On failure, the usage error the parser gave is shown, and the first argument names the
        // case.
        ASSERT_TRUE(parsed.request.has_value()) << utf8(parsed.usageError);
        EXPECT_EQ(test.expected, *parsed.request) << (test.arguments.empty() ? "" : utf8(test.arguments[0]));
    }
}

// Each case must give no request and a non-empty message. They cover an unknown command, set
// without files, a fit with no value or an unknown one, and display 0 or a word. They also cover
// an option or argument the command does not take, an empty file name, and 4294967296, one past
// the largest 32-bit display.
TEST(CommandLine, RefusesWhatItCannotTakeWithAUsageError)
{
    const std::vector<std::vector<std::wstring>> cases = {
        {L"bogus"},
        {L"set"},
        {L"set", L"--fit", L"a.png"},
        {L"set", L"--fit", L"zoom", L"a.png"},
        {L"set", L"--display", L"0", L"a.png"},
        {L"set", L"--display", L"first", L"a.png"},
        {L"set", L"--display"},
        {L"set", L"--colour", L"red", L"a.png"},
        {L"next", L"now"},
        {L"--help", L"set"},
        {L"pause", L"now"},
        {L"play", L"--display", L"0"},
        {L"pause", L"--fit", L"fill"},
        {L"undo", L"--display", L"1"},
        {L"set", L"a.png", L""},
        {L"set", L"--display", L"4294967296", L"a.png"},
    };
    for (const auto& arguments : cases) {
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        // The last argument labels the case, as it is usually the part refused.
        EXPECT_FALSE(parsed.request.has_value()) << utf8(arguments.back());
        EXPECT_FALSE(parsed.usageError.empty()) << utf8(arguments.back());
    }
}

TEST(CommandLine, HelpNamesEveryCommandInBothLanguages)
{
    // Every command and option must appear in the help of each language.
    for (const std::uint32_t language : {kEnglish, kVietnamese}) {
        const std::wstring help = commandLineHelp(language);
        for (const wchar_t* command : {L"set", L"--fit", L"--display", L"next", L"undo", L"restore-default", L"pause",
                                       L"play", L"status", L"exit"})
            EXPECT_NE(std::wstring::npos, help.find(command)) << utf8(command);
    }
    // The two texts must differ, so a help that ignored the language would fail here.
    EXPECT_NE(commandLineHelp(kEnglish), commandLineHelp(kVietnamese));
}

TEST(CommandLine, HelpTellsHowToSetAFileWhoseNameStartsWithADash)
{
    // The exact example line must appear in the help of both languages.
    for (const std::uint32_t language : {kEnglish, kVietnamese})
        EXPECT_NE(std::wstring::npos, commandLineHelp(language).find(L"peltorine set -- -night.png")) << language;
    // Without "--" the leading dash is read as an option, and the usage error itself suggests the
    // "--" form.
    const ParsedCommandLine parsed = parseCommandLine({L"set", L"-night.png"});
    EXPECT_NE(std::wstring::npos, parsed.usageError.find(L"set -- -night.png")) << utf8(parsed.usageError);
}

TEST(CommandMessage, RequestsAndRepliesComeThroughWhole)
{
    const std::wstring nonce = newCommandNonce();
    // A nonce is 32 characters, and two calls give different ones.
    ASSERT_EQ(32u, nonce.size());
    EXPECT_NE(nonce, newCommandNonce());
    // Each request is sent round the message bytes whole: non-ASCII and '#' in paths, two files, a
    // fit, and the largest 32-bit display.
    for (CommandRequest sent :
         {request(CommandKind::Status), request(CommandKind::Set, {L"C:\\a b\\Ảnh #1.png", L"D:\\x.jpg"}, FitFit, 3u),
          request(CommandKind::Pause, {}, std::nullopt, 2u), request(CommandKind::Play, {}, std::nullopt, 4294967295u)}) {
        // The nonce travels inside the request, so the decoded request must carry it back for the
        // whole struct to compare equal.
        sent.nonce = nonce;
        const std::vector<std::uint8_t> bytes = encodeCommandRequest(sent);
        EXPECT_EQ(sent, decodeCommandRequest(bytes.data(), bytes.size()));
    }
    const CommandReply reply{kCommandRefused, L"Couldn't open image bad.png"};
    const std::vector<std::uint8_t> bytes = encodeCommandReply(reply, nonce);
    EXPECT_EQ(reply, decodeCommandReply(bytes.data(), bytes.size(), nonce));
    // nonceOfCommandReply reads the nonce without checking it, telling which request a reply
    // claims to answer.
    EXPECT_EQ(nonce, nonceOfCommandReply(bytes.data(), bytes.size()));
    // An answer to another request is not this one's.
    EXPECT_FALSE(decodeCommandReply(bytes.data(), bytes.size(), newCommandNonce()));
    // An empty expected nonce matches no reply either.
    EXPECT_FALSE(decodeCommandReply(bytes.data(), bytes.size(), L""));

    // A confirmation carries only the nonce. It confirms that nonce and no other.
    const std::vector<std::uint8_t> confirm = encodeCommandConfirm(nonce);
    EXPECT_TRUE(confirmsNonce(confirm.data(), confirm.size(), nonce));
    EXPECT_FALSE(confirmsNonce(confirm.data(), confirm.size(), newCommandNonce()));
    // The reply bytes hold the same nonce, yet confirmsNonce must still refuse them, so the two
    // message kinds cannot stand in for each other.
    EXPECT_FALSE(confirmsNonce(bytes.data(), bytes.size(), nonce)) << "an answer is no confirmation";
}

// The running copy believes a request only on facts its sender cannot choose: the window the
// request names confirmed it, and the system says that window's process is this user's, in this
// session, and not of a lower integrity level. What the system does not say counts against it.
TEST(CommandMessage, ASenderIsBelievedOnlyOnWhatTheSystemSaysOfIt)
{
    // An empty optional is a fact the system could not tell.
    const std::optional<bool> unknown;
    // The three facts of ProcessStanding, as the case names show, are the same session, the same
    // user, and a lower integrity level, in that order.
    const struct {
        const char* name;
        ProcessStanding standing;
        bool confirmed;
        bool believed;
    } cases[] = {
        {"this user, this session, the same level", {true, true, false}, true, true},
        {"this user elevated, the copy not", {true, true, false}, true, true},
        {"the window did not confirm the request", {true, true, false}, false, false},
        {"another user", {true, false, false}, true, false},
        {"another session", {false, true, false}, true, false},
        {"a lower integrity level", {true, true, true}, true, false},
        {"the user unknown", {true, unknown, false}, true, false},
        {"the level unknown", {true, true, unknown}, true, false},
        {"the session unknown", {unknown, true, false}, true, false},
        {"nothing known (the window is gone)", {}, true, false},
    };
    // Only all three known and favourable, together with the confirmation, make the sender
    // believed.
    for (const auto& c : cases)
        EXPECT_EQ(c.believed, commandSenderBelieved(c.standing, c.confirmed)) << c.name;
}

// Lays each string out as little-endian UTF-16 code units ending in a two-byte zero. This is the
// request layout the malformed cases build by hand.
std::vector<std::uint8_t> fields(const std::vector<std::wstring>& list)
{
    std::vector<std::uint8_t> bytes;
    for (const std::wstring& field : list) {
        for (const wchar_t c : field) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            // The high byte of each code unit; wchar_t is 16 bits on Windows.
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

TEST(CommandMessage, MalformedRequestsAreRefused)
{
    // A nonce of the length newCommandNonce gives.
    const std::wstring n = L"0123456789abcdef0123456789abcdef";
    // As the cases below vary them, the fields are a tag, a layout number, the command, a fit, a
    // display, the nonce, a file count and then the files.
    const std::vector<std::uint8_t> good = fields({L"Peltorine", L"2", L"set", L"", L"", n, L"1", L"C:\\a.png"});
    ASSERT_TRUE(decodeCommandRequest(good.data(), good.size()));

    // Refused in turn: nothing, layout 1 with and without a nonce, a wrong tag, an unknown
    // command, an empty or 65-character nonce, and a count of two with one file. Also refused: set
    // with no files, fit 9, display -1, status with a file, an empty file name, and a message cut
    // after the command.
    std::vector<std::vector<std::uint8_t>> cases = {
        {},
        fields({L"Peltorine", L"1", L"status", L"", L"", n, L"0"}),
        fields({L"Peltorine", L"1", L"status", L"", L"", L"0"}), // the first version's layout
        fields({L"Someone", L"2", L"status", L"", L"", n, L"0"}),
        fields({L"Peltorine", L"2", L"format-disk", L"", L"", n, L"0"}),
        fields({L"Peltorine", L"2", L"status", L"", L"", L"", L"0"}),                    // no nonce
        fields({L"Peltorine", L"2", L"status", L"", L"", std::wstring(65, L'a'), L"0"}), // a nonce too long
        fields({L"Peltorine", L"2", L"set", L"", L"", n, L"2", L"C:\\a.png"}),
        fields({L"Peltorine", L"2", L"set", L"", L"", n, L"0"}),
        fields({L"Peltorine", L"2", L"set", L"9", L"", n, L"1", L"C:\\a.png"}),
        fields({L"Peltorine", L"2", L"set", L"", L"-1", n, L"1", L"C:\\a.png"}),
        fields({L"Peltorine", L"2", L"status", L"", L"", n, L"1", L"C:\\a.png"}),
        fields({L"Peltorine", L"2", L"set", L"", L"", n, L"1", L""}),
        fields({L"Peltorine", L"2", L"status"}),
        std::vector<std::uint8_t>(good.begin(), good.end() - 2), // the last field not ended
        std::vector<std::uint8_t>(good.begin(), good.end() - 1), // an odd size
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(decodeCommandRequest(cases[i].data(), cases[i].size())) << "case " << i;
    // A null pointer with a non-zero size is refused, not read.
    EXPECT_FALSE(decodeCommandRequest(nullptr, 8));
    // The size stays even, so the odd-size rule cannot refuse it; only the size limit can.
    const std::vector<std::uint8_t> huge(kMaxCommandMessageBytes + 2, 0x41);
    EXPECT_FALSE(decodeCommandRequest(huge.data(), huge.size()));
}

TEST(CommandMessage, JsonStringsAreEscaped)
{
    EXPECT_EQ(L"\"C:\\\\Ảnh \\\"1\\\"\\n\\u0001\"", jsonString(L"C:\\Ảnh \"1\"\n\x01"));
    // A file name may hold half of a UTF-16 pair: escaped, never replaced, so it stays the file's.
    EXPECT_EQ(L"\"a\\uD800b\"", jsonString(std::wstring{L'a', wchar_t(0xD800), L'b'}));
    // A low half at the start and a high half at the end are both lone halves, so both are
    // escaped.
    EXPECT_EQ(L"\"\\uDC00a\\uD83D\"", jsonString(std::wstring{wchar_t(0xDC00), L'a', wchar_t(0xD83D)}));
    const std::wstring pair{wchar_t(0xD83D), wchar_t(0xDE00)}; // a whole pair passes as it is
    EXPECT_EQ(L"\"" + pair + L"\"", jsonString(pair));
}

// jsonFileList keeps the longest run of whole names from the front whose array fits in maxChars
// characters, and reports how many it kept.
TEST(CommandMessage, TheStatusFileListHoldsTheWholeNamesThatFit)
{
    const std::vector<std::wstring> files = {L"C:\\a.png", L"C:\\b.png", L"C:\\c.png"};
    // Each entry, quotes and doubled backslash included, is 11 characters. The full array is 1 +
    // 11 + 2 + 11 + 2 + 11 + 1 = 39 characters, two entries take 26, and one takes 13.
    const std::wstring all = L"[\"C:\\\\a.png\", \"C:\\\\b.png\", \"C:\\\\c.png\"]";
    const struct {
        std::size_t maxChars;
        std::wstring array;
        std::size_t listed;
    } cases[] = {
        {1000, all, 3},
        {all.size(), all, 3},
        {all.size() - 1, L"[\"C:\\\\a.png\", \"C:\\\\b.png\"]", 2},
        {13, L"[\"C:\\\\a.png\"]", 1},
        {12, L"[]", 0},
    };
    for (const auto& c : cases) {
        const JsonFileList list = jsonFileList(files, c.maxChars);
        EXPECT_EQ(c.array, list.array) << c.maxChars;
        EXPECT_EQ(c.listed, list.listed) << c.maxChars;
    }
    // An empty list gives "[]" when two characters are allowed.
    EXPECT_EQ(L"[]", jsonFileList({}, 2).array);

    // The longest status: 2,000 names of 32,000 characters, cut to fit one answer.
    const std::vector<std::wstring> huge(2000, std::wstring(32000, L'x'));
    // The message limit in UTF-16 characters, less 4096 characters for what the reply adds around
    // the array. The last check proves that room is enough.
    const JsonFileList cut = jsonFileList(huge, kMaxCommandMessageBytes / sizeof(wchar_t) - 4096);
    // Some names fit, but not all of them.
    EXPECT_GT(cut.listed, 0u);
    EXPECT_LT(cut.listed, huge.size());
    EXPECT_LE(encodeCommandReply(CommandReply{kCommandSucceeded, cut.array}, newCommandNonce()).size(),
              kMaxCommandMessageBytes);
}

// Runs the app with a second display added that shows C:\old.jpg, so each test can tell which
// display a command changed.
class RunningCopyTest : public ::testing::Test {
protected:
    RunningCopyTest() { world.fake->addDisplay(kDisplay2, kRect2, L"C:\\old.jpg"); }
    // Starting can fail, so it is asserted here, where a failure stops the test.
    void SetUp() override { ASSERT_EQ(S_OK, world.start()); }

    HWND control() const { return world.app.controlWindow(); }

    GatedFileChecks checks; // outlives the world, which may be given it
    PictureFolder pictures;
    WindowedWorld world{false};
    CommandSender sender;
};

// The pictures are shown in natural order: "a 2" comes before "a 10", so b shows first. Only
// display 2 changes, and both the fit and the target display are written to the settings.
TEST_F(RunningCopyTest, SetShowsThePicturesAsADropWouldAndRemembersTheOptions)
{
    const std::wstring a = pictures.png(L"a 10.png");
    const std::wstring b = pictures.png(L"a 2.png");

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a, b}, FitTile, 2u)));

    ASSERT_TRUE(sender.reply);
    EXPECT_EQ((CommandReply{kCommandSucceeded, L""}), *sender.reply);
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(L"\\\\?\\DISPLAY#1"));
    EXPECT_EQ(ModeSlideshow, world.app.wallpaper().currentState().mode);
    EXPECT_EQ(L"1", world.setting(L"Fit"));
    EXPECT_EQ(kDisplay2, world.setting(L"Monitor"));
}

// TIFF, BMP and GIF files all go into one slideshow, ordered by name: "scan 1" (the GIF), "scan
// 2", then "scan 10".
TEST_F(RunningCopyTest, SetTakesEveryPictureTheMachineDecodesInOneSlideshow)
{
    const std::wstring tiff = pictures.path() + L"\\scan 10.tif";
    const std::wstring bmp = pictures.path() + L"\\scan 2.bmp";
    const std::wstring gif = pictures.path() + L"\\scan 1.gif";
    ASSERT_TRUE(writePicture(tiff, PictureFormat::Tiff, {RGB(1, 2, 3)}));
    ASSERT_TRUE(writePicture(bmp, PictureFormat::Bmp, {RGB(4, 5, 6)}));
    ASSERT_TRUE(writePicture(gif, PictureFormat::Gif, {RGB(7, 8, 9), RGB(10, 11, 12)}));

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {tiff, bmp, gif})));

    ASSERT_TRUE(sender.reply);
    EXPECT_EQ((CommandReply{kCommandSucceeded, L""}), *sender.reply);
    EXPECT_EQ(gif, world.fake->wallpaperOf(kDisplay2));
    EXPECT_EQ((std::vector<std::wstring>{gif, bmp, tiff}), world.app.wallpaper().currentState().files);
}

TEST_F(RunningCopyTest, ARefusedFileAnswersWithTheNotificationsTextAndChangesNothing)
{
    // The whole desktop state is taken before the command, so any change at all fails the last
    // check.
    const FakeDesktopState before = world.fake->state();
    const std::wstring bad = pictures.garbage(L"bad.png");

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {bad})));

    ASSERT_TRUE(sender.reply);
    EXPECT_EQ(kCommandRefused, sender.reply->exitCode);
    // The reply text is the same one the notification gives, with the file's name only.
    EXPECT_EQ(L"Couldn't open image bad.png", sender.reply->text);
    EXPECT_EQ(before, world.fake->state());
}

// Each command finds nothing to act on, or a display it cannot use, and is refused with its own
// sentence. Span is refused on one display because it covers all of them.
TEST_F(RunningCopyTest, CommandsWithNothingToWorkOnAreRefusedWithAReason)
{
    const struct {
        CommandRequest request;
        const wchar_t* answer;
    } cases[] = {
        {request(CommandKind::Next), L"No slideshow is running."},
        {request(CommandKind::Undo), L"There is nothing to undo."},
        {request(CommandKind::RestoreDefault), L"No default wallpaper is chosen yet."},
        {request(CommandKind::Pause), L"No video wallpaper is showing."},
        {request(CommandKind::Play), L"No video wallpaper is showing."},
        {request(CommandKind::Set, {L"C:\\a.png"}, std::nullopt, 7u), L"There is no such display."},
        {request(CommandKind::Set, {L"C:\\a.png"}, FitSpan, 1u), L"Span covers all displays; it cannot go to one display."},
    };
    const FakeDesktopState before = world.fake->state();
    for (const auto& test : cases) {
        ASSERT_EQ(TRUE, sender.send(control(), test.request));
        ASSERT_TRUE(sender.reply);
        EXPECT_EQ((CommandReply{kCommandRefused, test.answer}), *sender.reply);
    }
    EXPECT_EQ(before, world.fake->state());
    // No refused set wrote a fit to the settings.
    EXPECT_FALSE(world.setting(L"Fit").has_value());
}

// Set of two starts a slideshow at a, and next moves it to b. Undo then goes back past the whole
// set to the wallpaper from before it, not to a.
TEST_F(RunningCopyTest, UndoAndNextFollowTheState)
{
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a, b})));
    ASSERT_EQ(a, world.fake->wallpaperOf(kDisplay2));

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Next)));
    // The reply is an optional here, compared to a value; an absent reply fails.
    EXPECT_EQ((CommandReply{kCommandSucceeded, L""}), sender.reply);
    EXPECT_EQ(b, world.fake->wallpaperOf(kDisplay2));

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Undo)));
    EXPECT_EQ((CommandReply{kCommandSucceeded, L""}), sender.reply);
    EXPECT_EQ(L"C:\\old.jpg", world.fake->wallpaperOf(kDisplay2));
}

TEST_F(RunningCopyTest, StatusDescribesTheStateAsJson)
{
    const std::wstring a = pictures.png(L"a.png");
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a}, FitCenter)));

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Status)));

    ASSERT_TRUE(sender.reply);
    EXPECT_EQ(kCommandSucceeded, sender.reply->exitCode);
    const std::wstring& json = sender.reply->text;
    // The version macro is narrow text, widened byte by byte, which holds only for an ASCII
    // version.
    const std::string version = PELTORINE_VERSION;
    EXPECT_EQ(L'{', json.front());
    EXPECT_EQ(L'}', json.back());
    // Each part is searched on its own, so the test fixes the spelling of these fields but not
    // their order. Interval 10 is the default, and "display": "all" is the target when none is
    // set.
    for (const std::wstring& part :
         {L"\"version\": \"" + std::wstring(version.begin(), version.end()) + L"\"", std::wstring(L"\"mode\": \"still\""),
          L"\"files\": [" + jsonString(a) + L"], \"fileCount\": 1", std::wstring(L"\"fit\": \"center\""),
          std::wstring(L"\"display\": \"all\""), std::wstring(L"\"interval\": 10"),
          std::wstring(L"\"video\": {\"shown\": false, \"opening\": false, \"playing\": false, \"pausedBecause\": null, \"pauseReasons\": []}"),
          std::wstring(L"\"widgetShown\": false")})
        EXPECT_NE(std::wstring::npos, json.find(part)) << utf8(part) << "\nin " << utf8(json);
}

// Two sets go to different displays. Display 2 keeps the center fit from the first set, because
// the second gave none. A still picture reports interval null, and each display's video object has
// no "opening" field, unlike the top-level one.
TEST_F(RunningCopyTest, StatusTellsWhatEachDisplayShowsInTheMenusOrder)
{
    constexpr const wchar_t* kWorldDisplay = L"\\\\?\\DISPLAY#1";
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    const std::wstring c = pictures.png(L"c.png");
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a}, FitCenter, 1u)));
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {b, c}, std::nullopt, 2u)));
    ASSERT_EQ(a, world.fake->wallpaperOf(kWorldDisplay));
    ASSERT_EQ(b, world.fake->wallpaperOf(kDisplay2));

    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Status)));

    ASSERT_TRUE(sender.reply);
    const std::wstring& json = sender.reply->text;
    const std::wstring noVideo =
        L"\"video\": {\"shown\": false, \"playing\": false, \"pausedBecause\": null, \"pauseReasons\": []}";
    for (const std::wstring& part :
         {// The fields of old describe the display chosen last: the second.
          // The top-level mode and files are those of display 2, the last one a set named.
          std::wstring(L"\"mode\": \"slideshow\", \"files\": [") + jsonString(b) + L", " + jsonString(c) + L"]",
          L"\"displays\": [{\"number\": 1, \"device\": " + jsonString(kWorldDisplay) +
              L", \"rect\": [0, 0, 1920, 1080], \"mode\": \"still\", \"files\": [" + jsonString(a) +
              L"], \"fileCount\": 1, \"fit\": \"center\", \"interval\": null, \"resumed\": false, " + noVideo + L"}",
          L", {\"number\": 2, \"device\": " + jsonString(kDisplay2) + L", \"rect\": [1920, 0, 3200, 1024], " +
              L"\"mode\": \"slideshow\", \"files\": [" + jsonString(b) + L", " + jsonString(c) +
              L"], \"fileCount\": 2, \"fit\": \"center\", \"interval\": 10, \"resumed\": false, " + noVideo + L"}]"})
        EXPECT_NE(std::wstring::npos, json.find(part)) << utf8(part) << "\nin " << utf8(json);

    // A pause for one display names it; a display that is not there is refused as set refuses it.
    const struct {
        CommandRequest request;
        const wchar_t* answer;
    } refusals[] = {
        {request(CommandKind::Pause, {}, std::nullopt, 2u), L"No video wallpaper is showing."},
        {request(CommandKind::Play, {}, std::nullopt, 9u), L"There is no such display."},
    };
    // A display number that does not exist is refused for play as set refuses it. Pause on an
    // existing display without video gets the video refusal.
    for (const auto& test : refusals) {
        ASSERT_EQ(TRUE, sender.send(control(), test.request));
        ASSERT_TRUE(sender.reply);
        EXPECT_EQ((CommandReply{kCommandRefused, test.answer}), *sender.reply);
    }
}

// While a set waits at the gate, status, next, pause and play are answered at once. Next even
// moves display 1 from a to b. When the gate opens, the held set ends refused by its bad picture
// and b stays.
TEST_F(RunningCopyTest, CommandsThatChangeNoWallpaperAnswerAtOnceWithTheirOwnOutcomeWhileADropIsChecked)
{
    constexpr const wchar_t* kWorldDisplay = L"\\\\?\\DISPLAY#1";
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a, b})));
    ASSERT_TRUE(sender.reply);
    ASSERT_EQ(kCommandSucceeded, sender.reply->exitCode) << utf8(sender.reply->text);
    ASSERT_EQ(a, world.fake->wallpaperOf(kWorldDisplay));

    // A change whose check is held at the gate, with a picture that will be refused.
    world.fileChecks = &checks;
    const std::wstring c = pictures.png(L"c.png");
    const std::wstring bad = pictures.garbage(L"bad.png");
    CommandSender waiting;
    // The request is accepted, but no reply comes while the check is held.
    ASSERT_EQ(TRUE, waiting.send(control(), request(CommandKind::Set, {c, bad})));
    EXPECT_FALSE(waiting.reply.has_value());

    const struct {
        CommandKind kind;
        int exitCode;
        std::wstring text; // the whole answer, or for status a part of it
    } cases[] = {
        {CommandKind::Status, kCommandSucceeded, L"\"mode\": \"slideshow\""},
        {CommandKind::Next, kCommandSucceeded, L""},
        {CommandKind::Pause, kCommandRefused, L"No video wallpaper is showing."},
        {CommandKind::Play, kCommandRefused, L"No video wallpaper is showing."},
    };
    for (const auto& c : cases) {
        // A fresh sender for each case, so one command's reply cannot be read as another's.
        CommandSender other;
        ASSERT_EQ(TRUE, other.send(control(), request(c.kind))) << static_cast<int>(c.kind);
        ASSERT_TRUE(other.reply.has_value()) << static_cast<int>(c.kind);
        EXPECT_EQ(c.exitCode, other.reply->exitCode) << static_cast<int>(c.kind);
        if (c.kind == CommandKind::Status)
            EXPECT_NE(std::wstring::npos, other.reply->text.find(c.text)) << utf8(other.reply->text);
        else
            EXPECT_EQ(c.text, other.reply->text) << static_cast<int>(c.kind);
    }
    EXPECT_EQ(b, world.fake->wallpaperOf(kWorldDisplay)) << "next moved the slideshow on";
    EXPECT_FALSE(waiting.reply.has_value()) << "the change still waits for its check";

    // The held change ends with its own outcome, to its own command.
    checks.open();
    // Pumps this thread's messages until the held command has its reply.
    ASSERT_TRUE(handleMessagesUntil([&] { return waiting.reply.has_value(); }));
    EXPECT_EQ(kCommandRefused, waiting.reply->exitCode);
    EXPECT_EQ(L"Couldn't open image bad.png", waiting.reply->text);
    EXPECT_EQ(b, world.fake->wallpaperOf(kWorldDisplay));
    world.fileChecks = nullptr;
}

// Four commands queue behind a held check and run in order: a, then bad (refused), then b, then
// undo. The undo takes b back, leaving a.
TEST_F(RunningCopyTest, ChangesAskedForAtOnceEachWaitTheirTurnAndGetTheirOwnAnswer)
{
    constexpr const wchar_t* kWorldDisplay = L"\\\\?\\DISPLAY#1";
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    const std::wstring bad = pictures.garbage(L"bad.png");
    world.fileChecks = &checks;

    CommandSender first;
    CommandSender second;
    CommandSender third;
    CommandSender fourth;
    ASSERT_EQ(TRUE, first.send(control(), request(CommandKind::Set, {a})));
    ASSERT_EQ(TRUE, second.send(control(), request(CommandKind::Set, {bad})));
    ASSERT_EQ(TRUE, third.send(control(), request(CommandKind::Set, {b})));
    ASSERT_EQ(TRUE, fourth.send(control(), request(CommandKind::Undo)));
    // None is answered while the first check is held, not even the undo.
    EXPECT_FALSE(first.reply || second.reply || third.reply || fourth.reply) << "the first one's check is held";

    checks.open();
    // Waiting for the last reply is enough here; the assert that follows checks the other three
    // were answered by then.
    ASSERT_TRUE(handleMessagesUntil([&] { return fourth.reply.has_value(); }));
    ASSERT_TRUE(first.reply && second.reply && third.reply);
    EXPECT_EQ(kCommandSucceeded, first.reply->exitCode) << utf8(first.reply->text);
    EXPECT_EQ((CommandReply{kCommandRefused, L"Couldn't open image bad.png"}), *second.reply);
    EXPECT_EQ(kCommandSucceeded, third.reply->exitCode) << utf8(third.reply->text);
    EXPECT_EQ(kCommandSucceeded, fourth.reply->exitCode) << utf8(fourth.reply->text);
    EXPECT_EQ(a, world.fake->wallpaperOf(kWorldDisplay)) << "b came, and its undo took it back to a";
    world.fileChecks = nullptr;
}

// A failure of something else while a change waits for its check (display 1's slideshow that can
// go no further) is told as every failure is, but it is not the waiting command's answer, and the
// commands queued behind that change keep waiting for it.
TEST_F(RunningCopyTest, AFailureElsewhereIsNotTheAnswerOfTheChangeThatWaits)
{
    constexpr const wchar_t* kWorldDisplay = L"\\\\?\\DISPLAY#1";
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    const std::wstring c = pictures.png(L"c.png");
    // Display 1 alone gets a two-picture slideshow.
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a, b}, std::nullopt, 1u)));
    ASSERT_TRUE(sender.reply);
    ASSERT_EQ(kCommandSucceeded, sender.reply->exitCode) << utf8(sender.reply->text);
    ASSERT_EQ(a, world.fake->wallpaperOf(kWorldDisplay));
    // Display 1's slideshow has nothing left to show.
    ASSERT_TRUE(DeleteFileW(a.c_str()));
    ASSERT_TRUE(DeleteFileW(b.c_str()));

    world.fileChecks = &checks;
    CommandSender waiting;
    CommandSender queued;
    ASSERT_EQ(TRUE, waiting.send(control(), request(CommandKind::Set, {c}, std::nullopt, 2u)));
    ASSERT_EQ(TRUE, queued.send(control(), request(CommandKind::Undo)));

    // The slideshow step on display 1 fails while display 2's set is held at the gate.
    world.fireTimer(SlideshowTimer);
    ASSERT_FALSE(world.system.debugLines.empty());
    // The failure is written to debug output with its usual text at the start of the last line.
    EXPECT_EQ(0u, world.system.debugLines.back().find(L"Peltorine: Couldn't continue the slideshow."))
        << utf8(world.system.debugLines.back());
    EXPECT_FALSE(waiting.reply.has_value()) << utf8(waiting.reply->text);
    // Posted messages run, so any queue step the failure posted has had its chance. The queued
    // undo must still wait.
    handlePostedMessages();
    EXPECT_FALSE(queued.reply.has_value()) << "the queue moved on while the change was still checked";

    checks.open();
    ASSERT_TRUE(handleMessagesUntil([&] { return queued.reply.has_value(); }));
    ASSERT_TRUE(waiting.reply.has_value());
    // The held set ends with its own success, not the slideshow's failure.
    EXPECT_EQ((CommandReply{kCommandSucceeded, L""}), *waiting.reply);
    EXPECT_EQ(kCommandSucceeded, queued.reply->exitCode) << utf8(queued.reply->text);
    world.fileChecks = nullptr;
}

// Pictures dropped on the widget while a command's pictures are checked take their place: the
// command is told that its change did not come.
TEST_F(RunningCopyTest, ADropWhileACommandsPicturesAreCheckedTakesTheirPlaceAndTheCommandIsToldSo)
{
    constexpr const wchar_t* kWorldDisplay = L"\\\\?\\DISPLAY#1";
    const std::wstring a = pictures.png(L"a.png");
    const std::wstring b = pictures.png(L"b.png");
    world.fileChecks = &checks;
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a})));
    EXPECT_FALSE(sender.reply.has_value());

    // Calls the app's drop handler directly through its WidgetEvents base, as the widget would on
    // a drop.
    static_cast<WidgetEvents&>(world.app).widgetFilesDropped({b});

    // The command hears before the gate opens, because the drop cancelled its change.
    ASSERT_TRUE(handleMessagesUntil([&] { return sender.reply.has_value(); }));
    EXPECT_EQ((CommandReply{kCommandRefused, L"Another change took the place of this one before it was shown."}),
              *sender.reply);
    checks.open();
    // Once the gate opens, the dropped picture is what shows.
    ASSERT_TRUE(handleMessagesUntil([&] { return world.fake->wallpaperOf(kWorldDisplay) == b; }));
    world.fileChecks = nullptr;
}

// One set is held at the gate and eight undos wait behind it. The ninth command is refused at once
// instead of queued.
TEST_F(RunningCopyTest, BeyondEightWaitingChangesACommandIsRefusedWithAReason)
{
    const std::wstring a = pictures.png(L"a.png");
    world.fileChecks = &checks;
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a})));
    std::vector<std::unique_ptr<CommandSender>> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(std::make_unique<CommandSender>());
        ASSERT_EQ(TRUE, waiting.back()->send(control(), request(CommandKind::Undo)));
        EXPECT_FALSE(waiting.back()->reply.has_value());
    }

    CommandSender oneTooMany;
    ASSERT_EQ(TRUE, oneTooMany.send(control(), request(CommandKind::Undo)));
    ASSERT_TRUE(oneTooMany.reply.has_value());
    EXPECT_EQ((CommandReply{kCommandRefused, L"Too many commands are waiting; try again later."}), *oneTooMany.reply);

    checks.open();
    // The last of the eight is answered once the gate opens, so none of them was dropped.
    ASSERT_TRUE(handleMessagesUntil([&] { return waiting.back()->reply.has_value(); }));
    world.fileChecks = nullptr;
}

// WPARAM is the sender's word: a request that names a window which did not send it (another
// command's reply window, Peltorine's own control window) is not confirmed and does nothing.
TEST_F(RunningCopyTest, ARequestNamingAWindowThatDidNotSendItIsRefusedAndDoesNothing)
{
    const FakeDesktopState before = world.fake->state();
    const std::wstring a = pictures.png(L"a.png");
    CommandSender other;
    // Each send names a window other than the sender's: another sender's reply window, then the
    // control window itself.
    for (const HWND named : {other.window(), control()})
        EXPECT_EQ(FALSE, sender.send(control(), request(CommandKind::Set, {a}), named));
    // The other sender was asked once to confirm a request it never sent, and said no.
    EXPECT_EQ(1, other.confirmations) << "the other window was asked and said no";
    EXPECT_FALSE(sender.reply.has_value());
    EXPECT_FALSE(other.reply.has_value());
    EXPECT_EQ(before, world.fake->state());
    // No target display was written to the settings.
    EXPECT_FALSE(world.setting(L"Monitor").has_value());

    // Named by its own sender, the same request is confirmed and carried out.
    ASSERT_EQ(TRUE, sender.send(control(), request(CommandKind::Set, {a})));
    // Named by its own window, the request is confirmed exactly once and carried out.
    EXPECT_EQ(1, sender.confirmations);
    ASSERT_TRUE(sender.reply.has_value());
    EXPECT_EQ((CommandReply{kCommandSucceeded, L""}), *sender.reply);
    EXPECT_EQ(a, world.fake->wallpaperOf(kDisplay2));
}

TEST_F(RunningCopyTest, MalformedOrForeignMessagesAreRefusedAndDoNothing)
{
    const FakeDesktopState before = world.fake->state();
    const std::vector<std::uint8_t> good = encodeCommandRequest(request(CommandKind::Exit));

    // A file count of 3 with no files after it.
    EXPECT_EQ(FALSE, sender.send(control(), fields({L"Peltorine", L"2", L"exit", L"", L"", sender.nonce, L"3"})));
    // Good request bytes sent under the reply tag.
    EXPECT_EQ(FALSE, sender.send(control(), good, kCommandReplyTag));
    // Run starts a copy and is not something a running copy takes.
    EXPECT_EQ(FALSE, sender.send(control(), encodeCommandRequest(request(CommandKind::Run))));

    EXPECT_FALSE(sender.reply.has_value());
    EXPECT_EQ(before, world.fake->state());
    // No quit was posted, so the refused exit did nothing.
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// --- A command and a running copy, two real processes ---

struct CommandRun {
    // Stays STILL_ACTIVE until finish reads a real exit code.
    DWORD exitCode = STILL_ACTIVE;
    std::string output;
    std::string errors;
};

// Reads only what is waiting now, so it never blocks. A failed peek, as when every write end has
// closed, ends the loop.
std::string drain(HANDLE pipe)
{
    std::string text;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!ReadFile(pipe, chunk.data(), available, &read, nullptr))
            break;
        text.append(chunk, 0, read);
    }
    return text;
}

// A program's command line (peltorine.exe with arguments when it starts with neither), its standard
// output and error into pipes.
class CommandProcess {
public:
    explicit CommandProcess(const std::wstring& arguments, const std::wstring& commandFolder = {})
    {
        // Inheritable, so the child receives the write ends of both pipes.
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE outWrite = nullptr, errWrite = nullptr;
        CreatePipe(&outRead_, &outWrite, &inherit, 1 << 16);
        CreatePipe(&errRead_, &errWrite, &inherit, 1 << 16);
        // The read ends are made not inheritable, so the child and anything it starts hold only
        // the write ends.
        SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        std::wstring commandLine =
            commandFolder.empty() ? L"\"" + windowsPathOf(PELTORINE_EXE_PATH) + L"\" " + arguments : arguments;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into its command line, so a writable buffer is passed.
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           commandFolder.empty() ? nullptr : commandFolder.c_str(), &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
        // The parent's write ends are closed, so the pipes end once the child and whatever
        // inherited from it let go.
        CloseHandle(outWrite);
        CloseHandle(errWrite);
    }
    ~CommandProcess()
    {
        if (process_) {
            // A process still running at destruction is ended with code 99.
            TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        CloseHandle(outRead_);
        CloseHandle(errRead_);
    }
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    // Whether it ended within the time, reading what it writes meanwhile.
    bool endsWithin(DWORD milliseconds)
    {
        // Polls every 50 ms and drains the pipes meanwhile, so a child whose 64 KiB pipe is full
        // is not left blocked on writing.
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        // A process that never started counts as ended.
        while (process_ && WaitForSingleObject(process_, 50) == WAIT_TIMEOUT) {
            drainPipes();
            if (GetTickCount64() >= deadline)
                return false;
        }
        return true;
    }

    // Whether every holder of the write ends of its output pipes let them go within the time, as a
    // caller that reads its output to the end sees it.
    bool outputEndsWithin(DWORD milliseconds)
    {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        for (;;) {
            drainPipes();
            DWORD available = 0;
            // PeekNamedPipe fails on a pipe whose write ends are all closed, which is how the end
            // of output is seen.
            const bool outOpen = PeekNamedPipe(outRead_, nullptr, 0, nullptr, &available, nullptr);
            const bool errorsOpen = PeekNamedPipe(errRead_, nullptr, 0, nullptr, &available, nullptr);
            if (!outOpen && !errorsOpen)
                return true;
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(50);
        }
    }

    // Its end (at most a minute), exit code and output.
    CommandRun finish()
    {
        // Whether or not it ended in time, the exit code is read next, and a process still running
        // is ended with 99.
        endsWithin(60000);
        if (process_) {
            GetExitCodeProcess(process_, &run_.exitCode);
            if (run_.exitCode == STILL_ACTIVE)
                TerminateProcess(process_, 99);
            CloseHandle(process_);
            process_ = nullptr;
        }
        // A last drain collects what was written just before the end.
        drainPipes();
        return run_;
    }

private:
    void drainPipes()
    {
        run_.output += drain(outRead_);
        run_.errors += drain(errRead_);
    }

    HANDLE process_ = nullptr;
    HANDLE outRead_ = nullptr;
    HANDLE errRead_ = nullptr;
    CommandRun run_;
};

// Runs peltorine.exe with arguments to its end.
CommandRun runPeltorine(const std::wstring& arguments)
{
    return CommandProcess(arguments).finish();
}

// A running copy as the command sees one: a control window on a thread of its own that answers
// every request with the given reply message.
class StandInCopy {
public:
    // What it sends back, made with the nonce of the request it answers.
    using ReplyMaker = std::function<std::vector<std::uint8_t>(const std::wstring& nonce)>;

    // Answers every request with these messages, one after the other.
    explicit StandInCopy(std::vector<ReplyMaker> replies) : replies_(std::move(replies))
    {
        // The window lives on its own thread, so it answers while the test thread blocks in a
        // command process.
        thread_ = std::thread([this] { run(); });
        // Returns once the window exists and the thread's queue is ready, or after ten seconds.
        WaitForSingleObject(ready_.get(), 10000);
    }
    ~StandInCopy()
    {
        // Needs the queue made in run before the ready event, or the quit could be lost.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }

    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Anything but a request-tagged WM_COPYDATA gets default handling.
        if (message != WM_COPYDATA || !data || data->dwData != kCommandRequestTag)
            return DefWindowProcW(window, message, wParam, lParam);
        ++requests;
        // WPARAM names the sender's reply window, whose process's parent is looked up.
        senderStartedByCompanion = parentNameOf(reinterpret_cast<HWND>(wParam)) == L"peltorine.com";
        // A request that does not decode is still answered, with replies made for an empty nonce.
        const std::optional<CommandRequest> request = decodeCommandRequest(data->lpData, data->cbData);
        for (const ReplyMaker& make : replies_) {
            std::vector<std::uint8_t> reply = make(request ? request->nonce : L"");
            COPYDATASTRUCT answer{kCommandReplyTag, static_cast<DWORD>(reply.size()), reply.data()};
            DWORD_PTR result = 0;
            // Each reply goes to the window the request named, with this window as sender. It is
            // sent synchronously with a five-second limit, and in the given order.
            SendMessageTimeoutW(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                                reinterpret_cast<LPARAM>(&answer), SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result);
        }
        return TRUE;
    }

    std::atomic<int> requests = 0;
    // Whether the command came from a peltorine.exe that the console companion started.
    std::atomic<bool> senderStartedByCompanion = false;

private:
    // The file name of the program that started the window's process.
    static std::wstring parentNameOf(HWND window)
    {
        // Two passes over one snapshot: the first finds the parent's id, the second that parent's
        // file name.
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        DWORD parentId = 0;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
            if (entry.th32ProcessID == processId)
                parentId = entry.th32ParentProcessID;
        }
        // The entry is reset with its size, as Process32FirstW needs.
        entry = PROCESSENTRY32W{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
            if (parentId != 0 && entry.th32ProcessID == parentId) {
                std::wstring name = entry.szExeFile;
                std::transform(name.begin(), name.end(), name.begin(), ::towlower);
                // Lower-cased, with any folder cut off. With no slash, find_last_of gives npos,
                // npos + 1 wraps to 0, and the whole name is kept.
                return name.substr(name.find_last_of(L"\\/") + 1);
            }
        }
        return {};
    }

    void run()
    {
        // Kept for the quit the destructor posts to this thread.
        threadId_ = GetCurrentThreadId();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = windowThunk<StandInCopy>;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        // The real copy's class name, so a command finds this window as it finds the copy.
        windowClass.lpszClassName = L"Peltorine.Control";
        RegisterClassW(&windowClass);
        // Hidden, not message-only: the command finds the control window by its class.
        UniqueWindow window(CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                            nullptr, nullptr, GetModuleHandleW(nullptr), this));
        MSG message{};
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, for the quit
        SetEvent(ready_.get());
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        // The window is destroyed before its class is unregistered.
        window.reset();
        UnregisterClassW(windowClass.lpszClassName, GetModuleHandleW(nullptr));
    }

    std::vector<ReplyMaker> replies_;
    // Manual-reset, so the signal holds however late the constructor waits.
    UniqueKernelHandle ready_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD threadId_ = 0;
    std::thread thread_;
};

// The answer a running copy gives, with the request's nonce.
StandInCopy::ReplyMaker answering(const CommandReply& reply)
{
    // Built per request, with that request's nonce.
    return [reply](const std::wstring& nonce) { return encodeCommandReply(reply, nonce); };
}

// For paths with spaces on a command line.
std::wstring quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

class CommandLineProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dev desktop's state goes to the temporary folder, for the processes these tests
        // start.
        SetEnvironmentVariableW(L"PELTORINE_DEVDESKTOP_STATE", (folder.path() + L"\\state.ini").c_str());
        const auto dll = std::filesystem::path(PELTORINE_EXE_PATH).parent_path() / "peltorine_devdesktop_wallpaper.dll";
        // Registers the dev desktop DLL found next to the program.
        ASSERT_EQ(S_OK, registerDevDesktopWallpaper(windowsPathOf(dll.string().c_str())));
        // A copy already running would answer in place of the one these tests start.
        ASSERT_EQ(nullptr, FindWindowW(L"Peltorine.Control", nullptr)) << "a copy runs already";
    }
    void TearDown() override
    {
        // The copy ends before the dev desktop is unregistered and its variable cleared.
        endRunningCopy();
        (void)unregisterDevDesktopWallpaper();
        SetEnvironmentVariableW(L"PELTORINE_DEVDESKTOP_STATE", nullptr);
    }

    std::vector<std::wstring> wallpapers() { return wallpapersOfEveryDisplay(); }

    static void endRunningCopy()
    {
        if (const HWND control = FindWindowW(L"Peltorine.Control", nullptr)) {
            DWORD processId = 0;
            GetWindowThreadProcessId(control, &processId);
            // Opened before WM_CLOSE, so the process can still be waited on after it ends. Left
            // running after ten seconds, it is terminated.
            const UniqueKernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
            PostMessageW(control, WM_CLOSE, 0, 0);
            if (process && WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0)
                TerminateProcess(process.get(), 1);
        }
    }

    PictureFolder pictures; // OLE for this thread, too
    TempFolder folder;
};

TEST_F(CommandLineProcesses, ACommandStartsTheCopyForwardsToItAndAnswers)
{
    const std::wstring a = pictures.png(L"Ảnh a.png");
    const std::wstring bad = pictures.garbage(L"bad.png");

    // A cold start: the command starts the program, which stays running.
    const CommandRun set = runPeltorine(L"set --fit fit " + quoted(a));
    EXPECT_EQ(0u, set.exitCode) << set.errors;
    EXPECT_EQ("", set.errors);
    const HWND control = FindWindowW(L"Peltorine.Control", nullptr);
    ASSERT_NE(nullptr, control);
    const std::vector<std::wstring> shown = wallpapers();
    ASSERT_FALSE(shown.empty());
    for (const std::wstring& path : shown)
        EXPECT_EQ(a, path);

    // A refused file gives exit code 1, with the notification's text and a newline on standard
    // error, and the wallpapers stay.
    const CommandRun refused = runPeltorine(L"set " + quoted(bad));
    EXPECT_EQ(1u, refused.exitCode);
    EXPECT_EQ("Couldn't open image bad.png\n", refused.errors);
    EXPECT_EQ(shown, wallpapers());

    const CommandRun status = runPeltorine(L"status");
    EXPECT_EQ(0u, status.exitCode) << status.errors;
    EXPECT_NE(std::string::npos, status.output.find("\"mode\": \"still\"")) << status.output;
    EXPECT_NE(std::string::npos, status.output.find("\"fit\": \"fit\"")) << status.output;
    EXPECT_NE(std::string::npos, status.output.find(utf8(jsonString(a)))) << status.output;

    // A usage error gives exit code 2, without reaching the copy.
    const CommandRun usage = runPeltorine(L"set");
    EXPECT_EQ(2u, usage.exitCode);
    EXPECT_NE(std::string::npos, usage.errors.find("set needs one or more files.")) << usage.errors;

    const CommandRun exit = runPeltorine(L"exit");
    EXPECT_EQ(0u, exit.exitCode) << exit.errors;
    DWORD processId = 0;
    GetWindowThreadProcessId(control, &processId);
    const UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // A process that has already ended may not open; then only the window check below applies.
    if (process) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 10000));
    }
    EXPECT_EQ(nullptr, FindWindowW(L"Peltorine.Control", nullptr));

    // Exit with no copy running starts none.
    EXPECT_EQ(0u, runPeltorine(L"exit").exitCode);
    EXPECT_EQ(nullptr, FindWindowW(L"Peltorine.Control", nullptr));
}

TEST_F(CommandLineProcesses, ACommandWaitsForTheWindowOfACopyThatIsStarting)
{
    // A copy that holds the single-instance mutex and has no window yet is starting.
    const UniqueKernelHandle starting(CreateMutexW(nullptr, FALSE, L"Local\\Peltorine.SingleInstance"));
    ASSERT_TRUE(starting);
    CommandProcess status(L"status");
    // No second copy is started (it would end at once and leave the command without an answer).
    EXPECT_FALSE(status.endsWithin(2000)) << status.finish().errors;

    // Once a window of the copy's class appears, the waiting command sends to it and prints its
    // answer.
    const StandInCopy copy({answering(CommandReply{kCommandSucceeded, L"{\"mode\": \"none\"}"})});
    const CommandRun run = status.finish();
    EXPECT_EQ(0u, run.exitCode) << run.errors;
    EXPECT_EQ("{\"mode\": \"none\"}\n", run.output);
    EXPECT_EQ(1, copy.requests.load());
}

// A command typed as "peltorine" where the program lies: cmd finds the console companion first,
// which waits for the command and ends with its exit code and output.
TEST_F(CommandLineProcesses, TheConsoleCompanionIsFoundFirstAndEndsWithTheCommandsAnswer)
{
    // Used as cmd's working folder, so that typing "peltorine" finds the program's own folder
    // first.
    const std::wstring programFolder = parentFolderOf(windowsPathOf(PELTORINE_EXE_PATH));
    const struct {
        CommandReply reply;
        DWORD exitCode;
        std::string output;
        std::string errors;
    } cases[] = {
        {{kCommandSucceeded, L"{\"mode\": \"still\", \"files\": [\"C:\\\\Ảnh.png\"]}"}, 0,
         "{\"mode\": \"still\", \"files\": [\"C:\\\\\xE1\xBA\xA2nh.png\"]}\n", ""},
        {{kCommandRefused, L"Nothing to undo."}, 1, "", "Nothing to undo.\n"},
    };
    for (const auto& c : cases) {
        const StandInCopy copy({answering(c.reply)});
        CommandProcess typed(L"cmd.exe /c peltorine status", programFolder);
        const CommandRun run = typed.finish();
        EXPECT_EQ(c.exitCode, run.exitCode) << run.errors;
        EXPECT_EQ(c.output, run.output);
        EXPECT_EQ(c.errors, run.errors);
        EXPECT_EQ(1, copy.requests.load());
        EXPECT_TRUE(copy.senderStartedByCompanion.load()) << "cmd ran peltorine.exe, not peltorine.com";
    }
}

// Any process may send to the reply window (an elevated command lets a lower level answer): an
// answer without the request's nonce is not taken, even from the window the request went to.
TEST_F(CommandLineProcesses, AnAnswerWithoutTheRequestsNonceIsNotTaken)
{
    const StandInCopy copy(
        {[](const std::wstring&) {
             // The first reply carries a fresh nonce, as a reply from some other process would.
             // The command must ignore it and take the second.
             return encodeCommandReply(CommandReply{kCommandSucceeded, L"forged"}, newCommandNonce());
         },
         answering(CommandReply{kCommandRefused, L"Nothing to undo."})});

    const CommandRun run = runPeltorine(L"undo");
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ("Nothing to undo.\n", run.errors);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(1, copy.requests.load());
}

TEST_F(CommandLineProcesses, AnAnswerTooLargeToReadEndsTheCommandAtOnceWithAMessage)
{
    const StandInCopy copy({[](const std::wstring& nonce) {
        std::vector<std::uint8_t> tooLarge = encodeCommandReply(CommandReply{kCommandSucceeded, L""}, nonce);
        // The filler goes in before the last two bytes, so the message keeps its ending and only
        // its size passes kMaxCommandMessageBytes.
        tooLarge.insert(tooLarge.end() - 2, kMaxCommandMessageBytes, 0x41);
        return tooLarge;
    }});

    // Within the test's minute, far from the two minutes a command waits for a slow answer.
    const CommandRun run = runPeltorine(L"status");
    // Exit code 1 and the message, instead of waiting for an answer that can be read.
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ("Peltorine's answer could not be read.\n", run.errors);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(1, copy.requests.load());
}

// "peltorine" with no command and its output captured (peltorine | more, for /f, PowerShell, a
// script's subprocess): the tray program it starts holds none of the caller's handles, so reading
// the output to its end returns while Peltorine runs on.
TEST_F(CommandLineProcesses, ACallerReadingTheOutputOfAStartToItsEndIsNotHeldByTheTrayProgram)
{
    const std::wstring program = windowsPathOf(PELTORINE_EXE_PATH);
    const std::wstring programFolder = parentFolderOf(program);
    // Both the console companion and the program itself are started with no command, each in turn.
    for (const std::wstring& started : {joinPath(programFolder, L"peltorine.com"), program}) {
        CommandProcess start(quoted(started), programFolder);
        const ULONGLONG deadline = GetTickCount64() + 20000;
        // Waits up to twenty seconds for the copy's control window.
        while (!FindWindowW(L"Peltorine.Control", nullptr) && GetTickCount64() < deadline)
            Sleep(50);
        ASSERT_NE(nullptr, FindWindowW(L"Peltorine.Control", nullptr)) << utf8(started);

        // Both pipes must end while the copy still runs, so neither the copy nor anything it
        // started kept the caller's write ends.
        EXPECT_TRUE(start.outputEndsWithin(10000)) << utf8(started) << " holds the caller's pipe";
        EXPECT_NE(nullptr, FindWindowW(L"Peltorine.Control", nullptr)) << "Peltorine runs on";
        // Each starter gets a fresh copy.
        endRunningCopy();
    }
}

// Several commands at once with no copy running (a sign-in script, a task and a shortcut): each
// starts a copy, one wins the single-instance mutex, and every command is answered by that one.
TEST_F(CommandLineProcesses, CommandsSentAtOnceWithNoCopyRunningAreAllAnsweredByTheOneThatStarted)
{
    std::vector<std::unique_ptr<CommandProcess>> commands;
    // Eight status commands start together, none finding a copy.
    for (int i = 0; i < 8; ++i)
        commands.push_back(std::make_unique<CommandProcess>(L"status"));
    for (const std::unique_ptr<CommandProcess>& command : commands) {
        const CommandRun run = command->finish();
        EXPECT_EQ(0u, run.exitCode) << run.errors;
        EXPECT_NE(std::string::npos, run.output.find("\"mode\": ")) << run.output;
    }

    // The copies that lost the race end; the one that won runs on.
    const HWND control = FindWindowW(L"Peltorine.Control", nullptr);
    ASSERT_NE(nullptr, control);
    DWORD winner = 0;
    GetWindowThreadProcessId(control, &winner);
    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // Every other peltorine.exe must end within ten seconds; one that cannot be opened has already
    // gone.
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, L"peltorine.exe") != 0 || entry.th32ProcessID == winner)
            continue;
        const UniqueKernelHandle other(OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
        EXPECT_TRUE(!other || WaitForSingleObject(other.get(), 10000) == WAIT_OBJECT_0) << "a second copy runs on";
    }
}

// A file whose name starts with "-" is told from an option by "--", as the help says.
TEST_F(CommandLineProcesses, AFileNamedWithALeadingDashIsSetAfterTheEndOfTheOptions)
{
    const std::wstring dashed = pictures.png(L"-night.png");

    // Only the bare file name is passed. Without "--" it is read as an unknown option, and the
    // error suggests the "--" form.
    const CommandRun unknown = runPeltorine(L"set " + quoted(dashed.substr(dashed.find_last_of(L'\\') + 1)));
    EXPECT_EQ(2u, unknown.exitCode);
    EXPECT_NE(std::string::npos, unknown.errors.find("Unknown option -night.png.")) << unknown.errors;
    EXPECT_NE(std::string::npos, unknown.errors.find("set -- -night.png")) << unknown.errors;

    // After "--" the full path is taken as a file and shown on every display.
    const CommandRun set = runPeltorine(L"set -- " + quoted(dashed));
    EXPECT_EQ(0u, set.exitCode) << set.errors;
    const std::vector<std::wstring> shown = wallpapers();
    ASSERT_FALSE(shown.empty());
    for (const std::wstring& path : shown)
        EXPECT_EQ(dashed, path);
}

} // namespace
