#pragma once
// Small pictures in the formats the imaging component decodes, written by its own encoders (an
// icon, for which no encoder exists, is written by hand), each frame one flat colour:
//
//     ASSERT_TRUE(writePicture(folder / L"scan.tif", PictureFormat::Tiff, {RGB(200, 30, 40)}));
//     EXPECT_EQ(centreColour(path), RGB(200, 30, 40));
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

enum class PictureFormat { Png, Jpeg, Bmp, Gif, Tiff, Ico };

// A GIF holds one frame per colour (an animation); the other formats show the first colour.
bool writePicture(const std::wstring& path, PictureFormat format, const std::vector<COLORREF>& frameColours,
                  UINT width = 16, UINT height = 12);
// The colour at the centre of the first frame, as the imaging component decodes it.
std::optional<COLORREF> centreColour(const std::wstring& path);
// Whether two colours are the same within a lossy format's tolerance.
bool sameColour(COLORREF left, COLORREF right, int tolerance = 6);

// Headers that claim a size, over a few bytes of image data: what a hostile file shows a decoder
// that believes its header. A PNG of 8-bit (or 16-bit) RGBA, with the checksums right.
std::string pngClaiming(UINT width, UINT height, int bitsPerChannel = 8);
// A GIF's and a BMP's header, and an icon's DIB (its height counts the mask too).
std::string gifClaiming(UINT width, UINT height);
std::string bmpClaiming(LONG width, LONG height);
std::string iconBitmapClaiming(LONG width, LONG height);
// An icon whose first image is the given one (a PNG, or a bitmap without its file header).
std::string iconHolding(const std::string& image);
