/*
 * Runs file checks away from the interface thread and hands their results back. A FileCheckRunner
 * runs each job either inline or on a new thread that owns the job, and checkFileWithin waits a
 * bounded time for one attribute lookup. FileListChecker tags each request with a generation kept
 * in state shared with the job, so a later start or cancel hides an older check's result. finished
 * is called when a result is published, and take hands it over.
 */
#include "wallpaper/file_list_checker.h"

#include "platform/unique_handle.h"
#include "platform/win32_error.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <mutex>
#include <utility>

// What the interface thread and its checks share; a check keeps it alive for as long as it runs,
// so a check that outlives the checker touches nothing that is gone.
struct FileListChecker::Shared {
    // The newest request: a check of an older one has been cancelled.
    std::atomic<std::uint64_t> newest{0};
    // Guards resultOf, result and finished. cancel raises newest before taking it, so a check
    // publishing at that moment either sees the new generation or has its result reset.
    std::mutex mutex;
    // The generation that result came from; take ignores a result whose generation is no longer
    // the newest.
    std::uint64_t resultOf = 0;
    std::optional<FileListCheck> result;
    std::function<void()> finished; // empty once the checker is closed
};

namespace {

DWORD WINAPI runJobThread(void* parameter) noexcept
{
    // The thread owns the job from here; start released it only once the thread existed.
    std::unique_ptr<FileCheckJob> job(static_cast<FileCheckJob*>(parameter));
    // The multithreaded apartment: nothing on this thread pumps messages.
    const ComScope com(COINIT_MULTITHREADED);
    (*job)();
    job.reset();
    return 0;
}

DWORD WINAPI runFileCheckThread(void* parameter) noexcept
{
    // No apartment is entered here, because the check that checkFileWithin hands over only calls
    // GetFileAttributesW.
    std::unique_ptr<FileCheckJob> job(static_cast<FileCheckJob*>(parameter));
    (*job)();
    return 0;
}

} // namespace

HRESULT checkFileWithin(FileCheckRunner& runner, const std::wstring& path) noexcept
{
    // Shared with the check, which may outlive the wait.
    struct Answer {
        // Manual-reset and unsignaled; the check sets it once the result is stored.
        UniqueKernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        std::atomic<HRESULT> result{kFileNotAnswered};
    };
    try {
        const auto answer = std::make_shared<Answer>();
        if (!answer->done)
            return failureFromLastError();
        const HRESULT started = runner.runFileCheck([answer, path]() noexcept {
            answer->result =
                GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? failureFromLastError() : S_OK;
            SetEvent(answer->done.get());
        });
        if (FAILED(started))
            return started;
        // On a timeout the thread keeps its own reference to answer alive, and its late result
        // goes nowhere.
        if (WaitForSingleObject(answer->done.get(), runner.answerWaitMs()) != WAIT_OBJECT_0)
            return kFileNotAnswered;
        return answer->result.load();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT InlineFileCheckRunner::run(FileCheckJob job) noexcept
{
    job();
    return S_OK;
}

ThreadFileCheckRunner::~ThreadFileCheckRunner()
{
    shutdown();
}

HRESULT ThreadFileCheckRunner::run(FileCheckJob job) noexcept
{
    return start(std::move(job), runJobThread);
}

HRESULT ThreadFileCheckRunner::runFileCheck(FileCheckJob job) noexcept
{
    return start(std::move(job), runFileCheckThread);
}

HRESULT ThreadFileCheckRunner::start(FileCheckJob job, LPTHREAD_START_ROUTINE body) noexcept
{
    forgetEnded();
    try {
        // Room is reserved first, so the push_back after CreateThread cannot throw and lose a
        // running thread's handle.
        threads_.reserve(threads_.size() + 1);
        auto owned = std::make_unique<FileCheckJob>(std::move(job));
        UniqueKernelHandle thread(CreateThread(nullptr, 0, body, owned.get(), 0, nullptr));
        if (!thread)
            return failureFromLastError();
        (void)owned.release();
        threads_.push_back(std::move(thread));
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void ThreadFileCheckRunner::shutdown() noexcept
{
    // Breaks off synchronous I/O a thread is blocked in, such as a slow file lookup, so it can end
    // before the deadline.
    for (const UniqueKernelHandle& thread : threads_)
        CancelSynchronousIo(thread.get());
    // One deadline covers all threads, so shutdown waits at most kShutdownWaitMs however many are
    // running; threads still running after that only lose their handles.
    const ULONGLONG deadline = GetTickCount64() + kShutdownWaitMs;
    for (const UniqueKernelHandle& thread : threads_) {
        const ULONGLONG now = GetTickCount64();
        WaitForSingleObject(thread.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    threads_.clear();
}

std::size_t ThreadFileCheckRunner::running() noexcept
{
    forgetEnded();
    return threads_.size();
}

void ThreadFileCheckRunner::forgetEnded() noexcept
{
    threads_.erase(std::remove_if(threads_.begin(), threads_.end(),
                                  [](const UniqueKernelHandle& thread) {
                                      return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
                                  }),
                   threads_.end());
}

// With a WIC factory of the checking thread's own: the interface thread's is not shared.
void FileListChecker::runCheck(const std::shared_ptr<Shared>& shared, std::uint64_t generation,
                               std::vector<std::wstring> paths) noexcept
{
    const auto cancelled = [&shared, generation] { return shared->newest.load() != generation; };
    // Skips the work when a newer request came in before this thread started.
    if (cancelled())
        return;
    FileListCheck check;
    try {
        Microsoft::WRL::ComPtr<IWICImagingFactory> imaging;
        if (const HRESULT hr =
                CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging));
            FAILED(hr))
            check.code = hr;
        else
            check = prepareFileList(*imaging.Get(), std::move(paths), cancelled);
    } catch (...) {
        check = FileListCheck{};
        check.code = E_OUTOFMEMORY;
    }

    const std::lock_guard lock(shared->mutex);
    // Checked again under the lock, so a cancel that came after the work ended keeps its result
    // from being published.
    if (cancelled())
        return;
    shared->result = std::move(check);
    shared->resultOf = generation;
    // Called under the lock, so once close has cleared finished it is not called again.
    if (shared->finished)
        shared->finished();
}

FileListChecker::FileListChecker(FileCheckRunner& runner, std::function<void()> finished) noexcept
    : runner_(runner), finished_(std::move(finished))
{
}

FileListChecker::~FileListChecker()
{
    close();
}

HRESULT FileListChecker::start(std::vector<std::wstring> paths) noexcept
{
    if (closed_)
        return E_ABORT;
    // Raises newest, so any check still running for an earlier request drops its result.
    cancel();
    try {
        if (!shared_) {
            shared_ = std::make_shared<Shared>();
            shared_->finished = finished_;
        }
        // cancel has just raised newest as well, so generations skip numbers; only equality with
        // newest matters.
        const std::uint64_t generation = ++shared_->newest;
        FileCheckJob job = [shared = shared_, generation, paths = std::move(paths)]() mutable noexcept {
            runCheck(shared, generation, std::move(paths));
        };
        // Set first: a runner may finish the check before run returns.
        checking_ = true;
        if (const HRESULT hr = runner_.run(std::move(job)); FAILED(hr)) {
            cancel();
            return hr;
        }
        return S_OK;
    } catch (...) {
        cancel();
        return E_OUTOFMEMORY;
    }
}

void FileListChecker::cancel() noexcept
{
    checking_ = false;
    if (!shared_)
        return;
    ++shared_->newest;
    const std::lock_guard lock(shared_->mutex);
    shared_->result.reset();
}

std::optional<FileListCheck> FileListChecker::take() noexcept
{
    // Nothing to hand over when no check was started, or the last one was cancelled or already
    // taken.
    if (!checking_ || !shared_)
        return std::nullopt;
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->result || shared_->resultOf != shared_->newest.load())
        return std::nullopt;
    std::optional<FileListCheck> check = std::move(shared_->result);
    shared_->result.reset();
    checking_ = false;
    return check;
}

void FileListChecker::close() noexcept
{
    cancel();
    closed_ = true;
    if (!shared_)
        return;
    const std::lock_guard lock(shared_->mutex);
    // Cleared under the same lock that runCheck holds while calling it, so no callback can start
    // after close returns.
    shared_->finished = nullptr;
}
