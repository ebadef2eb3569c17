/*
 * Decodes wallpaper files with WIC into 32-bit DIB sections, composes them over a background
 * colour into one frame bitmap the size of the virtual screen, and blits parts of that frame into
 * windows. initialize must succeed before compose, since it makes the imaging factory and the
 * memory DC the frame is selected into; paint copies nothing until compose has made a frame.
 * Decoded pictures are cached by path and last write time, and each enabled compose drops every
 * cached picture it did not show. Frame coordinates are screen coordinates shifted by the screen's
 * top-left corner.
 */
#include "tools/desktop/wallpaper_painter.h"

#include "platform/win32_error.h"
#include "tools/desktop/wallpaper_layout.h"

#include <algorithm>
#include <limits>

using Microsoft::WRL::ComPtr;

namespace {

// At 4 bytes a pixel the largest accepted picture takes 16384 × 16384 × 4 = 1073741824 bytes, and
// that stride times height still fits a UINT.
constexpr UINT kLargestPictureSide = 16384;

// A frame-sized or picture-sized 32-bit top-down DIB section.
UniqueBitmap createDib(long width, long height, void** bits) noexcept
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, so row y starts y × width pixels into the
    // bits.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return UniqueBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
}

// Averages blocks of factor x factor pixels. GDI's HALFTONE stretch looks at a few source
// pixels per target pixel only, so a picture shrunk much further than half would alias.
UniqueBitmap shrunkByAveraging(const std::uint32_t* pixels, SIZE size, long factor, SIZE& shrunkSize) noexcept
{
    // Integer division drops leftover edge pixels: 1000 × 600 by a factor of 3 gives 333 × 200,
    // reading only the first 999 columns and 600 rows.
    shrunkSize = {size.cx / factor, size.cy / factor};
    void* bits = nullptr;
    UniqueBitmap shrunk = createDib(shrunkSize.cx, shrunkSize.cy, &bits);
    if (!shrunk)
        return shrunk;
    auto* target = static_cast<std::uint32_t*>(bits);
    const auto count = static_cast<std::uint32_t>(factor * factor);
    for (long y = 0; y < shrunkSize.cy; ++y) {
        for (long x = 0; x < shrunkSize.cx; ++x) {
            std::uint32_t blue = 0;
            std::uint32_t green = 0;
            std::uint32_t red = 0;
            for (long dy = 0; dy < factor; ++dy) {
                // Source row y × factor + dy, starting at column x × factor.
                const std::uint32_t* row = pixels + (y * factor + dy) * size.cx + x * factor;
                for (long dx = 0; dx < factor; ++dx) {
                    blue += row[dx] & 0xFF;
                    green += (row[dx] >> 8) & 0xFF;
                    red += (row[dx] >> 16) & 0xFF;
                }
            }
            // Each channel is the plain mean of its factor × factor block; the top byte is left
            // zero.
            target[y * shrunkSize.cx + x] = (blue / count) | ((green / count) << 8) | ((red / count) << 16);
        }
    }
    return shrunk;
}

RECT offsetRect(RECT rect, long dx, long dy) noexcept
{
    OffsetRect(&rect, dx, dy);
    return rect;
}

} // namespace

WallpaperPainter::~WallpaperPainter()
{
    // Puts the DC's own bitmap back, so the frame bitmap is not still selected when frame_,
    // declared after frameDc_ and so destroyed first, is deleted.
    if (frameDc_ && frameDcDefault_)
        SelectObject(frameDc_.get(), frameDcDefault_);
}

HRESULT WallpaperPainter::initialize() noexcept
{
    if (const HRESULT hr =
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&imaging_));
        FAILED(hr))
        return hr;
    // A memory DC compatible with the screen; compose selects the frame bitmap into it.
    frameDc_.reset(CreateCompatibleDC(nullptr));
    return frameDc_ ? S_OK : E_FAIL;
}

void WallpaperPainter::compose(const DevDesktopState& state, const std::vector<AttachedDisplay>& displays,
                               RECT screen) noexcept
{
    const long width = screen.right - screen.left;
    const long height = screen.bottom - screen.top;
    // An empty or inverted screen rectangle leaves the last frame as it was.
    if (width <= 0 || height <= 0)
        return;
    // The frame is rebuilt only when none exists or the screen rectangle changed; the new bitmap
    // is selected before the old one is released.
    if (!frame_ || !EqualRect(&screen, &screen_)) {
        void* bits = nullptr;
        UniqueBitmap frame = createDib(width, height, &bits);
        if (!frame)
            return;
        // Restoring first keeps frameDcDefault_ the DC's original bitmap rather than the old
        // frame.
        if (frameDcDefault_)
            SelectObject(frameDc_.get(), frameDcDefault_);
        frameDcDefault_ = SelectObject(frameDc_.get(), frame.get());
        frame_ = std::move(frame);
        screen_ = screen;
    }
    HDC dc = frameDc_.get();
    // Clears a clip left by drawPicture so the fill covers the whole frame.
    SelectClipRgn(dc, nullptr);
    const RECT all{0, 0, width, height};
    SetDCBrushColor(dc, state.backgroundColor & 0x00FFFFFF);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // Returning here also skips the cache trim, so cached pictures survive while the wallpaper is
    // disabled.
    if (!state.enabled)
        return;

    // Only pictures still shown stay cached.
    std::vector<std::wstring> shown;
    if (state.position == DWPOS_SPAN) {
        // One picture over the rectangle around all displays: the first display's that has one.
        for (const AttachedDisplay& display : displays) {
            const std::wstring* path = state.wallpaperOf(display.id);
            if (!path || path->empty())
                continue;
            shown.push_back(*path);
            // The union of all display rectangles: (0,0)-(1920,1080) and (1920,0)-(3840,1080) give
            // (0,0)-(3840,1080).
            RECT around = displays.front().rect;
            for (const AttachedDisplay& other : displays)
                UnionRect(&around, &around, &other.rect);
            if (const Picture* found = picture(*path))
                drawPicture(*found, DWPOS_SPAN, around, around);
            // Only the first display with a non-empty path is drawn; the others are not looked at.
            break;
        }
    } else {
        for (const AttachedDisplay& display : displays) {
            const std::wstring* path = state.wallpaperOf(display.id);
            if (!path || path->empty())
                continue;
            shown.push_back(*path);
            // Area and clip are both the display's rectangle, so a picture never spills onto a
            // neighbouring display.
            if (const Picture* found = picture(*path))
                drawPicture(*found, state.position, display.rect, display.rect);
        }
    }
    SelectClipRgn(dc, nullptr);
    std::erase_if(pictures_, [&](const Picture& cached) {
        return std::find(shown.begin(), shown.end(), cached.path) == shown.end();
    });
}

void WallpaperPainter::drawPicture(const Picture& picture, DESKTOP_WALLPAPER_POSITION position, RECT area,
                                   RECT clip) noexcept
{
    HDC dc = frameDc_.get();
    // With the screen's left at -1920, dx is 1920, so screen x -1920 lands on frame column 0.
    const long dx = -screen_.left;
    const long dy = -screen_.top;
    const RECT clipInFrame = offsetRect(clip, dx, dy);
    SelectClipRgn(dc, nullptr);
    IntersectClipRect(dc, clipInFrame.left, clipInFrame.top, clipInFrame.right, clipInFrame.bottom);

    const UniqueMemoryDc source(CreateCompatibleDC(dc));
    if (!source)
        return;
    const ScopedSelection selection(source.get(), picture.bitmap.get());
    const PicturePlacement placement = placePicture(position, picture.size, area);
    const RECT first = offsetRect(placement.destination, dx, dy);
    const long drawnWidth = first.right - first.left;
    const long drawnHeight = first.bottom - first.top;
    // A zero-sized destination draws nothing, which also keeps the divisions below from dividing
    // by zero.
    if (drawnWidth <= 0 || drawnHeight <= 0)
        return;
    if (placement.tiled) {
        // Tiles run right and down from the first one until they pass the clip's edge; the clip
        // cuts off the partial tiles at the edges.
        for (long top = first.top; top < clipInFrame.bottom; top += drawnHeight)
            for (long left = first.left; left < clipInFrame.right; left += drawnWidth)
                BitBlt(dc, left, top, drawnWidth, drawnHeight, source.get(), 0, 0, SRCCOPY);
        return;
    }
    // Unscaled pictures are copied straight, with no filtering.
    if (drawnWidth == picture.size.cx && drawnHeight == picture.size.cy) {
        BitBlt(dc, first.left, first.top, drawnWidth, drawnHeight, source.get(), 0, 0, SRCCOPY);
        return;
    }
    // HALFTONE filters, so scaled pictures do not look blocky; much smaller ones are averaged
    // down first.
    HDC stretchSource = source.get();
    SIZE stretchSize = picture.size;
    UniqueMemoryDc shrunkDc;
    UniqueBitmap shrunk;
    HGDIOBJ shrunkDcDefault = nullptr;
    // A 4000 × 3000 picture drawn at 1000 × 750 gives min(4, 4) = 4: averaged to 1000 × 750, then
    // stretched 1:1; one drawn at 1920 × 1080 from 3000 × 2000 gives 1 and is stretched directly.
    const long factor = std::min(picture.size.cx / drawnWidth, picture.size.cy / drawnHeight);
    if (factor >= 2 && picture.pixels) {
        shrunk = shrunkByAveraging(picture.pixels, picture.size, factor, stretchSize);
        shrunkDc.reset(CreateCompatibleDC(dc));
        if (shrunk && shrunkDc) {
            shrunkDcDefault = SelectObject(shrunkDc.get(), shrunk.get());
            stretchSource = shrunkDc.get();
        } else {
            // If either the bitmap or the DC could not be made, the original picture is stretched
            // instead.
            stretchSize = picture.size;
        }
    }
    SetStretchBltMode(dc, HALFTONE);
    // HALFTONE mode needs the brush origin set after it is chosen.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, first.left, first.top, drawnWidth, drawnHeight, stretchSource, 0, 0, stretchSize.cx, stretchSize.cy,
               SRCCOPY);
    // Deselects the averaged bitmap before shrunk, declared after shrunkDc, is destroyed.
    if (shrunkDcDefault)
        SelectObject(shrunkDc.get(), shrunkDcDefault);
}

void WallpaperPainter::paint(HWND window, HDC dc, const RECT& area) const noexcept
{
    if (!frame_)
        return;
    POINT origin{0, 0};
    // The client origin in screen coordinates; with the client at screen (0,0) and the screen's
    // left at -1920, area.left 0 reads frame column 1920.
    ClientToScreen(window, &origin);
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, frameDc_.get(),
           area.left + origin.x - screen_.left, area.top + origin.y - screen_.top, SRCCOPY);
}

const WallpaperPainter::Picture* WallpaperPainter::picture(const std::wstring& path) noexcept
{
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    // A file that cannot be found or read gives null and is not cached.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes))
        return nullptr;
    // A cache hit needs the same path and the same last write time.
    for (const Picture& cached : pictures_)
        if (cached.path == path && CompareFileTime(&cached.written, &attributes.ftLastWriteTime) == 0)
            return &cached;
    // A stale entry for the path goes before decoding; if decoding fails the path stays uncached
    // and is tried again on the next compose.
    std::erase_if(pictures_, [&](const Picture& cached) { return cached.path == path; });
    try {
        Picture decoded;
        decoded.path = path;
        decoded.written = attributes.ftLastWriteTime;
        if (FAILED(decode(path, decoded)))
            return nullptr;
        pictures_.push_back(std::move(decoded));
        // The pointer stays valid only until pictures_ next changes, so compose uses it before
        // calling picture again.
        return &pictures_.back();
    } catch (...) {
        return nullptr;
    }
}

HRESULT WallpaperPainter::decode(const std::wstring& path, Picture& picture) noexcept
{
    ComPtr<IWICBitmapDecoder> decoder;
    if (const HRESULT hr = imaging_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                               WICDecodeMetadataCacheOnDemand, &decoder);
        FAILED(hr))
        return hr;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (const HRESULT hr = decoder->GetFrame(0, &frame); FAILED(hr))
        return hr;
    ComPtr<IWICFormatConverter> converter;
    if (const HRESULT hr = imaging_->CreateFormatConverter(&converter); FAILED(hr))
        return hr;
    // 32bppBGR gives 4 bytes a pixel in blue, green, red, unused order, matching the DIB's layout.
    if (const HRESULT hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                                 nullptr, 0.0, WICBitmapPaletteTypeCustom);
        FAILED(hr))
        return hr;
    UINT width = 0;
    UINT height = 0;
    if (const HRESULT hr = converter->GetSize(&width, &height); FAILED(hr))
        return hr;
    if (width == 0 || height == 0 || width > kLargestPictureSide || height > kLargestPictureSide)
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    void* bits = nullptr;
    picture.bitmap = createDib(static_cast<long>(width), static_cast<long>(height), &bits);
    if (!picture.bitmap)
        return E_OUTOFMEMORY;
    // Rows of 32-bit pixels are already DWORD-aligned, so width × 4 is the DIB's own stride.
    const UINT stride = width * 4;
    if (const HRESULT hr = converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits));
        FAILED(hr))
        return hr;
    picture.size = {static_cast<long>(width), static_cast<long>(height)};
    // Points into the DIB section's memory, valid as long as picture.bitmap lives.
    picture.pixels = static_cast<const std::uint32_t*>(bits);
    return S_OK;
}
