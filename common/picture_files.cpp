#include "common/picture_files.h"

#include <wrl/client.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/paths.h"
#include "platform/unique_handle.h"

namespace {

wchar_t lowerAscii(wchar_t c) noexcept
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring lowerAscii(std::wstring_view text)
{
    std::wstring lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return lowerAscii(c); });
    return lower;
}

struct PictureExtensions {
    std::shared_mutex lock;
    std::vector<std::wstring> extensions{kBuiltInPictureExtensions.begin(), kBuiltInPictureExtensions.end()};
};

PictureExtensions& pictureExtensions()
{
    static PictureExtensions instance;
    return instance;
}

} // namespace

void acceptPictureExtensions(const std::vector<std::wstring>& extensions)
{
    std::vector<std::wstring> accepted(kBuiltInPictureExtensions.begin(), kBuiltInPictureExtensions.end());
    for (const std::wstring& extension : extensions) {
        std::wstring lower = lowerAscii(extension);
        if (lower.size() > 1 && lower.front() == L'.' &&
            std::find(accepted.begin(), accepted.end(), lower) == accepted.end())
            accepted.push_back(std::move(lower));
    }
    PictureExtensions& shared = pictureExtensions();
    const std::unique_lock hold(shared.lock);
    shared.extensions = std::move(accepted);
}

std::vector<std::wstring> acceptedPictureExtensions()
{
    PictureExtensions& shared = pictureExtensions();
    const std::shared_lock hold(shared.lock);
    return shared.extensions;
}

std::vector<std::wstring> splitExtensionList(std::wstring_view list)
{
    std::vector<std::wstring> extensions;
    while (!list.empty()) {
        // Windows separates them with commas; Wine's own decoders declare theirs with semicolons.
        const std::size_t separator = list.find_first_of(L",;");
        std::wstring_view entry = list.substr(0, separator);
        list = separator == std::wstring_view::npos ? std::wstring_view() : list.substr(separator + 1);
        while (!entry.empty() && entry.front() == L' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == L' ')
            entry.remove_suffix(1);
        if (entry.size() > 1 && entry.front() == L'.')
            extensions.push_back(lowerAscii(entry));
    }
    return extensions;
}

std::vector<std::wstring> decoderExtensions(IWICImagingFactory& factory) noexcept
{
    std::vector<std::wstring> extensions;
    try {
        Microsoft::WRL::ComPtr<IEnumUnknown> decoders;
        if (FAILED(factory.CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, &decoders)) || !decoders)
            return extensions;
        for (;;) {
            Microsoft::WRL::ComPtr<IUnknown> component;
            ULONG fetched = 0;
            if (decoders->Next(1, &component, &fetched) != S_OK || fetched != 1)
                break;
            Microsoft::WRL::ComPtr<IWICBitmapDecoderInfo> decoder;
            if (FAILED(component.As(&decoder)))
                continue;
            UINT length = 0;
            if (FAILED(decoder->GetFileExtensions(0, nullptr, &length)) || length == 0)
                continue;
            std::wstring list(length, L'\0');
            if (FAILED(decoder->GetFileExtensions(length, list.data(), &length)))
                continue;
            list.resize(std::min<std::size_t>(list.size(), length));
            for (std::wstring& extension : splitExtensionList(list.c_str()))
                extensions.push_back(std::move(extension));
        }
    } catch (...) {
        // Out of memory: what was listed so far.
    }
    return extensions;
}

std::wstring extensionOf(std::wstring_view path)
{
    std::wstring_view name = path.substr(fileNameOffset(path));
    // An alternate data stream (a.png:thumb) does not change what the file is.
    name = name.substr(0, name.find(L':'));
    if (name.size() <= 1 || name == L"..")
        return {};
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || dot == 0)
        return {};
    return std::wstring(name.substr(dot));
}

bool isPicture(std::wstring_view path)
{
    const std::wstring extension = extensionOf(path);
    if (extension.size() <= 1)
        return false;
    PictureExtensions& shared = pictureExtensions();
    const std::shared_lock hold(shared.lock);
    return std::any_of(shared.extensions.begin(), shared.extensions.end(), [&extension](const std::wstring& accepted) {
        return equalsIgnoringAsciiCase(extension, accepted);
    });
}

bool isVideo(std::wstring_view path)
{
    return videoMimeTypeOf(path) != nullptr;
}

const wchar_t* videoMimeTypeOf(std::wstring_view path) noexcept
{
    try {
        const std::wstring extension = extensionOf(path);
        for (const VideoContainer& container : kVideoContainers) {
            if (equalsIgnoringAsciiCase(extension, container.extension))
                return container.mimeType;
        }
    } catch (...) {
    }
    return nullptr;
}

bool isValidSelection(const std::vector<std::wstring>& paths)
{
    if (paths.empty())
        return false;
    if (paths.size() == 1 && isVideo(paths.front()))
        return true;
    return std::all_of(paths.begin(), paths.end(), [](const std::wstring& path) { return isPicture(path); });
}

HRESULT openImageFrame(IWICImagingFactory& factory, const std::wstring& path, IWICBitmapFrameDecode** frame) noexcept
{
    if (frame == nullptr)
        return E_POINTER;

    // The extension only routes a file; whether it is a picture is the decoders' to say.
    Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
    if (const HRESULT hr = factory.CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, &decoder);
        FAILED(hr))
        return hr;

    // The slot may still hold an earlier frame; it is let go before the new one arrives.
    adoptReference(std::exchange(*frame, nullptr)).Reset();
    return decoder->GetFrame(0, frame);
}
