#pragma once
#include <windows.h>

#include <optional>
#include <string>

// Whether a window belongs to a process of the same user in the same session as this one: the
// only senders a private message between two copies of the program is taken from.
[[nodiscard]] bool windowOfThisUsersSession(HWND window) noexcept;

// Whether a process runs elevated; nothing when its token cannot be read.
[[nodiscard]] std::optional<bool> processElevated(HANDLE process) noexcept;

// The full path of this process's program, however long; empty when it cannot be read.
[[nodiscard]] std::wstring runningProgramPath();
