// The frame last transferred, read back from the graphics card: written as a PNG file, or kept
// for the next device when the video moves to another adapter.
#include "video/video_wallpaper.h"

#include "settings/png_file.h"

#include <cstring>

using Microsoft::WRL::ComPtr;

template <typename Use>
HRESULT VideoWallpaper::readFrame(Use&& use) noexcept
{
    D3D11_TEXTURE2D_DESC description{};
    drawTexture_->GetDesc(&description);
    description.Usage = D3D11_USAGE_STAGING;
    description.BindFlags = 0;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    description.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    if (const HRESULT hr = device_->CreateTexture2D(&description, nullptr, &staging); FAILED(hr))
        return hr;
    context_->CopyResource(staging.Get(), drawTexture_.Get());

    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (const HRESULT hr = context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr))
        return hr;
    const HRESULT result = use(description.Width, description.Height, static_cast<const BYTE*>(mapped.pData),
                               mapped.RowPitch);
    context_->Unmap(staging.Get(), 0);
    return result;
}

HRESULT VideoWallpaper::saveFramePng(IWICImagingFactory* imagingFactory, const std::wstring& path) noexcept
{
    if (!hasFrame_)
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    if (!imagingFactory)
        return E_POINTER;

    // The frame's fourth byte is no transparency: the pixels are read as 32-bit BGR.
    ComPtr<IWICBitmap> bitmap;
    HRESULT result = readFrame([&](UINT width, UINT height, const BYTE* pixels, UINT rowPitch) noexcept {
        return imagingFactory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGR, rowPitch,
                                                      rowPitch * height, const_cast<BYTE*>(pixels), &bitmap);
    });
    if (SUCCEEDED(result))
        result = writePngFile(imagingFactory, bitmap.Get(), path);
    return result;
}

// The frame of a device that is left, for the next device to draw.
HRESULT VideoWallpaper::keepFramePixels() noexcept
{
    return readFrame([this](UINT width, UINT height, const BYTE* pixels, UINT rowPitch) noexcept {
        try {
            keptFrame_.resize(std::size_t{width} * height);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        for (UINT row = 0; row < height; ++row)
            std::memcpy(keptFrame_.data() + std::size_t{row} * width, pixels + std::size_t{row} * rowPitch,
                        std::size_t{width} * 4);
        keptWidth_ = width;
        keptHeight_ = height;
        return S_OK;
    });
}
