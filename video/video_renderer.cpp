// Drawing a frame into every video window with the fit mode, and the device that it draws with:
// lent, let go of when it is lost, and made again.
#include "video/video_layout.h"
#include "video/video_wallpaper.h"

HRESULT VideoWallpaper::createGraphics(std::shared_ptr<VideoDevice> shared) noexcept
{
    layoutBuffer.Reset();
    graphics.reset();
    if (shared) {
        graphics = std::move(shared);
    } else if (const HRESULT hr = VideoDevice::acquire(graphics); FAILED(hr)) {
        return hr;
    }
    device = graphics->device();
    context = graphics->context();

    D3D11_BUFFER_DESC bufferDescription{};
    bufferDescription.ByteWidth = sizeof(Layout);
    bufferDescription.Usage = D3D11_USAGE_DEFAULT;
    bufferDescription.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    return device->CreateBuffer(&bufferDescription, nullptr, &layoutBuffer);
}

HRESULT VideoWallpaper::render(FitMode fitMode, COLORREF background) noexcept
{
    if (!windowsAlive())
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    if (!hasFrame)
        return frameLost ? S_FALSE : HRESULT_FROM_WIN32(ERROR_NOT_READY);

    D3D11_TEXTURE2D_DESC frame{};
    drawTexture->GetDesc(&frame);

    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(graphics->vertexShader(), nullptr, 0);
    context->PSSetShader(graphics->pixelShader(), nullptr, 0);
    ID3D11ShaderResourceView* const views[] = {frameView.Get()};
    context->PSSetShaderResources(0, 1, views);
    ID3D11Buffer* const buffers[] = {layoutBuffer.Get()};
    context->PSSetConstantBuffers(0, 1, buffers);
    ID3D11SamplerState* const samplers[] = {graphics->sampler(fitMode == FitTile)};
    context->PSSetSamplers(0, 1, samplers);

    for (VideoWindow& videoWindow : windows) {
        if (videoWindow.hidden)
            continue;
        // Nobody could see it at the last present: drawn only once a test present says it shows.
        if (videoWindow.occluded) {
            const HRESULT test = testOcclusion(videoWindow);
            if (FAILED(test))
                return test;
            if (test == S_FALSE)
                continue;
        }
        const RECT& screen = videoWindow.screenRect;
        const Layout layout = computeLayout(screen, spanRect, frame.Width, frame.Height, fitMode, background);
        context->UpdateSubresource(layoutBuffer.Get(), 0, nullptr, &layout, 0, 0);
        D3D11_VIEWPORT viewport{};
        viewport.Width = static_cast<float>(screen.right - screen.left);
        viewport.Height = static_cast<float>(screen.bottom - screen.top);
        viewport.MaxDepth = 1.0f;
        context->RSSetViewports(1, &viewport);
        ID3D11RenderTargetView* const targets[] = {videoWindow.targetView.Get()};
        context->OMSetRenderTargets(1, targets, nullptr);
        context->Draw(3, 0);
        // A busy queue only drops this window's frame; an occluded window is not a failure.
        const HRESULT presented = graphics->present(*videoWindow.swapChain.Get(), DXGI_PRESENT_DO_NOT_WAIT);
        if (presented == DXGI_STATUS_OCCLUDED)
            setOccluded(videoWindow, true);
        else if (FAILED(presented) && presented != DXGI_ERROR_WAS_STILL_DRAWING)
            return presented;
    }
    // A draw returns nothing: a device lost while drawing shows only in its removed reason.
    return graphics->removedReason();
}

void VideoWallpaper::releaseGraphics(bool keepFrame) noexcept
{
    std::vector<std::uint32_t>().swap(keptFrame);
    if (keepFrame && hasFrame && FAILED(keepFramePixels()))
        std::vector<std::uint32_t>().swap(keptFrame);
    // The engine's threads stop before the device manager they use goes.
    releaseEngine();
    // Nothing stays bound to the swap chains, whose windows get new ones on the next device.
    if (context) {
        context->ClearState();
        context->Flush();
    }
    for (VideoWindow& record : windows) {
        record.targetView.Reset();
        record.swapChain.Reset();
        setOccluded(record, false);
    }
    frameLost = frameLost || hasFrame;
    hasFrame = false;
    frameView.Reset();
    drawTexture.Reset();
    layoutBuffer.Reset();
    context.Reset();
    device.Reset();
    graphics.reset();
}

HRESULT VideoWallpaper::adoptGraphics(std::shared_ptr<VideoDevice> made) noexcept
{
    if (!made)
        return E_POINTER;
    if (const HRESULT hr = createGraphics(std::move(made)); FAILED(hr))
        return hr;
    if (const HRESULT hr = restoreKeptFrame(); FAILED(hr))
        return hr;
    for (VideoWindow& record : windows) {
        if (const HRESULT hr = createSwapChain(record); FAILED(hr))
            return hr;
    }
    return S_OK;
}

bool VideoWallpaper::deviceRemoved() noexcept
{
    return graphics && FAILED(graphics->removedReason());
}

HRESULT VideoWallpaper::restoreKeptFrame() noexcept
{
    if (keptFrame.empty())
        return S_OK;
    const D3D11_TEXTURE2D_DESC description = frameTextureDescription(keptWidth, keptHeight, D3D11_BIND_SHADER_RESOURCE);
    const D3D11_SUBRESOURCE_DATA pixels{keptFrame.data(), keptWidth * 4, 0};
    if (const HRESULT hr = device->CreateTexture2D(&description, &pixels, &drawTexture); FAILED(hr))
        return hr;
    if (const HRESULT hr = device->CreateShaderResourceView(drawTexture.Get(), nullptr, &frameView); FAILED(hr))
        return hr;
    std::vector<std::uint32_t>().swap(keptFrame);
    hasFrame = true;
    frameLost = false;
    return S_OK;
}
