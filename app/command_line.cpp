/*
 * Turns command-line arguments into a CommandRequest, and turns requests, replies and nonce
 * confirmations into the byte messages that two running copies exchange, then reads those messages
 * back and checks them. Each message is a list of null-ended UTF-16 fields, low byte first. Every
 * encoder writes kMagic and the protocol version first. fieldsOf splits a message and checks that
 * header for all the decoders, and each decoder then checks its own field count and values. The
 * file also makes the nonce, decides whether a sender is believed, and writes JSON strings and
 * bounded JSON file arrays.
 */
#include "app/command_line.h"

#include <objbase.h>

#include <cwchar>
#include <cwctype>
#include <limits>

#include "platform/paths.h"

namespace {

bool highSurrogate(wchar_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool lowSurrogate(wchar_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A half of a UTF-16 pair without its other half.
bool loneSurrogate(std::wstring_view text, std::size_t i) noexcept
{
    // A high surrogate is lone when it ends the text or the next unit is not a low one. A low
    // surrogate is lone when it starts the text or follows something other than a high one. In the
    // pair 0xD83D 0xDE00, neither half is lone.
    if (highSurrogate(text[i]))
        return i + 1 == text.size() || !lowSurrogate(text[i + 1]);
    if (lowSurrogate(text[i]))
        return i == 0 || !highSurrogate(text[i - 1]);
    return false;
}

struct CommandName {
    const wchar_t* name;
    CommandKind kind;
};

// Each entry's text is both what users type and what encodeCommandRequest sends, so renaming one
// changes the command line and the message format together. Run and Help have no entry.
constexpr CommandName kCommands[] = {
    {L"set", CommandKind::Set},     {L"next", CommandKind::Next}, {L"undo", CommandKind::Undo},
    {L"restore-default", CommandKind::RestoreDefault},            {L"pause", CommandKind::Pause},
    {L"play", CommandKind::Play},   {L"exit", CommandKind::Exit}, {L"status", CommandKind::Status},
};

// The fit names as the menu shows them in English, by their values.
constexpr const wchar_t* kFitOptionNames[] = {L"center", L"tile", L"stretch", L"fit", L"fill", L"span"};

constexpr wchar_t kMagic[] = L"Peltorine";

// Matches by equalsIgnoringAsciiCase, so "NEXT" and "next" both give Next. An unknown or empty
// name gives nothing.
std::optional<CommandKind> commandNamed(std::wstring_view name)
{
    for (const CommandName& command : kCommands) {
        if (equalsIgnoringAsciiCase(name, command.name))
            return command.kind;
    }
    return std::nullopt;
}

// Run and Help are not in kCommands, so they come back as the empty name, which commandNamed in
// decodeCommandRequest then refuses.
const wchar_t* nameOf(CommandKind kind)
{
    for (const CommandName& command : kCommands) {
        if (command.kind == kind)
            return command.name;
    }
    return L"";
}

// At most nine ASCII digits are read, so the largest value, 999999999, stays below the uint32
// limit and the loop cannot overflow. Signs, spaces and empty text give nothing, and leading zeros
// are accepted: "007" gives 7.
std::optional<std::uint32_t> parseCount(std::wstring_view text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    return value;
}

std::optional<FitMode> fitNamed(std::wstring_view name)
{
    // The index in kFitOptionNames becomes the FitMode, so the array must stay in the enum's
    // order: "fill" at index 4 gives FitMode 4.
    for (std::size_t i = 0; i < std::size(kFitOptionNames); ++i) {
        if (equalsIgnoringAsciiCase(name, kFitOptionNames[i]))
            return static_cast<FitMode>(i);
    }
    return std::nullopt;
}

// "--name value" or "--name=value"; advances index past what it took.
std::optional<std::wstring> optionValue(const std::vector<std::wstring>& arguments, std::size_t& index,
                                        std::wstring_view name)
{
    const std::wstring& argument = arguments[index];
    // The joined form needs a character after the name, and that character must be '='. "--fit="
    // gives an empty value, which the callers reject, and "--fitx" matches neither form.
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 && argument[name.size()] == L'=')
        return argument.substr(name.size() + 1);
    // The separate form takes the next argument whatever it is, even one starting with dashes. It
    // moves index onto that argument so the caller's loop skips it. A name that ends the list
    // gives nothing.
    if (argument != name || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments[++index];
}

bool usableNonce(std::wstring_view nonce) noexcept
{
    // An empty nonce, or one longer than kMaxNonceChars, is refused both when a request arrives
    // and before a reply or confirmation is compared.
    return !nonce.empty() && nonce.size() <= kMaxNonceChars;
}

ParsedCommandLine usage(std::wstring message)
{
    ParsedCommandLine parsed;
    parsed.usageError = std::move(message);
    return parsed;
}

constexpr const wchar_t* kDisplayUsage = L"--display takes all or a display's number, from 1.";

// --display all (0) or N, from 1; nothing when the value is missing or neither.
std::optional<std::uint32_t> displayOption(const std::vector<std::wstring>& arguments, std::size_t& index)
{
    const auto value = optionValue(arguments, index, L"--display");
    // "all" maps to 0, the value for every display. A number must be 1 or more: "0" fails the
    // value_or test and, like "-1" or "x", becomes a usage error.
    if (value && equalsIgnoringAsciiCase(*value, L"all"))
        return 0;
    if (value && parseCount(*value).value_or(0) != 0)
        return parseCount(*value);
    return std::nullopt;
}

// pause and play take the display whose video they mean; without it, every video.
ParsedCommandLine parsePauseOrPlay(CommandKind kind, const std::vector<std::wstring>& arguments)
{
    CommandRequest request;
    request.kind = kind;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Every argument after the command must start with --display, and a repeated --display
        // replaces the earlier one.
        if (arguments[i].rfind(L"--display", 0) != 0)
            return usage(arguments.front() + L" takes only --display.");
        request.display = displayOption(arguments, i);
        if (!request.display)
            return usage(kDisplayUsage);
    }
    ParsedCommandLine parsed;
    parsed.request = std::move(request);
    return parsed;
}

ParsedCommandLine parseSet(const std::vector<std::wstring>& arguments)
{
    CommandRequest request;
    request.kind = CommandKind::Set;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // Only the first "--" ends the options. After it, a later "--" and anything starting with
        // a dash are kept as file names.
        if (!optionsEnded && argument == L"--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.rfind(L"--fit", 0) == 0) {
            const auto value = optionValue(arguments, i, L"--fit");
            const auto fit = value ? fitNamed(*value) : std::nullopt;
            if (!fit)
                return usage(L"--fit takes center, tile, stretch, fit, fill or span.");
            request.fit = fit;
        } else if (!optionsEnded && argument.rfind(L"--display", 0) == 0) {
            request.display = displayOption(arguments, i);
            if (!request.display)
                return usage(kDisplayUsage);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == L'-') {
            // A mistyped option stays one; a single dash may begin a file's name.
            if (argument[1] == L'-')
                return usage(L"Unknown option " + argument + L".");
            return usage(L"Unknown option " + argument + L". A file whose name starts with - comes after --: " +
                         L"peltorine set -- " + argument);
        } else {
            // Names are kept as typed, including a lone "-", which fails the size test above.
            request.files.push_back(argument);
        }
    }
    // Options alone, as in "set --fit fill", are a usage error.
    if (request.files.empty())
        return usage(L"set needs one or more files.");
    ParsedCommandLine parsed;
    parsed.request = std::move(request);
    return parsed;
}

// Each unit is written low byte first, and the field ends with two zero bytes, so "ab" becomes 61
// 00 62 00 00 00. An empty field is just the two zero bytes, which is how an absent fit or display
// travels.
void appendField(std::vector<std::uint8_t>& bytes, std::wstring_view field)
{
    for (const wchar_t c : field) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

// The fields of a message, each ended by a null; nothing when the bytes are not such a list,
// are too many, or do not start with our name and version.
std::optional<std::vector<std::wstring>> fieldsOf(const void* data, std::size_t size)
{
    // Each character takes two bytes, so an odd size is refused. So is a message under two bytes
    // or over kMaxCommandMessageBytes, and all of this is checked before any byte is read.
    if (data == nullptr || size < 2 || size % 2 != 0 || size > kMaxCommandMessageBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The list starts with one empty field, and each zero character starts a new one, so a
    // well-formed message leaves an empty field after its last terminator. For example, "A\0\0"
    // yields "A", "" and "", and after pop_back it yields "A" and "".
    std::vector<std::wstring> fields(1);
    for (std::size_t i = 0; i < size; i += 2) {
        const auto c = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == L'\0')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    // The last field ended with the message.
    if (!fields.back().empty())
        return std::nullopt;
    fields.pop_back();
    // A version field that parseCount rejects, or one other than kCommandProtocolVersion, refuses
    // the whole message.
    if (fields.size() < 2 || fields[0] != kMagic || parseCount(fields[1]) != kCommandProtocolVersion)
        return std::nullopt;
    return fields;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::wstring>& arguments)
{
    ParsedCommandLine parsed;
    // No arguments at all give a default CommandRequest, whose kind is Run.
    if (arguments.empty()) {
        parsed.request = CommandRequest{};
        return parsed;
    }
    const std::wstring& first = arguments.front();
    // The help forms count only as the first argument and only exactly as written, unlike command
    // names, which ignore ASCII case.
    if (first == L"--help" || first == L"-h" || first == L"/?") {
        if (arguments.size() > 1)
            return usage(first + L" takes nothing after it.");
        parsed.request = CommandRequest{CommandKind::Help, {}, std::nullopt, std::nullopt, {}};
        return parsed;
    }
    const std::optional<CommandKind> kind = commandNamed(first);
    if (!kind)
        return usage(L"Unknown command " + first + L".");
    if (*kind == CommandKind::Set)
        return parseSet(arguments);
    if (*kind == CommandKind::Pause || *kind == CommandKind::Play)
        return parsePauseOrPlay(*kind, arguments);
    // The remaining commands take no arguments.
    if (arguments.size() > 1)
        return usage(first + L" takes nothing after it.");
    parsed.request = CommandRequest{*kind, {}, std::nullopt, std::nullopt, {}};
    return parsed;
}

std::wstring commandLineHelp(std::uint32_t language)
{
    // Any language other than 1 gets the English text.
    if (language == 1) {
        return L"Cách dùng: peltorine [lệnh]\n"
               L"Không có lệnh: khởi động Peltorine (hoặc không làm gì nếu đang chạy).\n"
               L"  set TỆP...            đặt hình nền: một ảnh, nhiều ảnh (trình chiếu) hoặc một video\n"
               L"      --fit center|tile|stretch|fit|fill|span   kiểu hiển thị\n"
               L"      --display all|N                           tất cả màn hình, hoặc màn hình thứ N\n"
               L"      --                                        hết tùy chọn: tệp có tên bắt đầu bằng - đứng sau,\n"
               L"                                                ví dụ peltorine set -- -night.png\n"
               L"  next                  ảnh tiếp theo của trình chiếu\n"
               L"  undo                  hoàn tác lần đổi gần nhất\n"
               L"  restore-default       về hình nền mặc định\n"
               L"  pause, play           tạm dừng hoặc phát tiếp video\n"
               L"      --display all|N                           mọi video, hoặc video của màn hình thứ N\n"
               L"  status                trạng thái hiện tại, dạng JSON\n"
               L"  exit                  thoát Peltorine\n"
               L"Mã thoát: 0 thành công, 1 bị từ chối, 2 dùng sai lệnh.\n";
    }
    return L"Usage: peltorine [command]\n"
           L"Without a command: starts Peltorine (or nothing when it runs).\n"
           L"  set FILE...           sets the wallpaper: one picture, several (a slideshow) or one video\n"
           L"      --fit center|tile|stretch|fit|fill|span   how pictures are placed\n"
           L"      --display all|N                           all displays, or the Nth display\n"
           L"      --                                        ends the options: a file whose name starts with -\n"
           L"                                                comes after it, as in peltorine set -- -night.png\n"
           L"  next                  the slideshow's next picture\n"
           L"  undo                  undoes the last change\n"
           L"  restore-default       restores the default wallpaper\n"
           L"  pause, play           pauses or plays the video wallpaper\n"
           L"      --display all|N                           every video, or the Nth display's\n"
           L"  status                the current state, as JSON\n"
           L"  exit                  exits Peltorine\n"
           L"Exit codes: 0 done, 1 refused, 2 a usage error.\n";
}

std::vector<std::uint8_t> encodeCommandRequest(const CommandRequest& request)
{
    std::vector<std::uint8_t> bytes;
    // The field order is fixed: magic, version, name, fit, display, nonce, file count, then one
    // field per file, and decodeCommandRequest reads by these positions. A set of two files with
    // no fit or display makes nine fields, with fields 3 and 4 empty.
    appendField(bytes, kMagic);
    appendField(bytes, std::to_wstring(kCommandProtocolVersion));
    appendField(bytes, nameOf(request.kind));
    appendField(bytes, request.fit ? std::to_wstring(*request.fit) : L"");
    appendField(bytes, request.display ? std::to_wstring(*request.display) : L"");
    appendField(bytes, request.nonce);
    appendField(bytes, std::to_wstring(request.files.size()));
    for (const std::wstring& file : request.files)
        appendField(bytes, file);
    return bytes;
}

std::optional<CommandRequest> decodeCommandRequest(const void* data, std::size_t size)
{
    const auto fields = fieldsOf(data, size);
    // Seven fields are the fixed part, and everything after the count field is a file.
    if (!fields || fields->size() < 7)
        return std::nullopt;
    const std::vector<std::wstring>& f = *fields;
    CommandRequest request;
    const auto kind = commandNamed(f[2]);
    if (!kind)
        return std::nullopt;
    request.kind = *kind;
    if (!f[3].empty()) {
        const auto fit = parseCount(f[3]);
        // The fit travels as its number, and anything past FitSpan is refused.
        if (!fit || *fit > FitSpan)
            return std::nullopt;
        request.fit = static_cast<FitMode>(*fit);
    }
    if (!f[4].empty()) {
        request.display = parseCount(f[4]);
        if (!request.display)
            return std::nullopt;
    }
    if (!usableNonce(f[5]))
        return std::nullopt;
    request.nonce = f[5];
    const auto count = parseCount(f[6]);
    // The count guards against lost or extra fields: with nine fields it must be 2.
    if (!count || *count != f.size() - 7)
        return std::nullopt;
    request.files.assign(f.begin() + 7, f.end());
    for (const std::wstring& file : request.files) {
        // An empty file name, which a stray terminator would produce, refuses the whole request.
        if (file.empty())
            return std::nullopt;
    }
    // Only set carries files and a fit; set, pause and play a display.
    const bool takesDisplay =
        request.kind == CommandKind::Set || request.kind == CommandKind::Pause || request.kind == CommandKind::Play;
    // These checks repeat the command line's rules for messages, which can be built by hand. A
    // display with next, or files with pause, is refused even when the message is well formed.
    if (request.kind != CommandKind::Set && (!request.files.empty() || request.fit))
        return std::nullopt;
    if (!takesDisplay && request.display)
        return std::nullopt;
    if (request.kind == CommandKind::Set && request.files.empty())
        return std::nullopt;
    return request;
}

std::vector<std::uint8_t> encodeCommandReply(const CommandReply& reply, std::wstring_view nonce)
{
    std::vector<std::uint8_t> bytes;
    appendField(bytes, kMagic);
    appendField(bytes, std::to_wstring(kCommandProtocolVersion));
    // A reply has exactly five fields, and decodeCommandReply refuses any other count.
    appendField(bytes, nonce);
    appendField(bytes, std::to_wstring(reply.exitCode));
    appendField(bytes, reply.text);
    return bytes;
}

std::optional<std::wstring> nonceOfCommandReply(const void* data, std::size_t size)
{
    // Only the header and a third field are needed, so this reads field 2 of any well-formed
    // message of ours, whatever its kind.
    const auto fields = fieldsOf(data, size);
    if (!fields || fields->size() < 3)
        return std::nullopt;
    return (*fields)[2];
}

std::optional<CommandReply> decodeCommandReply(const void* data, std::size_t size, std::wstring_view nonce)
{
    const auto fields = fieldsOf(data, size);
    if (!fields || fields->size() != 5 || !usableNonce(nonce) || (*fields)[2] != nonce)
        return std::nullopt;
    const auto code = parseCount((*fields)[3]);
    // Codes past kCommandUsageError are refused, so an accepted code is 0, 1 or 2.
    if (!code || *code > kCommandUsageError)
        return std::nullopt;
    return CommandReply{static_cast<int>(*code), (*fields)[4]};
}

// A confirmation is the header and the nonce alone, and confirmsNonce requires exactly those three
// fields.
std::vector<std::uint8_t> encodeCommandConfirm(std::wstring_view nonce)
{
    std::vector<std::uint8_t> bytes;
    appendField(bytes, kMagic);
    appendField(bytes, std::to_wstring(kCommandProtocolVersion));
    appendField(bytes, nonce);
    return bytes;
}

bool confirmsNonce(const void* data, std::size_t size, std::wstring_view nonce)
{
    const auto fields = fieldsOf(data, size);
    return fields && fields->size() == 3 && usableNonce(nonce) && (*fields)[2] == nonce;
}

std::wstring newCommandNonce()
{
    // Two random GUIDs: the system's random source, through ole32, which the program loads anyway
    // (a DLL that is not a known one could be planted beside the program).
    std::wstring nonce;
    for (int i = 0; i < 2; ++i) {
        GUID guid{};
        // If either GUID fails, the whole nonce is empty, which usableNonce refuses, so no request
        // goes out with half a nonce.
        if (FAILED(CoCreateGuid(&guid)))
            return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(&guid);
        // Two hex digits per byte over two 16-byte GUIDs give 64 characters, exactly
        // kMaxNonceChars.
        for (std::size_t j = 0; j < sizeof(guid); ++j) {
            constexpr wchar_t kDigits[] = L"0123456789abcdef";
            nonce += kDigits[bytes[j] >> 4];
            nonce += kDigits[bytes[j] & 15];
        }
    }
    return nonce;
}

bool commandSenderBelieved(const ProcessStanding& sender, bool confirmed) noexcept
{
    // An unknown session or user counts as different, and an unknown integrity level counts as
    // lower. So all three facts must be known and favourable, and the nonce confirmed.
    return confirmed && sender.sameSession.value_or(false) && sender.sameUser.value_or(false) &&
           !sender.lowerIntegrity.value_or(true);
}

std::wstring jsonString(std::wstring_view text)
{
    std::wstring json = L"\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
        case L'"':
            json += L"\\\"";
            break;
        case L'\\':
            json += L"\\\\";
            break;
        case L'\n':
            json += L"\\n";
            break;
        case L'\r':
            json += L"\\r";
            break;
        case L'\t':
            json += L"\\t";
            break;
        default:
            if (c < 0x20 || loneSurrogate(text, i)) {
                // A lone surrogate is legal in a file name; escaped, the name stays exact.
                wchar_t escaped[8] = {};
                // Eight characters hold the six of the escape plus the terminator.
                swprintf(escaped, 8, L"\\u%04X", static_cast<unsigned>(c));
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    json += L'"';
    return json;
}

JsonFileList jsonFileList(const std::vector<std::wstring>& files, std::size_t maxChars)
{
    JsonFileList list{L"[", 0};
    for (const std::wstring& file : files) {
        const std::wstring item = (list.listed == 0 ? L"" : L", ") + jsonString(file);
        // The +1 keeps room for the closing bracket, and the first name that does not fit ends the
        // list. With maxChars 10 and the names "a" and "bb", "[" plus "\"a\"" is 4 characters, and
        // adding the 6 of ", \"bb\"" would reach 11. The result is ["a"] with listed 1.
        if (list.array.size() + item.size() + 1 > maxChars)
            break;
        list.array += item;
        ++list.listed;
    }
    list.array += L']';
    return list;
}
