#include "tests/support/test_pictures.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/png_pixels.h"
#include "tests/support/temp_folder.h"

using Microsoft::WRL::ComPtr;

namespace {

std::uint32_t bgra(COLORREF colour)
{
    return 0xFF000000u | static_cast<std::uint32_t>(GetRValue(colour)) << 16 |
           static_cast<std::uint32_t>(GetGValue(colour)) << 8 | GetBValue(colour);
}

template <typename Value>
void append(std::string& bytes, Value value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// An icon with one 32-bit image: the directory, then the bitmap upside down with its empty mask.
bool writeIcon(const std::wstring& path, COLORREF colour, UINT width, UINT height)
{
    const UINT maskStride = (width + 31) / 32 * 4;
    const UINT imageBytes = sizeof(BITMAPINFOHEADER) + width * height * 4 + maskStride * height;
    std::string bytes;
    append<std::uint16_t>(bytes, 0); // reserved
    append<std::uint16_t>(bytes, 1); // an icon
    append<std::uint16_t>(bytes, 1); // one image
    append<std::uint8_t>(bytes, static_cast<std::uint8_t>(width));
    append<std::uint8_t>(bytes, static_cast<std::uint8_t>(height));
    append<std::uint8_t>(bytes, 0);  // no palette
    append<std::uint8_t>(bytes, 0);  // reserved
    append<std::uint16_t>(bytes, 1); // planes
    append<std::uint16_t>(bytes, 32);
    append<std::uint32_t>(bytes, imageBytes);
    append<std::uint32_t>(bytes, 6 + 16);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = static_cast<LONG>(width);
    header.biHeight = static_cast<LONG>(height * 2); // the colours and the mask
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    append(bytes, header);
    for (UINT i = 0; i < width * height; ++i)
        append(bytes, bgra(colour));
    bytes.append(static_cast<std::size_t>(maskStride) * height, '\0');
    writeFileBytes(path, bytes);
    return true;
}

const GUID& containerOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png:
        return GUID_ContainerFormatPng;
    case PictureFormat::Jpeg:
        return GUID_ContainerFormatJpeg;
    case PictureFormat::Bmp:
        return GUID_ContainerFormatBmp;
    case PictureFormat::Gif:
        return GUID_ContainerFormatGif;
    case PictureFormat::Tiff:
    case PictureFormat::Ico:
        break;
    }
    return GUID_ContainerFormatTiff;
}

// One frame in the encoder's own pixel format: indexed frames get a palette of their one colour.
bool writeFrame(IWICImagingFactory& factory, IWICBitmapEncoder& encoder, COLORREF colour, UINT width, UINT height)
{
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(encoder.CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(width, height)))
        return false;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->SetPixelFormat(&format)))
        return false;
    if (format == GUID_WICPixelFormat8bppIndexed) {
        ComPtr<IWICPalette> palette;
        WICColor colours[2] = {bgra(colour), 0xFF000000u};
        if (FAILED(factory.CreatePalette(&palette)) || FAILED(palette->InitializeCustom(colours, 2)) ||
            FAILED(frame->SetPalette(palette.Get())))
            return false;
        std::vector<BYTE> indices(static_cast<std::size_t>(width) * height, 0);
        return SUCCEEDED(frame->WritePixels(height, width, width * height, indices.data())) &&
               SUCCEEDED(frame->Commit());
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, bgra(colour));
    ComPtr<IWICBitmap> bitmap;
    if (FAILED(factory.CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                              width * height * 4, reinterpret_cast<BYTE*>(pixels.data()), &bitmap)))
        return false;
    ComPtr<IWICBitmapSource> source = bitmap;
    if (format != GUID_WICPixelFormat32bppBGRA) {
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(factory.CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(bitmap.Get(), format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom)))
            return false;
        source = converter;
    }
    return SUCCEEDED(frame->WriteSource(source.Get(), nullptr)) && SUCCEEDED(frame->Commit());
}

} // namespace

bool writePicture(const std::wstring& path, PictureFormat format, const std::vector<COLORREF>& frameColours, UINT width,
                  UINT height)
{
    if (frameColours.empty())
        return false;
    if (format == PictureFormat::Ico)
        return writeIcon(path, frameColours.front(), width, height);
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateStream(&stream)) || FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
        FAILED(factory->CreateEncoder(containerOf(format), nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)))
        return false;
    const std::size_t frames = format == PictureFormat::Gif ? frameColours.size() : 1;
    for (std::size_t i = 0; i < frames; ++i) {
        if (!writeFrame(*factory.Get(), *encoder.Get(), frameColours[i], width, height))
            return false;
    }
    return SUCCEEDED(encoder->Commit());
}

std::optional<COLORREF> centreColour(const std::wstring& path)
{
    const PixelImage image = loadPng(path);
    if (image.width == 0 || image.height == 0)
        return std::nullopt;
    const std::uint32_t pixel =
        image.pixels[static_cast<std::size_t>(image.height / 2) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(image.width / 2)];
    return RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
}

bool sameColour(COLORREF left, COLORREF right, int tolerance)
{
    return std::abs(GetRValue(left) - GetRValue(right)) <= tolerance &&
           std::abs(GetGValue(left) - GetGValue(right)) <= tolerance &&
           std::abs(GetBValue(left) - GetBValue(right)) <= tolerance;
}
