#include "video/graphics_services.h"

#include "video/video_libraries.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT kVideoDeviceFlags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;

// The adapter with this LUID in a fresh list of the system's adapters.
ComPtr<IDXGIAdapter1> findAdapter(const VideoLibraries& libraries, const LUID& wanted) noexcept
{
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(libraries.createFactory(IID_PPV_ARGS(&factory))))
        return nullptr;
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, &adapter)); ++i) {
        DXGI_ADAPTER_DESC1 description{};
        if (SUCCEEDED(adapter->GetDesc1(&description)) && sameAdapter(description.AdapterLuid, wanted))
            return adapter;
        adapter.Reset();
    }
    return nullptr;
}

} // namespace

HRESULT GraphicsServices::createDevice(const LUID* adapter, MadeDevice& made) noexcept
{
    made = MadeDevice{};
    const VideoLibraries* libraries = nullptr;
    if (const HRESULT hr = loadVideoLibraries(libraries); FAILED(hr))
        return hr;
    const ComPtr<IDXGIAdapter1> chosen = adapter ? findAdapter(*libraries, *adapter) : nullptr;
    // With an adapter of its own the driver type must be left unknown.
    if (const HRESULT hr = libraries->createDevice(
            chosen.Get(), chosen ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr, kVideoDeviceFlags,
            nullptr, 0, D3D11_SDK_VERSION, &made.device, nullptr, &made.context);
        FAILED(hr))
        return hr;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> used;
    DXGI_ADAPTER_DESC description{};
    if (SUCCEEDED(made.device.As(&dxgiDevice)) && SUCCEEDED(dxgiDevice->GetAdapter(&used)) &&
        SUCCEEDED(used->GetDesc(&description)))
        made.adapter = description.AdapterLuid;
    return S_OK;
}

bool GraphicsServices::factoryCurrent(IDXGIFactory& factory) noexcept
{
    ComPtr<IDXGIFactory1> current;
    return SUCCEEDED(factory.QueryInterface(IID_PPV_ARGS(&current))) && current->IsCurrent();
}

std::optional<LUID> GraphicsServices::adapterOfDisplay(const RECT& display) noexcept
{
    const HMONITOR monitor = MonitorFromRect(&display, MONITOR_DEFAULTTONULL);
    const VideoLibraries* libraries = nullptr;
    ComPtr<IDXGIFactory1> factory;
    if (!monitor || FAILED(loadVideoLibraries(libraries)) || FAILED(libraries->createFactory(IID_PPV_ARGS(&factory))))
        return std::nullopt;
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, &adapter)); ++i) {
        ComPtr<IDXGIOutput> output;
        for (UINT j = 0; SUCCEEDED(adapter->EnumOutputs(j, &output)); ++j) {
            DXGI_OUTPUT_DESC outputDescription{};
            DXGI_ADAPTER_DESC1 adapterDescription{};
            if (SUCCEEDED(output->GetDesc(&outputDescription)) && outputDescription.Monitor == monitor &&
                SUCCEEDED(adapter->GetDesc1(&adapterDescription)))
                return adapterDescription.AdapterLuid;
            output.Reset();
        }
        adapter.Reset();
    }
    return std::nullopt;
}

GraphicsServices& GraphicsServices::standard() noexcept
{
    static GraphicsServices services;
    return services;
}
