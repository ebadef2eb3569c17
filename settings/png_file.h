#pragma once
// Pictures written as PNG files: video frames, and copies for a shell that refuses a picture's own format.
#include <windows.h>
#include <wincodec.h>

#include <string>

// Writes any bitmap source as a PNG file, replacing an existing file. The file appears under its
// name only whole.
[[nodiscard]] HRESULT writePngFile(IWICImagingFactory* imagingFactory, IWICBitmapSource* source,
                                   const std::wstring& path) noexcept;
