/*
 * Reads facts from process tokens. standingOfWindowOwner compares a window owner's session, user
 * SID and integrity level with this process's, setting each field only when both sides could be
 * read. processElevated reads one token flag, and runningProgramPath grows its buffer until the
 * module path fits.
 */
#include "platform/process_identity.h"

#include <memory>
#include <new>

#include "platform/unique_handle.h"

namespace {

// One class of information of a token, in a buffer that holds the structure and the SID it points to.
std::unique_ptr<BYTE[]> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) noexcept
{
    DWORD size = 0;
    // This sizing call has no buffer and is expected to fail while reporting the needed size. A
    // size of zero means the class cannot be read.
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0)
        return nullptr;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    if (!buffer || !GetTokenInformation(token, kind, buffer.get(), size, &size))
        return nullptr;
    return buffer;
}

// The relative id of a mandatory label (SECURITY_MANDATORY_MEDIUM_RID, ...).
std::optional<DWORD> integrityOf(HANDLE token) noexcept
{
    const auto label = tokenInformation(token, TokenIntegrityLevel);
    if (!label)
        return std::nullopt;
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.get())->Label.Sid;
    if (!IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0)
        return std::nullopt;
    // The label's last sub-authority is its level, and a higher value means a higher integrity
    // level.
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
}

} // namespace

ProcessStanding standingOfWindowOwner(HWND window) noexcept
{
    ProcessStanding standing;
    DWORD processId = 0;
    // A window that is gone yields process id 0, so all three fields stay unknown.
    if (!window || GetWindowThreadProcessId(window, &processId) == 0 || processId == 0)
        return standing;
    DWORD theirSession = 0;
    DWORD ourSession = 0;
    if (ProcessIdToSessionId(processId, &theirSession) && ProcessIdToSessionId(GetCurrentProcessId(), &ourSession))
        standing.sameSession = theirSession == ourSession;
    const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    UniqueKernelHandle theirToken;
    UniqueKernelHandle ourToken;
    // If either token cannot be opened, sameUser and lowerIntegrity stay unknown, while
    // sameSession may already be set.
    if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, theirToken.put()) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, ourToken.put()))
        return standing;
    const auto theirUser = tokenInformation(theirToken.get(), TokenUser);
    const auto ourUser = tokenInformation(ourToken.get(), TokenUser);
    if (theirUser && ourUser)
        standing.sameUser = EqualSid(reinterpret_cast<TOKEN_USER*>(theirUser.get())->User.Sid,
                                     reinterpret_cast<TOKEN_USER*>(ourUser.get())->User.Sid) != FALSE;
    const std::optional<DWORD> theirIntegrity = integrityOf(theirToken.get());
    const std::optional<DWORD> ourIntegrity = integrityOf(ourToken.get());
    // For example, an owner at medium (0x2000) against this process at high (0x3000) gives true.
    // Equal levels give false.
    if (theirIntegrity && ourIntegrity)
        standing.lowerIntegrity = *theirIntegrity < *ourIntegrity;
    return standing;
}

std::optional<bool> processElevated(HANDLE process) noexcept
{
    UniqueKernelHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.put()))
        return std::nullopt;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return std::nullopt;
    return elevation.TokenIsElevated != 0;
}

std::wstring runningProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path may have been truncated, so the buffer
        // doubles (260, 520, …) and the call repeats.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
