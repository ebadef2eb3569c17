#pragma once
// The shell reads fewer formats than the imaging component decodes (an icon, a DDS texture, a
// codec installed for the user alone): such a picture reaches the desktop as a PNG copy. A copy
// decodes a whole frame and encodes it again, which can take seconds: it is made away from the
// interface thread, within the size limits of common/picture_files.h and a time limit.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_error.h"
#include "wallpaper/file_list_checker.h"

// A copy that took longer than its time limit.
inline constexpr HRESULT kShellCopyTimedOut = hresultFromWin32(ERROR_TIMEOUT);

// Writes the first frame of picture to target as a PNG file. S_FALSE, writing nothing, when the
// picture is a PNG, JPEG or BMP, which every shell reads: its refusal has another cause, which a
// copy would meet as well. timeUp is asked before each step and each band of rows; once it says
// so, nothing is left behind and the copy fails with kShellCopyTimedOut.
[[nodiscard]] HRESULT writeShellCopy(IWICImagingFactory& imaging, const std::wstring& picture,
                                     const std::wstring& target, const std::function<bool()>& timeUp) noexcept;

// When a file was last written and how long it was: a copy made of it is good while they stay.
struct FileStamp {
    std::uint64_t written = 0;
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
[[nodiscard]] bool stampOf(const std::wstring& path, FileStamp& stamp) noexcept;

// One copy that was made, or could not be.
struct ShellCopy {
    std::wstring picture;
    std::wstring copy;
    // S_OK: copy holds the picture; S_FALSE: no copy would help; else why none was made.
    HRESULT result = S_OK;
    // The picture as it was when the copy was begun.
    FileStamp source;
};

// Copies made on a runner, each on its own; finished is called on the copying thread whenever
// one has ended (it must only post a wake-up: it runs under a lock), and take then hands the
// results to the interface thread. clock gives the tick count the time limit is measured by; it
// is read on the copying thread.
class ShellCopier {
public:
    ShellCopier(FileCheckRunner& runner, std::function<void()> finished, std::function<std::uint64_t()> clock) noexcept;
    ~ShellCopier();
    ShellCopier(const ShellCopier&) = delete;
    ShellCopier& operator=(const ShellCopier&) = delete;

    // Begins a copy of picture at target, unless one of picture is being made.
    [[nodiscard]] HRESULT start(const std::wstring& picture, const std::wstring& target) noexcept;
    // A copy of picture is being made, or was made and not yet taken.
    [[nodiscard]] bool making(const std::wstring& picture) const noexcept;
    // The copies that ended since the last call, in the order they ended.
    [[nodiscard]] std::vector<ShellCopy> take() noexcept;
    // The files of copies being made or not yet taken: nothing may delete them.
    [[nodiscard]] std::vector<std::wstring> targets() const;
    // The program is going: copies still running stop at their next band, and no one is woken.
    void close() noexcept;

    // A copy longer than this fails; the frames within the size limits take a few seconds.
    static constexpr std::uint64_t kTimeLimitMs = 30000;

private:
    struct Shared;
    static void runCopy(const std::shared_ptr<Shared>& shared, const std::wstring& picture, const std::wstring& target,
                        std::uint64_t deadline) noexcept;

    FileCheckRunner& runner_;
    std::shared_ptr<Shared> shared_;
};
