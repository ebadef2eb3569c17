// The logo banner at the top of the context menu: its size per DPI, its pixels, and how
// it lands in the menu item. The logo is read from peltorine.exe's own resources.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tray/banner.h"

using Microsoft::WRL::ComPtr;

namespace {

// Any id not used in the menu will do; the menu SetUp builds holds only item 4.
constexpr UINT kBannerItemId = 11;

// The fields are in the byte order of a 32-bit BGRA DIB, so section bits can be read as arrays of
// Pixel. The defaulted == compares all four bytes.
struct Pixel {
    BYTE blue, green, red, alpha;
    bool operator==(const Pixel&) const = default;
};

class BannerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::wstring path = L"" PELTORINE_EXE_PATH;
        std::replace(path.begin(), path.end(), L'/', L'\\');
        // The executable is mapped only as data and an image resource, so its resources can be
        // read without running its code. If this fails, module stays null and every SetUp fails.
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, module);
        // SUCCEEDED also accepts S_FALSE, which comes back when COM is already set up on the
        // thread. CoUninitialize in TearDown balances either result.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
        menu = CreatePopupMenu();
        ASSERT_NE(nullptr, menu);
        // A single ordinary item with id 4, so the tests can check that the banner goes in front
        // of it.
        AppendMenuW(menu, MF_STRING, 4, L"Choose wallpaper…");
    }
    void TearDown() override
    {
        if (menu)
            DestroyMenu(menu);
        factory.Reset();
        CoUninitialize();
    }

    // The banner's pixels, row by row from the top.
    static std::vector<Pixel> pixelsOf(const BannerImage& banner)
    {
        DIBSECTION section{};
        // For a DIB section, GetObjectW fills the whole DIBSECTION. A bitmap of another kind gives
        // a different size, and then the result here is empty.
        if (GetObjectW(banner.bitmap.get(), sizeof(section), &section) != sizeof(section) || !section.dsBm.bmBits)
            return {};
        const auto* first = static_cast<const Pixel*>(section.dsBm.bmBits);
        // Rows are read back to back with no padding, which holds at 4 bytes per pixel.
        return std::vector<Pixel>(first, first + static_cast<std::size_t>(banner.width) * banner.height);
    }

    // resources/banner.png decoded from the file, scaled and premultiplied, top row first.
    std::vector<Pixel> logoFromSourceTree(int width, int height) const
    {
        // L"" joined with the narrow path macro makes the whole path a wide string.
        std::wstring path = L"" PELTORINE_SOURCE_DIR "/resources/banner.png";
        std::replace(path.begin(), path.end(), L'/', L'\\');
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICBitmapScaler> scaler;
        ComPtr<IWICFormatConverter> converter;
        // Any failure returns an empty vector, so the caller's size assertion fails instead of
        // comparing against zeros.
        std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
        // The steps decode frame 0, scale it with Fant to the requested size, then convert to
        // premultiplied BGRA. At 96 DPI the stride is 142*4 = 568 bytes and the buffer is 142*39*4
        // = 22152 bytes.
        if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                      &decoder)) ||
            FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateBitmapScaler(&scaler)) ||
            FAILED(scaler->Initialize(frame.Get(), width, height, WICBitmapInterpolationModeFant)) ||
            FAILED(factory->CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeCustom)) ||
            FAILED(
                converter->CopyPixels(nullptr, width * 4, width * height * 4, reinterpret_cast<BYTE*>(pixels.data()))))
            return {};
        return pixels;
    }

    static inline HMODULE module = nullptr;
    ComPtr<IWICImagingFactory> factory;
    HMENU menu = nullptr;
};

// Each instance lists the banner's size and margin and the menu item's size at one DPI.
struct BannerSize {
    UINT dpi;
    int width, height, margin;
    UINT itemWidth, itemHeight;
};

class BannerSizeTest : public BannerTest, public ::testing::WithParamInterface<BannerSize> {};

TEST_P(BannerSizeTest, IsScaledForTheDisplayAndKeepsTheLogosShape)
{
    const BannerSize& expected = GetParam();
    BannerImage banner;
    ASSERT_TRUE(insertBannerItem(banner, menu, kBannerItemId, factory.Get(), module, expected.dpi));

    EXPECT_EQ(expected.width, banner.width);
    EXPECT_EQ(expected.height, banner.height);
    EXPECT_EQ(expected.margin, banner.margin);

    DIBSECTION section{};
    // The size check also confirms that the bitmap is a DIB section.
    ASSERT_EQ(static_cast<int>(sizeof(section)), GetObjectW(banner.bitmap.get(), sizeof(section), &section));
    EXPECT_EQ(expected.width, section.dsBm.bmWidth);
    EXPECT_EQ(expected.height, section.dsBm.bmHeight);
    // 32 bits per pixel is the layout that Pixel and pixelsOf assume.
    EXPECT_EQ(32, section.dsBm.bmBitsPixel);
    // Row 0 of the section is the logo's top row: the pixels are the logo from the source tree,
    // scaled with the Fant filter and premultiplied.
    const std::vector<Pixel> logo = logoFromSourceTree(banner.width, banner.height);
    const std::vector<Pixel> pixels = pixelsOf(banner);
    ASSERT_EQ(logo.size(), pixels.size());
    // Mismatches are counted rather than asserted one by one, so a failure reports how many of all
    // the pixels differ.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < logo.size(); ++i)
        differing += logo[i] == pixels[i] ? 0 : 1;
    EXPECT_EQ(0u, differing) << "of " << logo.size() << " pixels";

    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    measure.itemID = kBannerItemId;
    measureBannerItem(banner, measure);
    // The item is the banner plus the margin on each side. At 96 DPI that is 142+2*8 = 158 by
    // 39+2*8 = 55; at 144 DPI it is 213+2*12 = 237 by 59+2*12 = 83.
    EXPECT_EQ(expected.itemWidth, measure.itemWidth);
    EXPECT_EQ(expected.itemHeight, measure.itemHeight);
}

// 144 DPI is 1.5 times 96, so 142 becomes 213, 39 (58.5) becomes 59 and the margin 8 becomes 12.
// The name generator gives the instances At96 and At144.
INSTANTIATE_TEST_SUITE_P(Dpi, BannerSizeTest,
                         ::testing::Values(BannerSize{96, 142, 39, 8, 158, 55}, BannerSize{144, 213, 59, 12, 237, 83}),
                         [](const ::testing::TestParamInfo<BannerSize>& info) {
                             return "At" + std::to_string(info.param.dpi);
                         });

TEST_F(BannerTest, IsADisabledOwnerDrawnItemAtTheTopThatCarriesTheBanner)
{
    BannerImage banner;
    ASSERT_TRUE(insertBannerItem(banner, menu, kBannerItemId, factory.Get(), module, 96));

    // The banner plus the one item SetUp added.
    ASSERT_EQ(2, GetMenuItemCount(menu));
    wchar_t text[32] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
    item.dwTypeData = text;
    item.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &item));
    EXPECT_EQ(kBannerItemId, item.wID);
    EXPECT_TRUE(item.fType & MFT_OWNERDRAW);
    EXPECT_EQ(static_cast<UINT>(MFS_DISABLED), item.fState & MFS_DISABLED);
    // The item data is the BannerImage's address; the owner-draw test shows that the handler
    // answers only when it finds this value.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(&banner), item.dwItemData);
    // The owner-drawn item still carries a text.
    EXPECT_STREQ(L"Peltorine", text);
    EXPECT_EQ(4u, GetMenuItemID(menu, 1)) << "the other items follow the banner";
}

// The window that tracks the menu hands its owner-draw messages over: only the banner's are
// answered, for the banner's id with its picture.
TEST_F(BannerTest, OnlyTheBannersOwnerDrawMessagesAreAnswered)
{
    BannerImage banner;
    ASSERT_TRUE(insertBannerItem(banner, menu, kBannerItemId, factory.Get(), module, 96));
    // Builds a measure request such as the window tracking the menu would receive.
    const auto measureOf = [&](UINT type, UINT id, ULONG_PTR data) {
        MEASUREITEMSTRUCT item{};
        item.CtlType = type;
        item.itemID = id;
        item.itemData = data;
        return item;
    };
    const ULONG_PTR picture = reinterpret_cast<ULONG_PTR>(&banner);
    const struct {
        const char* name;
        MEASUREITEMSTRUCT item;
        bool answered;
    } cases[] = {
        {"the banner", measureOf(ODT_MENU, kBannerItemId, picture), true},
        {"another item of the menu", measureOf(ODT_MENU, 4, picture), false},
        {"the banner's id without its picture", measureOf(ODT_MENU, kBannerItemId, 0), false},
        {"a control's item", measureOf(ODT_LISTBOX, kBannerItemId, picture), false},
    };
    for (const auto& c : cases) {
        MEASUREITEMSTRUCT item = c.item;
        LRESULT result = 0;
        // WM_MEASUREITEM carries a pointer to the structure in lParam.
        EXPECT_EQ(c.answered, handleBannerOwnerDraw(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&item), result)) << c.name;
        EXPECT_EQ(c.answered ? TRUE : 0, result) << c.name;
        // 158 by 55 is the item size at 96 DPI, the DPI the banner was inserted with.
        EXPECT_EQ(c.answered ? 158u : 0u, item.itemWidth) << c.name;
        EXPECT_EQ(c.answered ? 55u : 0u, item.itemHeight) << c.name;
    }
    LRESULT result = 0;
    // A null lParam, or a message other than the owner-draw ones, is refused and leaves result at
    // 0.
    EXPECT_FALSE(handleBannerOwnerDraw(WM_MEASUREITEM, 0, result));
    EXPECT_FALSE(handleBannerOwnerDraw(WM_DRAWITEM, 0, result));
    EXPECT_FALSE(handleBannerOwnerDraw(WM_COMMAND, kBannerItemId, result));
    EXPECT_EQ(0, result);
}

TEST_F(BannerTest, PixelsArePremultipliedWithATransparentBackground)
{
    BannerImage banner;
    ASSERT_TRUE(insertBannerItem(banner, menu, kBannerItemId, factory.Get(), module, 96));
    const std::vector<Pixel> pixels = pixelsOf(banner);
    // 142*39 = 5538 pixels at 96 DPI.
    ASSERT_EQ(142u * 39u, pixels.size());

    int transparent = 0;
    int opaque = 0;
    for (const Pixel& pixel : pixels) {
        // With premultiplied alpha no colour channel can exceed alpha. ASSERT stops at the first
        // pixel that breaks this.
        ASSERT_LE(pixel.blue, pixel.alpha);
        ASSERT_LE(pixel.green, pixel.alpha);
        ASSERT_LE(pixel.red, pixel.alpha);
        transparent += pixel.alpha == 0;
        opaque += pixel.alpha == 255;
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
    // The logo's top-right corner is background.
    const Pixel corner = pixels[141];
    EXPECT_EQ(0, corner.alpha);
    EXPECT_EQ(0, corner.blue + corner.green + corner.red);
}

TEST_F(BannerTest, IsDrawnCentredOverTheMenuColour)
{
    BannerImage banner;
    ASSERT_TRUE(insertBannerItem(banner, menu, kBannerItemId, factory.Get(), module, 96));
    const std::vector<Pixel> logo = pixelsOf(banner);
    ASSERT_FALSE(logo.empty());

    // A menu 300 pixels wide, so the banner is centred with menu colour on both sides.
    constexpr int kWidth = 300;
    constexpr int kHeight = 55;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    // A negative height makes the section top-down, so at(x, 0) is the top row.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(nullptr, target);
    // The fill shows which pixels drawBannerItem painted in the menu colour.
    std::memset(bits, 0x5A, kWidth * kHeight * 4); // anything but the menu colour
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, target);

    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = kBannerItemId;
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = ODS_DISABLED;
    draw.hDC = dc;
    draw.rcItem = RECT{0, 0, kWidth, kHeight};
    draw.itemData = reinterpret_cast<ULONG_PTR>(&banner);
    drawBannerItem(banner, draw);
    // GDI may batch drawing, so it is flushed before the bits are read directly.
    GdiFlush();

    const auto* drawn = static_cast<const Pixel*>(bits);
    // 32-bit rows need no padding, so pixel (x, y) sits at index y*300+x.
    const auto at = [&](int x, int y) { return drawn[y * kWidth + x]; };
    const COLORREF menuColour = GetSysColor(COLOR_MENU);
    const auto isMenuColour = [&](Pixel pixel) {
        // COLORREF keeps red in its low byte while Pixel is BGRA, so the channels are compared one
        // by one.
        return pixel.red == GetRValue(menuColour) && pixel.green == GetGValue(menuColour) &&
               pixel.blue == GetBValue(menuColour);
    };
    // The banner covers columns 79 to 220, so column 78 and column 221 lie just outside it.
    const int left = (kWidth - 142) / 2; // 79
    EXPECT_TRUE(isMenuColour(at(0, 0)));
    EXPECT_TRUE(isMenuColour(at(left - 1, 20))) << "left of the banner";
    EXPECT_TRUE(isMenuColour(at(left + 142, 20))) << "right of the banner";
    // The banner starts at row 8, so row 7 lies above it and row 47 (8+39) lies below it.
    EXPECT_TRUE(isMenuColour(at(150, 7))) << "the margin above";
    EXPECT_TRUE(isMenuColour(at(150, 8 + 39))) << "the margin below";
    // Column 220 of row 8 is the logo's top-right corner, which is transparent, so the menu colour
    // shows through.
    EXPECT_TRUE(isMenuColour(at(left + 141, 8))) << "a transparent pixel of the logo";

    // Every opaque pixel of the logo shows as it is, 8 pixels down and centred.
    int compared = 0;
    for (int y = 0; y < banner.height; ++y) {
        for (int x = 0; x < banner.width; ++x) {
            const Pixel source = logo[y * banner.width + x];
            // Partly transparent pixels are blended with the menu colour, so their value depends
            // on the system colour; only fully opaque ones are compared.
            if (source.alpha != 255)
                continue;
            const Pixel shown = at(left + x, 8 + y);
            ASSERT_EQ(source.red, shown.red) << x << "," << y;
            ASSERT_EQ(source.green, shown.green) << x << "," << y;
            ASSERT_EQ(source.blue, shown.blue) << x << "," << y;
            ++compared;
        }
    }
    // Makes sure the loop really compared pixels instead of passing with no opaque pixels at all.
    EXPECT_GT(compared, 100);

    // The DC's previous object is selected back before the DC and the bitmap are deleted, since a
    // bitmap selected into a DC cannot be deleted.
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(target);
}

TEST_F(BannerTest, NoBannerWithoutTheLogoResourceOrAnImagingFactory)
{
    BannerImage banner;
    // The test program itself carries no logo.
    EXPECT_FALSE(insertBannerItem(banner, menu, kBannerItemId, factory.Get(), GetModuleHandleW(nullptr), 96));
    EXPECT_FALSE(insertBannerItem(banner, menu, kBannerItemId, nullptr, module, 96));
    // Neither failed insert added an item; only the one from SetUp is left.
    EXPECT_EQ(1, GetMenuItemCount(menu));
}

} // namespace
