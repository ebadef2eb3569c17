// Commands that another copy forwards from its command line: taken only from the same user's
// session and not from a lower integrity level, carried out as the menu and the widget would, and answered once their
// work is done.
#include "app/application.h"

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "peltorine_version.h"
#include "platform/process_identity.h"
#include "wallpaper/desktop.h"

namespace {

const wchar_t* modeName(WallpaperMode mode) noexcept
{
    switch (mode) {
    case ModeStill:
        return L"still";
    case ModeSlideshow:
        return L"slideshow";
    case ModeVideo:
        return L"video";
    default:
        return L"none";
    }
}

constexpr const wchar_t* kFitJsonNames[] = {L"center", L"tile", L"stretch", L"fit", L"fill", L"span"};

// Commands whose outcome is known once they have run: they never wait for a check or an open.
bool answersAtOnce(CommandKind kind) noexcept
{
    switch (kind) {
    case CommandKind::Next:
    case CommandKind::Pause:
    case CommandKind::Play:
    case CommandKind::Status:
    case CommandKind::Exit:
        return true;
    default:
        return false;
    }
}

} // namespace

bool Application::commandReceived(HWND sender, const COPYDATASTRUCT* data) noexcept
{
    if (!data || data->dwData != kCommandRequestTag || data->cbData > kMaxCommandMessageBytes)
        return false;
    std::optional<CommandRequest> request;
    try {
        request = decodeCommandRequest(data->lpData, data->cbData);
    } catch (...) {
        return false;
    }
    if (!request || request->kind == CommandKind::Run || request->kind == CommandKind::Help)
        return false;
    // The sender names its reply window itself: only from this user's own session, not from a
    // lower integrity level, and only when that window confirms that its process sent this request.
    // The window is asked only when its process could be believed at all.
    const ProcessStanding standing = standingOfWindowOwner(sender);
    const bool confirmed = commandSenderBelieved(standing, true) && requestConfirmed(sender, request->nonce);
    if (!commandSenderBelieved(standing, confirmed))
        return false;
    if (answersAtOnce(request->kind)) {
        // Its own answer, also while a change of another request is still checked or opened:
        // that one keeps waiting for its outcome.
        const HWND waiting = std::exchange(commandReplyWindow_, sender);
        std::wstring waitingNonce = std::exchange(commandNonce_, request->nonce);
        commandChanges_.setWorkingForCommand(true);
        runCommand(*request);
        commandChanges_.setWorkingForCommand(false);
        finishCommand(kCommandSucceeded, L"");
        commandReplyWindow_ = waiting;
        commandNonce_ = std::move(waitingNonce);
        return true;
    }
    // One change of the wallpaper at a time: the others wait their turn, each for its own answer.
    if (commandReplyWindow_) {
        if (queuedCommands_.size() < kMaxQueuedCommands) {
            try {
                queuedCommands_.push_back({sender, std::move(*request)});
                return true;
            } catch (...) {
            }
        }
        const HWND waiting = std::exchange(commandReplyWindow_, sender);
        std::wstring waitingNonce = std::exchange(commandNonce_, request->nonce);
        refuseCommand(kTooManyCommands);
        commandReplyWindow_ = waiting;
        commandNonce_ = std::move(waitingNonce);
        return true;
    }
    startCommand(sender, *request);
    return true;
}

void Application::nextCommandDue() noexcept
{
    if (commandReplyWindow_ || queuedCommands_.empty())
        return;
    QueuedCommand next = std::move(queuedCommands_.front());
    queuedCommands_.pop_front();
    startCommand(next.replyWindow, next.request);
}

void Application::startCommand(HWND replyWindow, const CommandRequest& request) noexcept
{
    commandReplyWindow_ = replyWindow;
    try {
        commandNonce_ = request.nonce;
    } catch (...) {
        commandNonce_.clear();
    }
    commandChanges_.beginCommand();
    commandCheckReplaced_ = false;
    commandChanges_.setWorkingForCommand(true);
    runCommand(request);
    commandChanges_.setWorkingForCommand(false);
    // What it left to be checked in the background is its own; a check already running before it is
    // not, since its own list took that one's place.
    commandChecking_ = commandReplyWindow_ && engine_->checkingFiles();
    settleCommand();
}

bool Application::requestConfirmed(HWND replyWindow, const std::wstring& nonce) const noexcept
{
    try {
        std::vector<std::uint8_t> bytes = encodeCommandConfirm(nonce);
        COPYDATASTRUCT data{kCommandConfirmTag, static_cast<DWORD>(bytes.size()), bytes.data()};
        DWORD_PTR confirmed = FALSE;
        return SendMessageTimeoutW(replyWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(control_.window()),
                                   reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000,
                                   &confirmed) != 0 &&
               confirmed == TRUE;
    } catch (...) {
        return false;
    }
}

bool Application::commandWaiting() const noexcept
{
    return (commandChecking_ && engine_->checkingFiles()) || commandChanges_.commandOpening();
}

void Application::runCommand(const CommandRequest& request) noexcept
{
    switch (request.kind) {
    case CommandKind::Set:
        runSetCommand(request);
        return;
    case CommandKind::Next:
        if (!engine_->advanceSlideshow())
            return refuseCommand(kNoSlideshowRunning);
        return;
    case CommandKind::Undo:
        if (!engine_->undoEntry())
            return refuseCommand(kNothingToUndo);
        engine_->undoLastChange();
        return;
    case CommandKind::RestoreDefault:
        // A script gets an answer, never the file dialog.
        if (!engine_->defaultUsable())
            return refuseCommand(kNoDefaultWallpaper);
        engine_->showDefaultWallpaper();
        return;
    case CommandKind::Pause:
    case CommandKind::Play: {
        std::wstring display;
        if (request.display.value_or(0) != 0) {
            const std::vector<AttachedDisplay> displays = listDisplays(*desktopWallpaper_.Get());
            if (*request.display > displays.size())
                return refuseCommand(kNoSuchDisplay);
            display = displays[*request.display - 1].monitorId;
        }
        if (FAILED(video_->setUserPaused(request.kind == CommandKind::Pause, display)))
            return refuseCommand(kNoVideoPlaying);
        return;
    }
    case CommandKind::Status:
        try {
            finishCommand(kCommandSucceeded, statusJson());
        } catch (...) {
            finishCommand(kCommandRefused, L"");
        }
        return;
    case CommandKind::Exit:
        finishCommand(kCommandSucceeded, L"");
        PostQuitMessage(0);
        return;
    default:
        return;
    }
}

// As a drop on the widget; a fit or display given with it is remembered as the menu would.
void Application::runSetCommand(const CommandRequest& request) noexcept
{
    const bool oneDisplay = request.display.value_or(0) != 0;
    if (request.fit == FitSpan && (oneDisplay || (!request.display && !settings_.targetMonitor().empty())))
        return refuseCommand(kSpanNeedsAllDisplays);
    if (request.display) {
        std::wstring monitorId;
        if (oneDisplay) {
            const std::vector<AttachedDisplay> displays = listDisplays(*desktopWallpaper_.Get());
            if (*request.display > displays.size())
                return refuseCommand(kNoSuchDisplay);
            monitorId = displays[*request.display - 1].monitorId;
        }
        if (const HRESULT hr = settings_.setTargetMonitor(monitorId); FAILED(hr))
            return reportSettingsResult(hr);
    }
    if (request.fit) {
        if (const HRESULT hr = settings_.setFitMode(*request.fit); FAILED(hr))
            return reportSettingsResult(hr);
    }
    applyFileList(request.files);
}

void Application::refuseCommand(const LocalizedText& message) noexcept
{
    finishCommand(kCommandRefused, text(message));
}

void Application::settleCommand() noexcept
{
    if (!commandReplyWindow_)
        return;
    if (commandCheckReplaced_ || commandChanges_.commandReplaced())
        return refuseCommand(kChangeReplaced);
    // Its own video still opening, or its own pictures still being checked, answer later.
    if (!commandWaiting())
        finishCommand(kCommandSucceeded, L"");
}

void Application::finishCommand(int exitCode, const std::wstring& answer) noexcept
{
    const HWND replyWindow = std::exchange(commandReplyWindow_, nullptr);
    if (!replyWindow)
        return;
    try {
        std::vector<std::uint8_t> bytes = encodeCommandReply(CommandReply{exitCode, answer}, commandNonce_);
        COPYDATASTRUCT data{kCommandReplyTag, static_cast<DWORD>(bytes.size()), bytes.data()};
        DWORD_PTR result = 0;
        // A command that gave up waiting is gone; nothing else waits for this.
        SendMessageTimeoutW(replyWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(control_.window()),
                            reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result);
    } catch (...) {
    }
    // Posted, not run here: an answer can come from deep inside a change that is ending.
    if (!queuedCommands_.empty())
        control_.postNextCommand();
}

namespace {

// The reasons that hold, the most telling first, as a JSON list; the first alone, or null.
struct PauseNames {
    std::wstring first = L"null";
    std::wstring list;
};

PauseNames pauseNames(PauseReasons reasons)
{
    PauseNames names;
    for (const PauseReason reason : kPauseReasonOrder) {
        if ((reasons & reason) == 0)
            continue;
        if (names.list.empty())
            names.first = jsonString(pauseReasonName(reason));
        names.list += (names.list.empty() ? L"" : L", ") + jsonString(pauseReasonName(reason));
    }
    return names;
}

const wchar_t* jsonBool(bool value) noexcept
{
    return value ? L"true" : L"false";
}

FitMode knownFit(FitMode fit) noexcept
{
    return fit >= FitCenter && fit <= FitSpan ? fit : kDefaultFit;
}

} // namespace

std::wstring Application::statusJson() const
{
    const WallpaperState& state = engine_->currentState();
    const std::vector<AttachedDisplay> displays = listDisplays(*desktopWallpaper_.Get());
    // The other fields take a few hundred characters, and a few hundred more each display; the
    // lists get the rest of the reply, shared between the described display and the others.
    const std::size_t room = kMaxCommandMessageBytes / sizeof(wchar_t) - 4096 - 1024 * displays.size();
    const std::size_t listRoom = room / (displays.size() + 1);
    const JsonFileList files = jsonFileList(state.files, listRoom);
    const FitMode fit = knownFit(settings_.fitMode());
    // The top-level fields describe the display chosen for the next change (for all, the first).
    const VideoId described = video_->videoOn(engine_->describedDisplay());
    const PauseNames paused = pauseNames(described != 0 ? video_->pauseReasonsOf(described) : 0);

    wchar_t version[32] = {};
    swprintf(version, 32, L"%d.%d.%d", PELTORINE_VERSION_MAJOR, PELTORINE_VERSION_MINOR, PELTORINE_VERSION_PATCH);
    std::wstring json = L"{\"version\": " + jsonString(version);
    json += L", \"mode\": " + jsonString(modeName(state.mode));
    json += L", \"files\": " + files.array;
    json += L", \"fileCount\": " + std::to_wstring(state.files.size());
    json += L", \"fit\": " + jsonString(kFitJsonNames[fit]);
    json += L", \"display\": " + jsonString(settings_.targetMonitor().empty() ? L"all" : settings_.targetMonitor());
    json += L", \"interval\": " + std::to_wstring(settings_.slideshowInterval());
    json += L", \"video\": {\"shown\": " + std::wstring(jsonBool(described != 0));
    json += L", \"opening\": " + std::wstring(jsonBool(video_->opening()));
    json += L", \"playing\": " + std::wstring(jsonBool(video_->playingVideo(described)));
    json += L", \"pausedBecause\": " + paused.first;
    json += L", \"pauseReasons\": [" + paused.list + L"]}";
    json += L", \"displays\": [";
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const AttachedDisplay& display = displays[i];
        const PlannedWallpaper* shown = engine_->shownOn(display.monitorId);
        const WallpaperState none{};
        const WallpaperState& own = shown ? shown->state : none;
        const VideoId video = video_->videoOn(display.monitorId);
        const PauseNames reasons = pauseNames(video != 0 ? video_->pauseReasonsOf(video) : 0);
        json += i == 0 ? L"{" : L", {";
        json += L"\"number\": " + std::to_wstring(i + 1);
        json += L", \"device\": " + jsonString(display.monitorId);
        json += L", \"rect\": [" + std::to_wstring(display.rect.left) + L", " + std::to_wstring(display.rect.top) +
                L", " + std::to_wstring(display.rect.right) + L", " + std::to_wstring(display.rect.bottom) + L"]";
        json += L", \"mode\": " + jsonString(modeName(own.mode));
        json += L", \"files\": " + jsonFileList(own.files, listRoom).array;
        json += L", \"fileCount\": " + std::to_wstring(own.files.size());
        json += L", \"fit\": " + (shown ? jsonString(kFitJsonNames[knownFit(own.fit)]) : std::wstring(L"null"));
        json += L", \"interval\": " +
                (own.mode == ModeSlideshow ? std::to_wstring(own.interval) : std::wstring(L"null"));
        json += L", \"resumed\": " + std::wstring(jsonBool(shown && shown->resumed));
        json += L", \"video\": {\"shown\": " + std::wstring(jsonBool(video != 0));
        json += L", \"playing\": " + std::wstring(jsonBool(video_->playingVideo(video)));
        json += L", \"pausedBecause\": " + reasons.first;
        json += L", \"pauseReasons\": [" + reasons.list + L"]}}";
    }
    json += L"]";
    json += L", \"widgetShown\": " + std::wstring(jsonBool(widget_.shown())) + L"}";
    return json;
}
