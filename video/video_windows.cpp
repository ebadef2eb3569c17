// One child window per display behind the desktop icons, each with its own swap chain, and
// which of them other windows hide.
#include "platform/win32_error.h"
#include "video/video_wallpaper.h"

namespace {

constexpr wchar_t kVideoWindowClass[] = L"Peltorine.Video";

} // namespace

LRESULT VideoWallpaper::handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_NCHITTEST:
        return HTTRANSPARENT; // the mouse goes through to the desktop
    case WM_ERASEBKGND:
        return 1; // the swap chain covers the whole window
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HRESULT VideoWallpaper::createWindows(const std::vector<RECT>& displays, const VideoHostLookup& findHost) noexcept
{
    destroyWindows();
    if (!graphics_)
        return E_UNEXPECTED;
    if (displays.empty() || !findHost)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    host_ = findHost();
    if (!host_.hostWindow)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (const HRESULT hr = windowClass_.registerClass(GetModuleHandleW(nullptr), {kVideoWindowClass}); FAILED(hr))
        return hr;

    spanRect_ = displays.front();
    for (const RECT& display : displays) {
        UnionRect(&spanRect_, &spanRect_, &display);
        if (const HRESULT hr = createWindow(display); FAILED(hr)) {
            destroyWindows();
            return hr;
        }
    }
    return S_OK;
}

HRESULT VideoWallpaper::createWindow(const RECT& display) noexcept
{
    // Displays left of or above the primary one have negative coordinates; the window's
    // position is in the host's client coordinates.
    RECT placed = display;
    MapWindowPoints(HWND_DESKTOP, host_.hostWindow, reinterpret_cast<POINT*>(&placed), 2);

    try {
        windows_.emplace_back();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    VideoWindow& record = windows_.back();
    record.screenRect = display;

    const DWORD exStyle = WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | (host_.noRedirectionBitmap ? WS_EX_LAYERED : 0);
    record.window.reset(CreateWindowExW(exStyle, kVideoWindowClass, L"", WS_CHILD, placed.left, placed.top,
                                        placed.right - placed.left, placed.bottom - placed.top, host_.hostWindow,
                                        nullptr, GetModuleHandleW(nullptr), this));
    if (!record.window)
        return failureFromLastError();
    if (host_.noRedirectionBitmap && !SetLayeredWindowAttributes(record.window.get(), 0, 255, LWA_ALPHA))
        return failureFromLastError();
    // Below the icon view inside "Progman", or at the top of the worker's children.
    if (!SetWindowPos(record.window.get(), host_.iconView ? host_.iconView : HWND_TOP, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE))
        return failureFromLastError();
    return createSwapChain(record);
}

// The window's swap chain and the view of its back buffer, on the device the video draws with.
HRESULT VideoWallpaper::createSwapChain(VideoWindow& record) noexcept
{
    if (!graphics_)
        return E_UNEXPECTED;
    const RECT& display = record.screenRect;
    DXGI_SWAP_CHAIN_DESC description{};
    description.BufferDesc.Width = static_cast<UINT>(display.right - display.left);
    description.BufferDesc.Height = static_cast<UINT>(display.bottom - display.top);
    description.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    description.SampleDesc.Count = 1;
    description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    description.BufferCount = 1;
    description.OutputWindow = record.window.get();
    description.Windowed = TRUE;
    // Sequential keeps the drawn frame in the back buffer after Present, so what a window shows
    // can be read back and presented again.
    description.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;
    record.targetView.Reset();
    record.swapChain.Reset();
    if (const HRESULT hr = graphics_->dxgiFactory()->CreateSwapChain(device_.Get(), &description, &record.swapChain);
        FAILED(hr))
        return hr;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> backBuffer;
    if (const HRESULT hr = record.swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer)); FAILED(hr))
        return hr;
    return device_->CreateRenderTargetView(backBuffer.Get(), nullptr, &record.targetView);
}

void VideoWallpaper::destroyWindows() noexcept
{
    // No view may stay bound to a swap chain that is about to go.
    if (context_)
        context_->OMSetRenderTargets(0, nullptr, nullptr);
    for (VideoWindow& record : windows_) {
        record.targetView.Reset();
        record.swapChain.Reset();
        // A window the shell took down with its host is gone already.
        if (IsWindow(record.window.get()))
            record.window.reset();
        else
            (void)record.window.release();
    }
    windows_.clear();
}

void VideoWallpaper::showWindows() noexcept
{
    for (const VideoWindow& record : windows_)
        ShowWindow(record.window.get(), SW_SHOWNOACTIVATE);
}

bool VideoWallpaper::windowsAlive() const noexcept
{
    if (!host_.hostWindow || !IsWindow(host_.hostWindow) || windows_.empty())
        return false;
    for (const VideoWindow& record : windows_) {
        if (!IsWindow(record.window.get()))
            return false;
    }
    return true;
}

void VideoWallpaper::setWindowHidden(std::size_t index, bool hidden) noexcept
{
    if (index < windows_.size())
        windows_[index].hidden = hidden;
}

void VideoWallpaper::setOccluded(VideoWindow& record, bool occluded) noexcept
{
    if (record.occluded != occluded)
        occlusionChanged_ = true;
    record.occluded = occluded;
}

bool VideoWallpaper::anyWindowOccluded() const noexcept
{
    for (const VideoWindow& record : windows_) {
        if (record.occluded)
            return true;
    }
    return false;
}

HRESULT VideoWallpaper::testOcclusion(VideoWindow& record) noexcept
{
    const HRESULT test = graphics_->present(*record.swapChain.Get(), DXGI_PRESENT_TEST);
    if (test == DXGI_STATUS_OCCLUDED)
        return S_FALSE;
    if (FAILED(test) && test != DXGI_ERROR_WAS_STILL_DRAWING)
        return test;
    setOccluded(record, false);
    return S_OK;
}

HRESULT VideoWallpaper::testOccludedWindows() noexcept
{
    if (!graphics_)
        return S_OK;
    for (VideoWindow& record : windows_) {
        if (!record.occluded || !record.swapChain)
            continue;
        if (const HRESULT hr = testOcclusion(record); FAILED(hr))
            return hr;
    }
    return S_OK;
}
