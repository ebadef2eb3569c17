#pragma once
// The command line: what a script, a shortcut or a scheduled task asks of Peltorine, and the
// private message that carries it to the running copy and brings its answer back. Pure: text
// in, values out.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/wallpaper_modes.h"
#include "platform/process_identity.h"

enum class CommandKind {
    Run, // no arguments: start, or nothing when a copy runs
    Help,
    Set,
    Next,
    Undo,
    RestoreDefault,
    Pause,
    Play,
    Exit,
    Status,
};

struct CommandRequest {
    CommandKind kind = CommandKind::Run;
    // For Set: the files, as given (the sending copy makes them absolute).
    std::vector<std::wstring> files;
    std::optional<FitMode> fit;
    // For Set: 0 for all displays, N for the Nth display of the menu's list; nothing: as chosen.
    // For Pause and Play: N for the Nth display's video; 0 or nothing: every video.
    std::optional<std::uint32_t> display;
    // Chosen by the sending copy for this request alone and known to no other process: the running
    // copy asks the reply window named with the request to confirm it, and answers with it.
    std::wstring nonce;

    bool operator==(const CommandRequest&) const = default;
};

struct ParsedCommandLine {
    std::optional<CommandRequest> request;
    // What is wrong with the arguments when there is no request.
    std::wstring usageError;
};

// The arguments after the program's own name.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::wstring>& arguments);

// The help text in a language (0 English, 1 Vietnamese).
[[nodiscard]] std::wstring commandLineHelp(std::uint32_t language);

// The private message between the two copies: WM_COPYDATA with this tag, the sender's reply
// window in WPARAM. Anything else, larger than the bound, of another version or malformed is
// refused. The status of a long slideshow cuts its file list to fit.
//
// WPARAM is whatever the sender puts there, and WM_COPYDATA does not say who sent it. So the
// running copy asks the named reply window to confirm the request's nonce (kCommandConfirmTag)
// before it believes anything: only the process that made the request knows it, so a confirmed
// request is that window's process's, and that process is judged by what the system says of it.
// The answer carries the nonce back, and the reply window takes no answer without it.
inline constexpr ULONG_PTR kCommandRequestTag = 0x50454C31; // "PEL1"
inline constexpr ULONG_PTR kCommandReplyTag = 0x50454C32;   // "PEL2"
inline constexpr ULONG_PTR kCommandConfirmTag = 0x50454C33; // "PEL3"
inline constexpr std::uint32_t kCommandProtocolVersion = 2;
inline constexpr std::size_t kMaxNonceChars = 64;
inline constexpr std::size_t kMaxCommandMessageBytes = 1024 * 1024;

// Exit codes of a command.
inline constexpr int kCommandSucceeded = 0;
inline constexpr int kCommandRefused = 1;
inline constexpr int kCommandUsageError = 2;

struct CommandReply {
    int exitCode = kCommandSucceeded;
    // A refusal's message, or what the command prints (the status).
    std::wstring text;

    bool operator==(const CommandReply&) const = default;
};

[[nodiscard]] std::vector<std::uint8_t> encodeCommandRequest(const CommandRequest& request);
// A request without its nonce is refused.
[[nodiscard]] std::optional<CommandRequest> decodeCommandRequest(const void* data, std::size_t size);
[[nodiscard]] std::vector<std::uint8_t> encodeCommandReply(const CommandReply& reply, std::wstring_view nonce);
// The nonce an answer carries; nothing when the message is not one of ours at all.
[[nodiscard]] std::optional<std::wstring> nonceOfCommandReply(const void* data, std::size_t size);
// The answer to the request with this nonce; nothing when it is malformed or answers another one.
[[nodiscard]] std::optional<CommandReply> decodeCommandReply(const void* data, std::size_t size,
                                                             std::wstring_view nonce);
// The running copy's question to a reply window: did you send the request with this nonce?
[[nodiscard]] std::vector<std::uint8_t> encodeCommandConfirm(std::wstring_view nonce);
[[nodiscard]] bool confirmsNonce(const void* data, std::size_t size, std::wstring_view nonce);
// A fresh nonce: 128 random bits as hexadecimal digits; empty when the system gives none.
[[nodiscard]] std::wstring newCommandNonce();

// Whether the running copy believes a request: its reply window confirmed the nonce, and that
// window's process is of this session and this user and not of a lower integrity level. Anything
// the system did not tell counts against it.
[[nodiscard]] bool commandSenderBelieved(const ProcessStanding& sender, bool confirmed) noexcept;

// Text as a JSON string, quotes included.
[[nodiscard]] std::wstring jsonString(std::wstring_view text);

// Files as a JSON array of strings, with as many whole names from the start as fit in maxChars.
struct JsonFileList {
    std::wstring array;
    std::size_t listed = 0;
};
[[nodiscard]] JsonFileList jsonFileList(const std::vector<std::wstring>& files, std::size_t maxChars);
