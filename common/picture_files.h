#pragma once
// What a file is, by its name and by its content: the pictures and the videos we take.
#include <windows.h>
#include <wincodec.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The containers Media Foundation opens, with the MIME type the Media Engine can be asked about;
// whether a video in one plays is the engine's to say.
struct VideoContainer {
    const wchar_t* extension;
    const wchar_t* mimeType;
};
inline constexpr std::array<VideoContainer, 8> kVideoContainers = {{
    {L".mp4", L"video/mp4"},
    {L".m4v", L"video/x-m4v"},
    {L".mov", L"video/quicktime"},
    {L".mkv", L"video/x-matroska"},
    {L".webm", L"video/webm"},
    {L".wmv", L"video/x-ms-wmv"},
    {L".avi", L"video/x-msvideo"},
    {L".3gp", L"video/3gpp"},
}};
// Every imaging component decodes these, so they are taken whatever else is learned.
inline constexpr std::array<const wchar_t*, 3> kBuiltInPictureExtensions = {L".png", L".jpg", L".jpeg"};

// The picture extensions we take: what the machine's imaging component decodes, learned once at
// start (before any list is checked on another thread), always with the built-in ones. Until
// then, the built-in ones alone. Extensions are kept in lower case, with their dot.
void acceptPictureExtensions(const std::vector<std::wstring>& extensions);
[[nodiscard]] std::vector<std::wstring> acceptedPictureExtensions();
// Every extension that the imaging component's decoders declare (IWICBitmapDecoderInfo's
// GetFileExtensions); empty when they cannot be listed.
[[nodiscard]] std::vector<std::wstring> decoderExtensions(IWICImagingFactory& factory) noexcept;
// A decoder's list as it declares it (".tiff,.tif", ".jpg; .JPEG"): each extension in lower case;
// entries without a leading dot are not extensions.
[[nodiscard]] std::vector<std::wstring> splitExtensionList(std::wstring_view list);

// By name only; nothing touches the disk.
[[nodiscard]] std::wstring extensionOf(std::wstring_view path);
[[nodiscard]] bool isPicture(std::wstring_view path);
[[nodiscard]] bool isVideo(std::wstring_view path);
// A list we can take: pictures only, or one video.
[[nodiscard]] bool isValidSelection(const std::vector<std::wstring>& paths);
// The MIME type of a video's container, which the Media Engine can be asked about; null for
// any other file.
[[nodiscard]] const wchar_t* videoMimeTypeOf(std::wstring_view path) noexcept;

// The largest picture we decode. 2^27 pixels take an 8K picture (7680x4320, 33 megapixels) four
// times over, two 8K displays spanned (15360x4320), 16384x8192 and a 100-megapixel photograph
// (11648x8736); a frame of 12000x12000 or 16384x16384 is refused. Decoded, no frame may need more
// than 512 MiB: 2^27 pixels at the 32 bits a copy for the shell uses, or half as many at 64.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 27;
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 29;
// A picture larger than that.
inline constexpr HRESULT kPictureTooLarge = WINCODEC_ERR_IMAGESIZEOUTOFRANGE;

// Opens the first frame of a picture that the imaging component decodes (the first frame of an
// animation, as the shell shows it); the content decides, not the name. A picture larger than
// the limits above is refused with kPictureTooLarge, when its header claims such a size before
// anything is decoded. container, when given, receives the decoder's container format.
[[nodiscard]] HRESULT openImageFrame(IWICImagingFactory& factory, const std::wstring& path,
                                     IWICBitmapFrameDecode** frame, GUID* container = nullptr) noexcept;
