/*
 * Carries out whole-file reads, writes and renames with Win32 calls behind the FileSystem
 * interface, which tests or callers can swap for another implementation. writeFileAtomically
 * writes the bytes to the path plus kPartialSuffix, then renames that file over the real name and
 * deletes it if either step fails. A file under the real name is therefore never half-written.
 * removePartialFiles clears any partial files an interrupted run left in a folder.
 */
#include "settings/file_system.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/unique_handle.h"
#include "platform/win32_error.h"

namespace {

// WriteFile and ReadFile take at most this much at once.
constexpr std::size_t kLargestChunk = 1u << 30;

class Win32FileSystem final : public FileSystem {
public:
    HRESULT writeWholeFile(const std::wstring& path, std::string_view bytes) noexcept override
    {
        // CREATE_ALWAYS truncates an existing partial file, and share mode 0 keeps other handles
        // out while it is written.
        const UniqueFile file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return failureFromLastError();
        while (!bytes.empty()) {
            // The cap keeps the DWORD cast exact; for example, 3 GiB goes out in three 1 GiB
            // calls.
            const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestChunk));
            DWORD written = 0;
            if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr))
                return failureFromLastError();
            // A call that succeeds but writes nothing would otherwise loop forever.
            if (written == 0)
                return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
            bytes.remove_prefix(written);
        }
        // The data reaches the disk before the caller renames the file, so the rename never
        // exposes unflushed content.
        if (!FlushFileBuffers(file.get()))
            return failureFromLastError();
        return S_OK;
    }

    HRESULT moveIntoPlace(const std::wstring& from, const std::wstring& to, ExistingFile existing) noexcept override
    {
        DWORD flags = MOVEFILE_WRITE_THROUGH;
        // Without MOVEFILE_REPLACE_EXISTING, MoveFileExW fails when the target already exists.
        // ExistingFile::Keep relies on that.
        if (existing == ExistingFile::Replace)
            flags |= MOVEFILE_REPLACE_EXISTING;
        if (!MoveFileExW(from.c_str(), to.c_str(), flags))
            return failureFromLastError();
        return S_OK;
    }

    // The result is ignored; a partial file that cannot be deleted now is cleared by
    // removePartialFiles later.
    void remove(const std::wstring& path) noexcept override { DeleteFileW(path.c_str()); }
};

bool endsWithPartialSuffix(std::wstring_view name) noexcept
{
    // The comparison is strictly greater, so a file named only by the suffix does not match.
    return name.size() > kPartialSuffix.size() &&
           equalsIgnoringAsciiCase(name.substr(name.size() - kPartialSuffix.size()), kPartialSuffix);
}

} // namespace

FileSystem& win32FileSystem() noexcept
{
    // This function-local static is built on the first call, and each call returns the same
    // object.
    static Win32FileSystem files;
    return files;
}

std::wstring partialPathOf(const std::wstring& path)
{
    return path + std::wstring(kPartialSuffix);
}

HRESULT writeFileAtomically(FileSystem& files, const std::wstring& path, std::string_view bytes,
                            ExistingFile existing) noexcept
{
    const std::wstring temporary = partialPathOf(path);
    HRESULT code = files.writeWholeFile(temporary, bytes);
    if (SUCCEEDED(code))
        code = files.moveIntoPlace(temporary, path, existing);
    // This runs after a failed write or a failed rename; after a successful rename, nothing is
    // left under the temporary name.
    if (FAILED(code))
        files.remove(temporary);
    return code;
}

HRESULT readWholeFile(const std::wstring& path, std::string& bytes) noexcept
{
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return failureFromLastError();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return failureFromLastError();
    try {
        // A size too large for std::string throws length_error, which is reported as out of memory
        // like bad_alloc.
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kLargestChunk));
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &read, nullptr))
            return failureFromLastError();
        // The file shrank while it was read.
        if (read == 0)
            break;
        done += read;
    }
    // This trims the unread tail when the file shrank; bytes added after GetFileSizeEx are not
    // read.
    bytes.resize(done);
    return S_OK;
}

HRESULT flushFile(const std::wstring& path) noexcept
{
    const UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // FlushFileBuffers needs write access; OPEN_EXISTING makes a missing file fail here.
    if (!file || !FlushFileBuffers(file.get()))
        return failureFromLastError();
    return S_OK;
}

void removePartialFiles(FileSystem& files, const std::wstring& folder) noexcept
{
    WIN32_FIND_DATAW found{};
    const UniqueSearch search(
        FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    // This returns quietly, for example when the folder does not exist.
    if (!search)
        return;
    do {
        // Directories are skipped even when their name ends in the partial suffix.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && endsWithPartialSuffix(found.cFileName))
            files.remove(joinPath(folder, found.cFileName));
    } while (FindNextFileW(search.get(), &found));
}
