/*
 * Writes a WIC bitmap source as a one-frame PNG file. The picture is encoded into a partial file
 * beside the target, which is flushed and then renamed over the target. Any failure deletes the
 * partial file, so the target name only ever holds a whole file.
 */
#include "settings/png_file.h"

#include <wrl/client.h>

#include "settings/file_system.h"

using Microsoft::WRL::ComPtr;

namespace {

// The encoder and its stream let the file go when this returns.
HRESULT encodePng(IWICImagingFactory* imagingFactory, IWICBitmapSource* source, const std::wstring& path) noexcept
{
    UINT width = 0;
    UINT height = 0;
    // The frame takes the source's own dimensions.
    if (const HRESULT hr = source->GetSize(&width, &height); FAILED(hr))
        return hr;
    ComPtr<IWICStream> stream;
    if (const HRESULT hr = imagingFactory->CreateStream(&stream); FAILED(hr))
        return hr;
    if (const HRESULT hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE); FAILED(hr))
        return hr;
    ComPtr<IWICBitmapEncoder> encoder;
    if (const HRESULT hr = imagingFactory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder); FAILED(hr))
        return hr;
    if (const HRESULT hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache); FAILED(hr))
        return hr;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (const HRESULT hr = encoder->CreateNewFrame(&frame, nullptr); FAILED(hr))
        return hr;
    // Passing nullptr gives the frame no encoder options.
    if (const HRESULT hr = frame->Initialize(nullptr); FAILED(hr))
        return hr;
    if (const HRESULT hr = frame->SetSize(width, height); FAILED(hr))
        return hr;
    if (const HRESULT hr = frame->WriteSource(source, nullptr); FAILED(hr))
        return hr;
    // The frame must be committed before the encoder; the encoder commit finishes the file.
    if (const HRESULT hr = frame->Commit(); FAILED(hr))
        return hr;
    return encoder->Commit();
}

} // namespace

HRESULT writePngFile(IWICImagingFactory* imagingFactory, IWICBitmapSource* source, const std::wstring& path) noexcept
{
    if (!imagingFactory || !source)
        return E_POINTER;
    // The frame appears under its name only whole: encoded beside it, flushed, then renamed.
    const std::wstring temporary = partialPathOf(path);
    HRESULT result = encodePng(imagingFactory, source, temporary);
    // The encoder's handles are already released here, so flushFile can reopen the file without
    // sharing.
    if (SUCCEEDED(result))
        result = flushFile(temporary);
    if (SUCCEEDED(result))
        result = win32FileSystem().moveIntoPlace(temporary, path, ExistingFile::Replace);
    // This also removes the partial file when the flush or the rename failed.
    if (FAILED(result))
        win32FileSystem().remove(temporary);
    return result;
}
