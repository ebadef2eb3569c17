#include "wallpaper/shell_copy.h"

#include <wrl/client.h>

#include "settings/png_file.h"

using Microsoft::WRL::ComPtr;

HRESULT writeShellCopy(IWICImagingFactory& imaging, const std::wstring& picture, const std::wstring& target) noexcept
{
    ComPtr<IWICBitmapDecoder> decoder;
    if (const HRESULT hr = imaging.CreateDecoderFromFilename(picture.c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, &decoder);
        FAILED(hr))
        return hr;
    GUID container{};
    if (const HRESULT hr = decoder->GetContainerFormat(&container); FAILED(hr))
        return hr;
    // Every shell reads these; its refusal of one is not about the format.
    if (container == GUID_ContainerFormatPng || container == GUID_ContainerFormatJpeg ||
        container == GUID_ContainerFormatBmp)
        return S_FALSE;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (const HRESULT hr = decoder->GetFrame(0, &frame); FAILED(hr))
        return hr;
    // Indexed, 16-bit and CMYK frames alike become 32-bit pixels with their transparency, which
    // every PNG encoder takes.
    ComPtr<IWICFormatConverter> converter;
    if (const HRESULT hr = imaging.CreateFormatConverter(&converter); FAILED(hr))
        return hr;
    if (const HRESULT hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                                 nullptr, 0.0, WICBitmapPaletteTypeCustom);
        FAILED(hr))
        return hr;
    return writePngFile(&imaging, converter.Get(), target);
}
