#pragma once
// The graphics device the videos decode into and draw with, and what belongs to it: the shader
// pair, the samplers, and the DXGI device manager through which the Media Engine reaches the
// device from its own threads. One device is lent to every video while videos are in use: a
// switch then creates no device, and the Media Engine's references to the device it decoded
// into (Wine keeps some for good) are to one device, not to one per video. A device that was
// lost is lent to no new video; the videos that used it make everything again on a new one.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>

#include "video/graphics_services.h"
#include "video/media_foundation.h"

class VideoDevice {
public:
    // A new device with its shaders, samplers and device manager, made through services on the
    // adapter with that LUID (null: the default adapter).
    [[nodiscard]] static HRESULT create(std::shared_ptr<VideoDevice>& device,
                                        GraphicsServices& services = GraphicsServices::standard(),
                                        const LUID* adapter = nullptr) noexcept;
    // The device that videos of this process use now, or a new one when none is in use (or the
    // one in use was lost, or is another services'): two videos alive at once (one opening while
    // the other plays) share one device, which goes with the last of its holders.
    [[nodiscard]] static HRESULT acquire(std::shared_ptr<VideoDevice>& device,
                                         GraphicsServices& services = GraphicsServices::standard(),
                                         const LUID* adapter = nullptr) noexcept;

    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

    [[nodiscard]] ID3D11Device* device() const noexcept { return device_.Get(); }
    [[nodiscard]] ID3D11DeviceContext* context() const noexcept { return context_.Get(); }
    [[nodiscard]] IDXGIFactory* dxgiFactory() const noexcept { return dxgiFactory_.Get(); }
    [[nodiscard]] IMFDXGIDeviceManager* deviceManager() const noexcept { return deviceManager_.Get(); }
    [[nodiscard]] ID3D11VertexShader* vertexShader() const noexcept { return vertexShader_.Get(); }
    [[nodiscard]] ID3D11PixelShader* pixelShader() const noexcept { return pixelShader_.Get(); }
    // Clamped for every fit but Tile, which wraps.
    [[nodiscard]] ID3D11SamplerState* sampler(bool wrapped) const noexcept
    {
        return wrapped ? wrapSampler_.Get() : clampSampler_.Get();
    }
    // The adapter the device was made on.
    [[nodiscard]] const LUID& adapter() const noexcept { return adapter_; }

    // Presents a window's swap chain (sync interval 0) through the services.
    [[nodiscard]] HRESULT present(IDXGISwapChain& swapChain, UINT flags) noexcept
    {
        return services_->present(swapChain, flags);
    }
    // S_OK while the device is there, else why it was removed.
    [[nodiscard]] HRESULT removedReason() noexcept { return services_->removedReason(*device_.Get()); }
    // Whether the adapters are still as they were when the device was made.
    [[nodiscard]] bool factoryCurrent() noexcept { return services_->factoryCurrent(*dxgiFactory_.Get()); }
    [[nodiscard]] GraphicsServices& services() const noexcept { return *services_; }

    // The device was lost, or is left for one on another adapter: no new video is lent it.
    void retire() noexcept { retired_ = true; }
    [[nodiscard]] bool retired() const noexcept { return retired_; }

private:
    explicit VideoDevice(GraphicsServices& services) noexcept : services_(&services) {}
    [[nodiscard]] HRESULT initialize(const LUID* wantedAdapter) noexcept;

    GraphicsServices* services_;
    LUID adapter_{0, 0};
    std::atomic<bool> retired_{false};

    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
    Microsoft::WRL::ComPtr<IDXGIFactory> dxgiFactory_;
    Microsoft::WRL::ComPtr<IMFDXGIDeviceManager> deviceManager_;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader_;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader_;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> clampSampler_;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> wrapSampler_;
};
