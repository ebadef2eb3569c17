#pragma once
#include <windows.h>

#include <optional>
#include <string>

// What the system says of the process that owns a window, against this process: whether it runs in
// the same session, for the same user, and at a lower integrity level. Each is unknown when the
// system does not tell (the window is gone, the process or its token cannot be opened).
struct ProcessStanding {
    std::optional<bool> sameSession;
    std::optional<bool> sameUser;
    std::optional<bool> lowerIntegrity;
};
[[nodiscard]] ProcessStanding standingOfWindowOwner(HWND window) noexcept;

// Whether a process runs elevated; nothing when its token cannot be read.
[[nodiscard]] std::optional<bool> processElevated(HANDLE process) noexcept;

// The full path of this process's program, however long; empty when it cannot be read.
[[nodiscard]] std::wstring runningProgramPath();
