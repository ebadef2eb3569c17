// Drawing a frame into every video window with the fit mode, and the device that it draws with:
// lent, let go of when it is lost, and made again.
#include "video/video_layout.h"
#include "video/video_wallpaper.h"

HRESULT VideoWallpaper::createGraphics(std::shared_ptr<VideoDevice> shared) noexcept
{
    layoutBuffer_.Reset();
    graphics_.reset();
    if (shared) {
        graphics_ = std::move(shared);
    } else if (const HRESULT hr = VideoDevice::acquire(graphics_); FAILED(hr)) {
        return hr;
    }
    device_ = graphics_->device();
    context_ = graphics_->context();

    D3D11_BUFFER_DESC bufferDescription{};
    bufferDescription.ByteWidth = sizeof(VideoWindowLayout);
    bufferDescription.Usage = D3D11_USAGE_DEFAULT;
    bufferDescription.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    return device_->CreateBuffer(&bufferDescription, nullptr, &layoutBuffer_);
}

HRESULT VideoWallpaper::render(FitMode fitMode, COLORREF background) noexcept
{
    if (!windowsAlive())
        return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    if (!hasFrame_)
        return frameLost_ ? S_FALSE : HRESULT_FROM_WIN32(ERROR_NOT_READY);

    D3D11_TEXTURE2D_DESC frame{};
    drawTexture_->GetDesc(&frame);

    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(graphics_->vertexShader(), nullptr, 0);
    context_->PSSetShader(graphics_->pixelShader(), nullptr, 0);
    ID3D11ShaderResourceView* const views[] = {frameView_.Get()};
    context_->PSSetShaderResources(0, 1, views);
    ID3D11Buffer* const buffers[] = {layoutBuffer_.Get()};
    context_->PSSetConstantBuffers(0, 1, buffers);
    ID3D11SamplerState* const samplers[] = {graphics_->sampler(fitMode == FitTile)};
    context_->PSSetSamplers(0, 1, samplers);

    for (VideoWindow& videoWindow : windows_) {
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
        const VideoWindowLayout layout =
            computeLayout(screen, spanRect_, frame.Width, frame.Height, fitMode, background);
        context_->UpdateSubresource(layoutBuffer_.Get(), 0, nullptr, &layout, 0, 0);
        D3D11_VIEWPORT viewport{};
        viewport.Width = static_cast<float>(screen.right - screen.left);
        viewport.Height = static_cast<float>(screen.bottom - screen.top);
        viewport.MaxDepth = 1.0f;
        context_->RSSetViewports(1, &viewport);
        ID3D11RenderTargetView* const targets[] = {videoWindow.targetView.Get()};
        context_->OMSetRenderTargets(1, targets, nullptr);
        context_->Draw(3, 0);
        // A busy queue only drops this window's frame; an occluded window is not a failure.
        const HRESULT presented = graphics_->present(*videoWindow.swapChain.Get(), DXGI_PRESENT_DO_NOT_WAIT);
        if (presented == DXGI_STATUS_OCCLUDED)
            setOccluded(videoWindow, true);
        else if (FAILED(presented) && presented != DXGI_ERROR_WAS_STILL_DRAWING)
            return presented;
    }
    // A draw returns nothing: a device lost while drawing shows only in its removed reason.
    return graphics_->removedReason();
}

void VideoWallpaper::releaseGraphics(bool keepFrame) noexcept
{
    std::vector<std::uint32_t>().swap(keptFrame_);
    if (keepFrame && hasFrame_ && FAILED(keepFramePixels()))
        std::vector<std::uint32_t>().swap(keptFrame_);
    // The engine's threads stop before the device manager they use goes.
    releaseEngine();
    // Nothing stays bound to the swap chains, whose windows get new ones on the next device.
    if (context_) {
        context_->ClearState();
        context_->Flush();
    }
    for (VideoWindow& record : windows_) {
        record.targetView.Reset();
        record.swapChain.Reset();
        setOccluded(record, false);
    }
    frameLost_ = frameLost_ || hasFrame_;
    hasFrame_ = false;
    frameView_.Reset();
    drawTexture_.Reset();
    layoutBuffer_.Reset();
    context_.Reset();
    device_.Reset();
    graphics_.reset();
}

HRESULT VideoWallpaper::adoptGraphics(std::shared_ptr<VideoDevice> made) noexcept
{
    if (!made)
        return E_POINTER;
    if (const HRESULT hr = createGraphics(std::move(made)); FAILED(hr))
        return hr;
    if (const HRESULT hr = restoreKeptFrame(); FAILED(hr))
        return hr;
    for (VideoWindow& record : windows_) {
        if (const HRESULT hr = createSwapChain(record); FAILED(hr))
            return hr;
    }
    return S_OK;
}

bool VideoWallpaper::deviceRemoved() noexcept
{
    return graphics_ && FAILED(graphics_->removedReason());
}

HRESULT VideoWallpaper::restoreKeptFrame() noexcept
{
    if (keptFrame_.empty())
        return S_OK;
    const D3D11_TEXTURE2D_DESC description =
        frameTextureDescription(keptWidth_, keptHeight_, D3D11_BIND_SHADER_RESOURCE);
    const D3D11_SUBRESOURCE_DATA pixels{keptFrame_.data(), keptWidth_ * 4, 0};
    if (const HRESULT hr = device_->CreateTexture2D(&description, &pixels, &drawTexture_); FAILED(hr))
        return hr;
    if (const HRESULT hr = device_->CreateShaderResourceView(drawTexture_.Get(), nullptr, &frameView_); FAILED(hr))
        return hr;
    std::vector<std::uint32_t>().swap(keptFrame_);
    hasFrame_ = true;
    frameLost_ = false;
    return S_OK;
}
