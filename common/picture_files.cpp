/*
 * Decides by extension whether a path is a picture or a video, and keeps picture decoding away
 * from frames too large to handle. The accepted picture extensions are one process-wide list
 * guarded by a shared_mutex. acceptPictureExtensions replaces that list, typically with what
 * decoderExtensions gathered through splitExtensionList, while isPicture and
 * acceptedPictureExtensions read it under a shared lock. openImageFrame first reads the size a
 * file's header claims, before any WIC decoder opens it. It then checks the decoder's own size and
 * pixel format, refusing with kPictureTooLarge at either step.
 */
#include "common/picture_files.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "platform/paths.h"
#include "platform/unique_handle.h"

namespace {

wchar_t lowerAscii(wchar_t c) noexcept
{
    // Only A to Z are folded; every other character, including non-ASCII letters, stays as it is.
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
    // The list starts as the built-ins, so isPicture works before acceptPictureExtensions is ever
    // called.
    std::vector<std::wstring> extensions{kBuiltInPictureExtensions.begin(), kBuiltInPictureExtensions.end()};
};

PictureExtensions& pictureExtensions()
{
    // A function-local static is built on first use, and the language makes that first
    // construction thread-safe.
    static PictureExtensions instance;
    return instance;
}

std::uint32_t littleEndian16(const unsigned char* bytes) noexcept
{
    // The caller must supply at least two readable bytes; for example, {0x34, 0x12} gives 0x1234.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t littleEndian32(const unsigned char* bytes) noexcept
{
    return littleEndian16(bytes) | littleEndian16(bytes + 2) << 16;
}

std::uint32_t bigEndian32(const unsigned char* bytes) noexcept
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

struct PictureSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // 32 stays for containers whose header gives no depth, such as GIF and BMP here.
    UINT bitsPerPixel = 32;
};

bool tooLarge(PictureSize size) noexcept
{
    // Compares by division so width times height cannot overflow; a zero width skips this test and
    // counts as zero pixels.
    if (size.width != 0 && size.height > kMaxPicturePixels / size.width)
        return true;
    const std::uint64_t pixels = size.width * size.height;
    // A frame of fewer bits still becomes 32-bit pixels on its way to the shell.
    return pixels * std::max<UINT>(size.bitsPerPixel, 32) / 8 > kMaxPictureBytes;
}

// A bitmap's header (BITMAPCOREHEADER or BITMAPINFOHEADER and its successors). An icon's bitmap
// holds its mask below its colours, in a height counted twice.
std::optional<PictureSize> bitmapHeaderSize(const unsigned char* header, std::size_t count, bool icon) noexcept
{
    // Twelve bytes is the smallest header, the core one, so anything shorter cannot be read.
    if (count < 12)
        return std::nullopt;
    const std::uint32_t headerSize = littleEndian32(header);
    std::int64_t width = 0;
    std::int64_t height = 0;
    // A 12-byte header has 16-bit dimensions at offsets 4 and 6. Headers of 40 bytes or more have
    // signed 32-bit ones at 4 and 8. Sizes in between are refused.
    if (headerSize == 12) {
        width = littleEndian16(header + 4);
        height = littleEndian16(header + 6);
    } else if (headerSize >= 40) {
        width = static_cast<std::int32_t>(littleEndian32(header + 4));
        // Negative for a bitmap stored top-down.
        height = static_cast<std::int32_t>(littleEndian32(header + 8));
    } else {
        return std::nullopt;
    }
    // The values are held in 64 bits, so negating the most negative 32-bit value cannot overflow.
    PictureSize size{static_cast<std::uint64_t>(width < 0 ? -width : width),
                     static_cast<std::uint64_t>(height < 0 ? -height : height)};
    if (icon)
        size.height /= 2;
    return size;
}

// The size that the first bytes of a picture claim, for the containers that give it there: PNG,
// GIF, BMP, and the bitmap or PNG image inside an icon. Nothing for any other.
std::optional<PictureSize> sizeInHeader(const unsigned char* bytes, std::size_t count, bool iconImage) noexcept
{
    static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The PNG signature must be followed by the IHDR chunk. Its big-endian width sits at 16 and
    // its height at 20, with the bit depth at 24 and the colour type at 25, which is why 26 bytes
    // are needed.
    if (count >= 26 && std::memcmp(bytes, kPngSignature, sizeof(kPngSignature)) == 0 &&
        std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        // Grey, -, RGB, palette, grey and alpha, -, RGBA.
        static constexpr UINT kChannels[] = {1, 0, 3, 1, 2, 0, 4};
        // Bits per pixel are channels times bit depth, so 8-bit RGBA gives 4 times 8, or 32. An
        // unknown colour type counts as four channels.
        const UINT channels = bytes[25] < std::size(kChannels) ? kChannels[bytes[25]] : 4;
        return PictureSize{bigEndian32(bytes + 16), bigEndian32(bytes + 20), channels * bytes[24]};
    }
    if (count >= 10 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return PictureSize{littleEndian16(bytes + 6), littleEndian16(bytes + 8)};
    // A BMP has a 14-byte file header before its bitmap header, which itself needs at least 12
    // bytes.
    if (count >= 14 + 12 && bytes[0] == 'B' && bytes[1] == 'M')
        return bitmapHeaderSize(bytes + 14, count - 14, false);
    if (iconImage)
        return bitmapHeaderSize(bytes, count, true);
    return std::nullopt;
}

// Reads up to count bytes at offset; how many came.
std::size_t readAt(HANDLE file, std::uint64_t offset, unsigned char* bytes, DWORD count) noexcept
{
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !ReadFile(file, bytes, count, &read, nullptr))
        return 0;
    return read;
}

// What a picture's header claims, read before any decoder sees the file: a decoder may decode a
// whole frame as it opens it. An icon's first image is the frame that is shown.
std::optional<PictureSize> claimedSize(const std::wstring& path) noexcept
{
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // A file that cannot be opened here claims nothing, and the decoder decides instead.
    if (!file)
        return std::nullopt;
    unsigned char bytes[64] = {};
    const std::size_t count = readAt(file.get(), 0, bytes, sizeof(bytes));
    // These are the icon directory's fields: reserved 0, type 1 or 2, and a non-zero count. The
    // first entry starts at 6, so 22 bytes are needed to reach its 32-bit image offset at 6 + 12.
    const bool icon = count >= 6 + 16 && littleEndian16(bytes) == 0 &&
                      (littleEndian16(bytes + 2) == 1 || littleEndian16(bytes + 2) == 2) &&
                      littleEndian16(bytes + 4) != 0;
    if (!icon)
        return sizeInHeader(bytes, count, false);
    // Thirty-two bytes cover both PNG's 26 and the bitmap header's 12.
    unsigned char image[32] = {};
    const std::size_t imageCount = readAt(file.get(), littleEndian32(bytes + 6 + 12), image, sizeof(image));
    return sizeInHeader(image, imageCount, true);
}

UINT bitsPerPixelOf(IWICImagingFactory& factory, IWICBitmapSource& frame) noexcept
{
    WICPixelFormatGUID format{};
    Microsoft::WRL::ComPtr<IWICComponentInfo> info;
    Microsoft::WRL::ComPtr<IWICPixelFormatInfo> pixels;
    UINT bits = 0;
    if (FAILED(frame.GetPixelFormat(&format)) || FAILED(factory.CreateComponentInfo(format, &info)) ||
        FAILED(info.As(&pixels)) || FAILED(pixels->GetBitsPerPixel(&bits)))
        return 32;
    return bits;
}

} // namespace

void acceptPictureExtensions(const std::vector<std::wstring>& extensions)
{
    // Built-ins always come first and cannot be dropped. Extras are lowercased, must be a dot
    // followed by at least one character, and are kept only once.
    std::vector<std::wstring> accepted(kBuiltInPictureExtensions.begin(), kBuiltInPictureExtensions.end());
    for (const std::wstring& extension : extensions) {
        std::wstring lower = lowerAscii(extension);
        if (lower.size() > 1 && lower.front() == L'.' &&
            std::find(accepted.begin(), accepted.end(), lower) == accepted.end())
            accepted.push_back(std::move(lower));
    }
    PictureExtensions& shared = pictureExtensions();
    // The list is built outside the lock, so only the swap holds writers and readers off.
    const std::unique_lock hold(shared.lock);
    shared.extensions = std::move(accepted);
}

std::vector<std::wstring> acceptedPictureExtensions()
{
    PictureExtensions& shared = pictureExtensions();
    const std::shared_lock hold(shared.lock);
    // A copy is returned, so the caller can walk it without holding the lock.
    return shared.extensions;
}

std::vector<std::wstring> splitExtensionList(std::wstring_view list)
{
    std::vector<std::wstring> extensions;
    while (!list.empty()) {
        // Windows separates them with commas; Wine's own decoders declare theirs with semicolons.
        const std::size_t separator = list.find_first_of(L",;");
        // With no separator left, substr takes the rest: ".JPG, .jpe;.png" yields ".jpg", ".jpe"
        // and ".png".
        std::wstring_view entry = list.substr(0, separator);
        list = separator == std::wstring_view::npos ? std::wstring_view() : list.substr(separator + 1);
        while (!entry.empty() && entry.front() == L' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == L' ')
            entry.remove_suffix(1);
        // A lone "." or an entry without a leading dot is skipped.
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
            // Anything other than S_OK with exactly one component fetched ends the enumeration.
            if (decoders->Next(1, &component, &fetched) != S_OK || fetched != 1)
                break;
            Microsoft::WRL::ComPtr<IWICBitmapDecoderInfo> decoder;
            if (FAILED(component.As(&decoder)))
                continue;
            UINT length = 0;
            // The first call only asks for the length; the second fills a buffer of that size.
            if (FAILED(decoder->GetFileExtensions(0, nullptr, &length)) || length == 0)
                continue;
            std::wstring list(length, L'\0');
            if (FAILED(decoder->GetFileExtensions(length, list.data(), &length)))
                continue;
            list.resize(std::min<std::size_t>(list.size(), length));
            // Passing c_str() stops the view at the first null, so the terminator counted in
            // length is left out.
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
    // Only the file name is examined, with case kept: "C:\p\a.PNG:thumb" gives ".PNG".
    std::wstring_view name = path.substr(fileNameOffset(path));
    // An alternate data stream (a.png:thumb) does not change what the file is.
    name = name.substr(0, name.find(L':'));
    if (name.size() <= 1 || name == L"..")
        return {};
    const std::size_t dot = name.rfind(L'.');
    // A name whose only dot is its first character, like ".hidden", has no extension.
    if (dot == std::wstring_view::npos || dot == 0)
        return {};
    return std::wstring(name.substr(dot));
}

bool isPicture(std::wstring_view path)
{
    const std::wstring extension = extensionOf(path);
    // This rejects paths with no extension and names ending in a bare dot, such as "a.".
    if (extension.size() <= 1)
        return false;
    PictureExtensions& shared = pictureExtensions();
    const std::shared_lock hold(shared.lock);
    // The comparison ignores case because extensionOf keeps the path's own case.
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
    // extensionOf can throw on allocation; a failure counts as not a video.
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
    // A selection is valid if it is a single video alone or made up only of pictures. A video
    // mixed with other files, or two videos, is refused.
    if (paths.size() == 1 && isVideo(paths.front()))
        return true;
    return std::all_of(paths.begin(), paths.end(), [](const std::wstring& path) { return isPicture(path); });
}

HRESULT openImageFrame(IWICImagingFactory& factory, const std::wstring& path, IWICBitmapFrameDecode** frame,
                       GUID* container) noexcept
{
    if (frame == nullptr)
        return E_POINTER;
    // The slot may still hold an earlier frame; it is let go before the new one arrives.
    adoptReference(std::exchange(*frame, nullptr)).Reset();

    // When the header tells nothing, only the decoder's size check further down applies.
    if (const std::optional<PictureSize> claimed = claimedSize(path); claimed && tooLarge(*claimed))
        return kPictureTooLarge;

    // The extension only routes a file; whether it is a picture is the decoders' to say.
    Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
    if (const HRESULT hr = factory.CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, &decoder);
        FAILED(hr))
        return hr;
    if (container) {
        if (const HRESULT hr = decoder->GetContainerFormat(container); FAILED(hr))
            return hr;
    }
    Microsoft::WRL::ComPtr<IWICBitmapFrameDecode> opened;
    // Only the first frame is opened and checked.
    if (const HRESULT hr = decoder->GetFrame(0, &opened); FAILED(hr))
        return hr;
    // The size of any other container is the decoder's to tell.
    UINT width = 0;
    UINT height = 0;
    if (const HRESULT hr = opened->GetSize(&width, &height); FAILED(hr))
        return hr;
    if (tooLarge({width, height, bitsPerPixelOf(factory, *opened.Get())}))
        return kPictureTooLarge;
    *frame = opened.Detach();
    return S_OK;
}
