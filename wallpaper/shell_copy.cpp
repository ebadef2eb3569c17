#include "wallpaper/shell_copy.h"

#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "common/picture_files.h"
#include "platform/com_object.h"
#include "platform/unique_handle.h"
#include "settings/png_file.h"

using Microsoft::WRL::ComPtr;

namespace {

// The encoder asks for all rows at once; they are handed over a band at a time, so that a copy
// past its time stops between two bands.
class BandedSource final : public ComObject<IWICBitmapSource> {
public:
    BandedSource(ComPtr<IWICBitmapSource> source, const std::function<bool()>& timeUp) noexcept
        : source_(std::move(source)), timeUp_(timeUp)
    {
    }

    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) noexcept override
    {
        return source_->GetSize(width, height);
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) noexcept override
    {
        return source_->GetPixelFormat(format);
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* dpiX, double* dpiY) noexcept override
    {
        return source_->GetResolution(dpiX, dpiY);
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) noexcept override
    {
        return source_->CopyPalette(palette);
    }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) noexcept override
    {
        WICRect whole{};
        if (!rect) {
            UINT width = 0;
            UINT height = 0;
            if (const HRESULT hr = source_->GetSize(&width, &height); FAILED(hr))
                return hr;
            whole = {0, 0, static_cast<INT>(width), static_cast<INT>(height)};
            rect = &whole;
        }
        if (rect->Height <= 0)
            return source_->CopyPixels(rect, stride, size, buffer);
        for (INT row = 0; row < rect->Height; row += kBandRows) {
            if (timeUp_())
                return kShellCopyTimedOut;
            const WICRect band{rect->X, rect->Y + row, rect->Width, std::min(kBandRows, rect->Height - row)};
            const UINT offset = static_cast<UINT>(row) * stride;
            if (offset > size)
                return E_INVALIDARG;
            if (const HRESULT hr = source_->CopyPixels(&band, stride, size - offset, buffer + offset); FAILED(hr))
                return hr;
        }
        return S_OK;
    }

private:
    static constexpr INT kBandRows = 256;

    ComPtr<IWICBitmapSource> source_;
    // Lives as long as the write that the source is made for.
    const std::function<bool()>& timeUp_;
};

} // namespace

HRESULT writeShellCopy(IWICImagingFactory& imaging, const std::wstring& picture, const std::wstring& target,
                       const std::function<bool()>& timeUp) noexcept
{
    if (timeUp())
        return kShellCopyTimedOut;
    // Opened within the size limits, which a picture too large to show fails at once.
    ComPtr<IWICBitmapFrameDecode> frame;
    GUID container{};
    if (const HRESULT hr = openImageFrame(imaging, picture, &frame, &container); FAILED(hr))
        return hr;
    // Every shell reads these; its refusal of one is not about the format.
    if (container == GUID_ContainerFormatPng || container == GUID_ContainerFormatJpeg ||
        container == GUID_ContainerFormatBmp)
        return S_FALSE;
    if (timeUp())
        return kShellCopyTimedOut;
    // Indexed, 16-bit and CMYK frames alike become 32-bit pixels with their transparency, which
    // every PNG encoder takes.
    ComPtr<IWICFormatConverter> converter;
    if (const HRESULT hr = imaging.CreateFormatConverter(&converter); FAILED(hr))
        return hr;
    if (const HRESULT hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                                 nullptr, 0.0, WICBitmapPaletteTypeCustom);
        FAILED(hr))
        return hr;
    const ComPtr<BandedSource> banded = adoptReference(new (std::nothrow) BandedSource(converter, timeUp));
    if (!banded)
        return E_OUTOFMEMORY;
    return writePngFile(&imaging, banded.Get(), target);
}

bool stampOf(const std::wstring& path, FileStamp& stamp) noexcept
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    stamp.written =
        static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    stamp.size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

// What the interface thread and its copies share; a copy keeps it alive for as long as it runs.
struct ShellCopier::Shared {
    std::mutex mutex;
    // Copies being made, then those made and not yet taken.
    std::vector<ShellCopy> running;
    std::vector<ShellCopy> ended;
    // Both empty once the copier is closed; the clock is read under the lock so that it is
    // never read after that.
    std::function<void()> finished;
    std::function<std::uint64_t()> clock;
};

ShellCopier::ShellCopier(FileCheckRunner& runner, std::function<void()> finished,
                         std::function<std::uint64_t()> clock) noexcept
    : runner_(runner)
{
    try {
        shared_ = std::make_shared<Shared>();
        shared_->finished = std::move(finished);
        shared_->clock = std::move(clock);
    } catch (...) {
        shared_.reset();
    }
}

ShellCopier::~ShellCopier()
{
    close();
}

// With a WIC factory of the copying thread's own: the interface thread's is not shared.
void ShellCopier::runCopy(const std::shared_ptr<Shared>& shared, const std::wstring& picture,
                          const std::wstring& target, std::uint64_t deadline) noexcept
{
    const auto timeUp = [&shared, deadline] {
        const std::lock_guard lock(shared->mutex);
        return !shared->clock || shared->clock() >= deadline;
    };
    ShellCopy made;
    (void)stampOf(picture, made.source);
    ComPtr<IWICImagingFactory> imaging;
    made.result = CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging));
    if (SUCCEEDED(made.result))
        made.result = writeShellCopy(*imaging.Get(), picture, target, timeUp);

    const std::lock_guard lock(shared->mutex);
    const auto running = std::find_if(shared->running.begin(), shared->running.end(),
                                      [&target](const ShellCopy& copy) { return copy.copy == target; });
    if (running == shared->running.end())
        return;
    running->result = made.result;
    running->source = made.source;
    try {
        shared->ended.push_back(std::move(*running));
    } catch (...) {
        // Out of memory: the copy is lost and its picture is copied again when next shown.
    }
    shared->running.erase(running);
    if (shared->finished)
        shared->finished();
}

HRESULT ShellCopier::start(const std::wstring& picture, const std::wstring& target) noexcept
{
    if (!shared_)
        return E_OUTOFMEMORY;
    if (making(picture))
        return S_OK;
    try {
        std::uint64_t deadline = 0;
        {
            const std::lock_guard lock(shared_->mutex);
            if (!shared_->clock)
                return E_ABORT;
            deadline = shared_->clock() + kTimeLimitMs;
            ShellCopy running;
            running.picture = picture;
            running.copy = target;
            shared_->running.push_back(std::move(running));
        }
        FileCheckJob job = [shared = shared_, picture, target, deadline]() noexcept {
            runCopy(shared, picture, target, deadline);
        };
        if (const HRESULT hr = runner_.run(std::move(job)); FAILED(hr)) {
            const std::lock_guard lock(shared_->mutex);
            std::erase_if(shared_->running, [&target](const ShellCopy& copy) { return copy.copy == target; });
            return hr;
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

bool ShellCopier::making(const std::wstring& picture) const noexcept
{
    if (!shared_)
        return false;
    const std::lock_guard lock(shared_->mutex);
    const auto same = [&picture](const ShellCopy& copy) { return copy.picture == picture; };
    return std::any_of(shared_->running.begin(), shared_->running.end(), same) ||
           std::any_of(shared_->ended.begin(), shared_->ended.end(), same);
}

std::vector<ShellCopy> ShellCopier::take() noexcept
{
    if (!shared_)
        return {};
    const std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->ended, {});
}

std::vector<std::wstring> ShellCopier::targets() const
{
    std::vector<std::wstring> files;
    if (!shared_)
        return files;
    const std::lock_guard lock(shared_->mutex);
    for (const std::vector<ShellCopy>* list : {&shared_->running, &shared_->ended}) {
        for (const ShellCopy& copy : *list)
            files.push_back(copy.copy);
    }
    return files;
}

void ShellCopier::close() noexcept
{
    if (!shared_)
        return;
    const std::lock_guard lock(shared_->mutex);
    shared_->finished = nullptr;
    shared_->clock = nullptr;
}
