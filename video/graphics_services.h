#pragma once
// The few Direct3D and DXGI calls through which the system tells the video that its graphics
// device was lost, that nobody can see a window, or that a display is driven by another adapter
// now. The program uses the standard instance; a test hands the video lifecycle one that loses
// the device, occludes a window or moves a display to another adapter at will, which Wine never
// does (it cannot remove a device, and it has one adapter).
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <optional>

// A device and its immediate context, and the adapter they were made on.
struct MadeDevice {
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    LUID adapter{0, 0};
};

[[nodiscard]] inline bool sameAdapter(const LUID& first, const LUID& second) noexcept
{
    return first.LowPart == second.LowPart && first.HighPart == second.HighPart;
}

// A call's answer that means the device is gone and everything made on it must be made again.
[[nodiscard]] constexpr bool deviceLostCode(HRESULT hr) noexcept
{
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG ||
           hr == DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

class GraphicsServices {
public:
    virtual ~GraphicsServices() = default;

    // A device for video (BGRA and video support) on the adapter with this LUID; on the default
    // adapter when adapter is null or no adapter has it.
    [[nodiscard]] virtual HRESULT createDevice(const LUID* adapter, MadeDevice& made) noexcept;
    // IDXGISwapChain::Present with sync interval 0.
    [[nodiscard]] virtual HRESULT present(IDXGISwapChain& swapChain, UINT flags) noexcept
    {
        return swapChain.Present(0, flags);
    }
    // S_OK while the device is there; else why it was removed (hung, reset, removed, driver error).
    [[nodiscard]] virtual HRESULT removedReason(ID3D11Device& device) noexcept
    {
        return device.GetDeviceRemovedReason();
    }
    // Whether the factory still describes the system's adapters as they are (IDXGIFactory1::IsCurrent);
    // false where it cannot tell.
    [[nodiscard]] virtual bool factoryCurrent(IDXGIFactory& factory) noexcept;
    // The adapter with an output on the display (a virtual-screen rectangle), as the system lists
    // its adapters now; nullopt when none is found.
    [[nodiscard]] virtual std::optional<LUID> adapterOfDisplay(const RECT& display) noexcept;

    static GraphicsServices& standard() noexcept;
};
