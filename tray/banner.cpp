/*
 * Builds and paints the owner-drawn logo item at the top of the tray menu. insertBannerItem reads
 * the PNG resource, and decodeBanner scales and premultiplies it into a DIB section held by
 * BannerImage. The menu item stores that BannerImage's address as its item data. The tracking
 * window later routes WM_MEASUREITEM and WM_DRAWITEM through handleBannerOwnerDraw, which finds
 * the image again through that address, so the BannerImage must stay alive until the menu closes.
 */
#include "tray/banner.h"

#include <wrl/client.h>

#include "platform/unique_handle.h"
#include "resources/resource_ids.h"
#include "common/strings.h"
#include "tray/menu_model.h"

using Microsoft::WRL::ComPtr;

namespace {

// The logo's PNG bytes as the module carries them; empty when it does not.
bool bannerResource(HINSTANCE instance, const BYTE*& data, DWORD& size) noexcept
{
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(kBannerResourceId), RT_RCDATA);
    if (!found)
        return false;
    const HGLOBAL loaded = LoadResource(instance, found);
    data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    size = SizeofResource(instance, found);
    // False when the resource is missing, cannot be loaded or locked, or has no bytes.
    return data != nullptr && size != 0;
}

// Decodes, scales and premultiplies the logo into banner.bitmap at banner's size.
bool decodeBanner(BannerImage& banner, IWICImagingFactory& factory, const BYTE* data, DWORD size, UINT dpi) noexcept
{
    ComPtr<IWICStream> stream;
    if (FAILED(factory.CreateStream(&stream)) || FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), size)))
        return false;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory.CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, &decoder)))
        return false;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, &frame)))
        return false;
    UINT sourceWidth = 0;
    UINT sourceHeight = 0;
    if (FAILED(frame->GetSize(&sourceWidth, &sourceHeight)) || sourceWidth == 0 || sourceHeight == 0)
        return false;

    // Width follows DPI and height keeps the source's aspect. At 144 DPI the width is MulDiv(142,
    // 144, 96) = 213, a 284 × 100 logo gets height 75, and the margin becomes 12.
    banner.width = MulDiv(kBannerDesignWidth, static_cast<int>(dpi), 96);
    banner.height = MulDiv(static_cast<int>(sourceHeight), banner.width, static_cast<int>(sourceWidth));
    banner.margin = MulDiv(kBannerDesignMargin, static_cast<int>(dpi), 96);

    ComPtr<IWICBitmapScaler> scaler;
    if (FAILED(factory.CreateBitmapScaler(&scaler)) ||
        FAILED(scaler->Initialize(frame.Get(), static_cast<UINT>(banner.width), static_cast<UINT>(banner.height),
                                  WICBitmapInterpolationModeFant)))
        return false;
    // Blending with per-pixel alpha wants premultiplied samples.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory.CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = banner.width;
    info.bmiHeader.biHeight = -banner.height; // top-down rows, as WIC writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    banner.bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!banner.bitmap || !bits)
        return false;
    // 32-bit rows are already DWORD-aligned, so the stride is four bytes per pixel and the buffer
    // is stride times height.
    const UINT stride = static_cast<UINT>(banner.width) * 4;
    return SUCCEEDED(
        converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(banner.height), static_cast<BYTE*>(bits)));
}

} // namespace

bool insertBannerItem(BannerImage& banner, HMENU menu, UINT itemId, IWICImagingFactory* imagingFactory,
                      HINSTANCE instance, UINT dpi) noexcept
{
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!imagingFactory || !bannerResource(instance, data, size))
        return false;
    if (!decodeBanner(banner, *imagingFactory, data, size, dpi))
        return false;

    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
    item.fType = MFT_OWNERDRAW;
    item.fState = MFS_DISABLED;
    item.wID = itemId;
    // The menu holds only this address, so banner must outlive the tracking; handleBannerOwnerDraw
    // reads it back from itemData.
    item.dwItemData = reinterpret_cast<ULONG_PTR>(&banner);
    // Never drawn; accessibility tools read it.
    item.dwTypeData = const_cast<wchar_t*>(kProductName);
    // Inserting by position at 0 makes the banner lead the menu, whatever appendItems adds after
    // it.
    return InsertMenuItemW(menu, 0, TRUE, &item) != FALSE;
}

void measureBannerItem(const BannerImage& banner, MEASUREITEMSTRUCT& item) noexcept
{
    // The margin borders all four sides, so a 213 × 75 banner with margin 12 asks for 237 × 99.
    item.itemWidth = static_cast<UINT>(banner.width + 2 * banner.margin);
    item.itemHeight = static_cast<UINT>(banner.height + 2 * banner.margin);
}

void drawBannerItem(const BannerImage& banner, const DRAWITEMSTRUCT& item) noexcept
{
    const RECT& area = item.rcItem;
    // The menu background is painted first because the premultiplied image is blended over
    // whatever is already in the item's rectangle.
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_MENU));
    const UniqueMemoryDc source(CreateCompatibleDC(item.hDC));
    if (!source)
        return;
    const ScopedSelection selection(source.get(), banner.bitmap.get());
    // Centred across the menu's width, whatever state the item is drawn in.
    const int x = area.left + (area.right - banner.width - area.left) / 2;
    const int y = area.top + banner.margin;
    // A constant alpha of 255 with AC_SRC_ALPHA lets each pixel's own alpha decide the blend.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // gdi32's own entry point: AlphaBlend would bring in msimg32.dll, which is not a known DLL
    // and so could be planted beside the program.
    GdiAlphaBlend(item.hDC, x, y, banner.width, banner.height, source.get(), 0, 0, banner.width, banner.height, blend);
}

bool handleBannerOwnerDraw(UINT message, LPARAM lParam, LRESULT& result) noexcept
{
    if (message == WM_MEASUREITEM) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Only the menu item with the banner's id and non-null item data is claimed. Anything else
        // returns false so the window handles it itself.
        if (!item || item->CtlType != ODT_MENU || item->itemID != kCommandBanner || item->itemData == 0)
            return false;
        measureBannerItem(*reinterpret_cast<const BannerImage*>(item->itemData), *item);
    } else if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_MENU || item->itemID != kCommandBanner || item->itemData == 0)
            return false;
        drawBannerItem(*reinterpret_cast<const BannerImage*>(item->itemData), *item);
    } else {
        return false;
    }
    // TRUE is the value the window procedure returns for a handled measure or draw message.
    result = TRUE;
    return true;
}
