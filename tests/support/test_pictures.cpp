/*
 * Writes small flat-coloured test pictures, builds forged picture headers, and reads colours back.
 * writePicture sends icons to writeIcon, which lays out the icon bytes by hand, and every other
 * format to a WIC encoder chosen by containerOf, with writeFrame adding each frame. The
 * ...Claiming functions and iconHolding only build byte strings; pngClaiming seals each chunk with
 * crc32 through appendChunk. CoCreateInstance needs COM initialised on the calling thread before
 * writePicture runs.
 */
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

// A COLORREF keeps red in its low byte; this packs it into an opaque 0xAARRGGBB word, whose
// little-endian bytes run blue, green, red, alpha. RGB(200, 30, 40) becomes 0xFFC81E28.
std::uint32_t bgra(COLORREF colour)
{
    return 0xFF000000u | static_cast<std::uint32_t>(GetRValue(colour)) << 16 |
           static_cast<std::uint32_t>(GetGValue(colour)) << 8 | GetBValue(colour);
}

template <typename Value>
void append(std::string& bytes, Value value)
{
    // Copies the value's bytes in machine order, which is little-endian on Windows, the order the
    // icon, BMP and GIF fields use.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// An icon with one 32-bit image: the directory, then the bitmap upside down with its empty mask.
bool writeIcon(const std::wstring& path, COLORREF colour, UINT width, UINT height)
{
    // One mask bit a pixel, each row padded to a multiple of 4 bytes: 16 pixels need (16 + 31) /
    // 32 * 4 = 4 bytes. For 16x12 the image is 40 + 768 + 48 = 856 bytes.
    const UINT maskStride = (width + 31) / 32 * 4;
    const UINT imageBytes = sizeof(BITMAPINFOHEADER) + width * height * 4 + maskStride * height;
    std::string bytes;
    append<std::uint16_t>(bytes, 0); // reserved
    append<std::uint16_t>(bytes, 1); // an icon
    append<std::uint16_t>(bytes, 1); // one image
    // A width or height of 256 wraps to 0, which the directory reads as 256.
    append<std::uint8_t>(bytes, static_cast<std::uint8_t>(width));
    append<std::uint8_t>(bytes, static_cast<std::uint8_t>(height));
    append<std::uint8_t>(bytes, 0);  // no palette
    append<std::uint8_t>(bytes, 0);  // reserved
    append<std::uint16_t>(bytes, 1); // planes
    append<std::uint16_t>(bytes, 32);
    append<std::uint32_t>(bytes, imageBytes);
    // The image starts after the 6-byte directory header and its one 16-byte entry, at byte 22.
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
    // Tiff and Ico both fall through to TIFF; writePicture hands Ico to writeIcon before this is
    // reached.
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
    // SetPixelFormat rewrites format with the nearest one the encoder supports, so the branches
    // below follow its answer, not the request.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->SetPixelFormat(&format)))
        return false;
    if (format == GUID_WICPixelFormat8bppIndexed) {
        ComPtr<IWICPalette> palette;
        // Index 0 holds the frame's colour and black the second entry; every index written below
        // is 0.
        WICColor colours[2] = {bgra(colour), 0xFF000000u};
        if (FAILED(factory.CreatePalette(&palette)) || FAILED(palette->InitializeCustom(colours, 2)) ||
            FAILED(frame->SetPalette(palette.Get())))
            return false;
        std::vector<BYTE> indices(static_cast<std::size_t>(width) * height, 0);
        // With one byte a pixel the stride is the width and the buffer width * height bytes.
        return SUCCEEDED(frame->WritePixels(height, width, width * height, indices.data())) &&
               SUCCEEDED(frame->Commit());
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, bgra(colour));
    ComPtr<IWICBitmap> bitmap;
    if (FAILED(factory.CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                              width * height * 4, reinterpret_cast<BYTE*>(pixels.data()), &bitmap)))
        return false;
    ComPtr<IWICBitmapSource> source = bitmap;
    // When the encoder chose another format, a converter turns the BGRA bitmap into it without
    // dithering.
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

std::uint32_t crc32(const std::string& bytes)
{
    // CRC-32 as PNG chunks use it, one bit at a time with no table: 0u - (crc & 1u) is all ones
    // only when the low bit is set, so the constant is mixed in only then.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(std::string& bytes, std::uint32_t value)
{
    // Most significant byte first, as PNG stores numbers: 320 becomes 00 00 01 40.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendChunk(std::string& png, const char* type, const std::string& data)
{
    // The length counts the data only; the checksum covers the four type letters and the data.
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

} // namespace

std::string pngClaiming(UINT width, UINT height, int bitsPerChannel)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Then bit depth, colour type 6 and three zero bytes for compression, filter and interlace: 13
    // bytes in all.
    header.push_back(static_cast<char>(bitsPerChannel));
    header.push_back(6); // RGBA
    header.append(3, '\0');
    appendChunk(png, "IHDR", header);
    // The start of a deflate stream of zero rows, far short of the rows claimed.
    appendChunk(png, "IDAT", std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10));
    appendChunk(png, "IEND", "");
    return png;
}

std::string gifClaiming(UINT width, UINT height)
{
    // The screen size follows the signature as little-endian 16-bit words; sizes above 65535 keep
    // only their low 16 bits.
    std::string gif = "GIF89a";
    append<std::uint16_t>(gif, static_cast<std::uint16_t>(width));
    append<std::uint16_t>(gif, static_cast<std::uint16_t>(height));
    gif += std::string("\x80\x00\x00", 3);             // a global table of two colours
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6); // black, white
    gif += ',';                                        // one image, the whole screen
    append<std::uint16_t>(gif, 0);
    append<std::uint16_t>(gif, 0);
    append<std::uint16_t>(gif, static_cast<std::uint16_t>(width));
    append<std::uint16_t>(gif, static_cast<std::uint16_t>(height));
    gif += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

std::string iconBitmapClaiming(LONG width, LONG height)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::string bytes;
    append(bytes, header);
    // Only 64 bytes of pixels follow the 40-byte header however large the claim; 100x100 at 32
    // bits would need 40,000.
    bytes.append(64, '\0');
    return bytes;
}

std::string bmpClaiming(LONG width, LONG height)
{
    const std::string dib = iconBitmapClaiming(width, height);
    std::string bmp = "BM";
    // The 14-byte file header: "BM", the file's size (14 + 40 + 64 = 118), four reserved zero
    // bytes, and the pixel offset 54.
    append<std::uint32_t>(bmp, static_cast<std::uint32_t>(14 + dib.size()));
    append<std::uint32_t>(bmp, 0);
    append<std::uint32_t>(bmp, 14 + sizeof(BITMAPINFOHEADER));
    return bmp + dib;
}

std::string iconHolding(const std::string& image)
{
    std::string bytes;
    append<std::uint16_t>(bytes, 0);
    append<std::uint16_t>(bytes, 1);
    append<std::uint16_t>(bytes, 1);
    append<std::uint8_t>(bytes, 0); // 256 wide, as the directory counts
    append<std::uint8_t>(bytes, 0);
    append<std::uint8_t>(bytes, 0);
    append<std::uint8_t>(bytes, 0);
    // One plane, 32 bits a pixel, then the image's size and its offset 22, after the header and
    // the one entry.
    append<std::uint16_t>(bytes, 1);
    append<std::uint16_t>(bytes, 32);
    append<std::uint32_t>(bytes, static_cast<std::uint32_t>(image.size()));
    append<std::uint32_t>(bytes, 6 + 16);
    return bytes + image;
}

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
    // Only a GIF takes one frame per colour; other formats encode the first colour and ignore the
    // rest.
    const std::size_t frames = format == PictureFormat::Gif ? frameColours.size() : 1;
    for (std::size_t i = 0; i < frames; ++i) {
        if (!writeFrame(*factory.Get(), *encoder.Get(), frameColours[i], width, height))
            return false;
    }
    return SUCCEEDED(encoder->Commit());
}

std::optional<COLORREF> centreColour(const std::wstring& path)
{
    // A zero width or height from loadPng gives nullopt instead of an index into empty pixels.
    const PixelImage image = loadPng(path);
    if (image.width == 0 || image.height == 0)
        return std::nullopt;
    // Row height / 2, column width / 2: for 16x12 that is pixel 6 * 16 + 8 = 104, read as
    // 0xAARRGGBB with alpha dropped.
    const std::uint32_t pixel =
        image.pixels[static_cast<std::size_t>(image.height / 2) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(image.width / 2)];
    return RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
}

bool sameColour(COLORREF left, COLORREF right, int tolerance)
{
    // The channel bytes promote to int, so differences can go negative before abs: 200 against 205
    // differs by 5 and passes the default tolerance of 6.
    return std::abs(GetRValue(left) - GetRValue(right)) <= tolerance &&
           std::abs(GetGValue(left) - GetGValue(right)) <= tolerance &&
           std::abs(GetBValue(left) - GetBValue(right)) <= tolerance;
}
