#pragma once
// GraphicsServices that lose the device, occlude a window or move a display to another adapter
// when the test says so: what Wine never does (it cannot remove a device and has one adapter).
// Everything else is the system's own: the devices are real, and so are the presents that are
// not made to fail.
//
//     FaultyGraphics graphics;
//     VideoWorld world(opener, &graphics);
//     graphics.loseAtPresent(DXGI_ERROR_DEVICE_REMOVED);  // the next present loses the device
//     world.tick();                                       // made again, no message
//
// A device lost through it stays lost: its presents answer DXGI_ERROR_DEVICE_REMOVED and its
// removed reason the reason given, as a removed device's would, while a new device is fine.
// Used on the test's thread only.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "video/graphics_services.h"

class FaultyGraphics final : public GraphicsServices {
public:
    // The next present of a frame answers `code` and loses the device; its removed reason answers
    // `reason` afterwards (the code itself unless given).
    void loseAtPresent(HRESULT code, HRESULT reason = S_OK) noexcept
    {
        presentLoss_ = code;
        presentLossReason_ = FAILED(reason) ? reason : code;
    }
    // The next frame's draw loses the device: its removed reason answers `reason` afterwards.
    void loseAtDraw(HRESULT reason) noexcept { drawLoss_ = reason; }
    // Loses the device the video draws with now, as a driver update would between two frames.
    void lose(ID3D11Device* device, HRESULT reason);

    // --- What the services answer ---
    // The next `failCreations` devices are not made: createDevice answers `creationFailure`.
    int failCreations = 0;
    HRESULT creationFailure = DXGI_ERROR_UNSUPPORTED;
    // The adapter each new device is made on when none is asked for; the adapter asked for otherwise.
    LUID defaultAdapter{1, 0};
    // The adapter that drives every display; nullopt: none is found (the device stays where it is).
    std::optional<LUID> displayAdapter = LUID{1, 0};
    // What IsCurrent answers for every factory.
    bool factoryIsCurrent = true;
    // Windows whose presents answer DXGI_STATUS_OCCLUDED (test presents too) and show nothing.
    std::set<HWND> occluded;

    // --- What the services were asked ---
    // The adapter asked for by each device made (nullopt: the default), in order.
    std::vector<std::optional<LUID>> creations;
    int presents = 0;
    int testPresents = 0;

    HRESULT createDevice(const LUID* adapter, MadeDevice& made) noexcept override;
    HRESULT present(IDXGISwapChain& swapChain, UINT flags) noexcept override;
    HRESULT removedReason(ID3D11Device& device) noexcept override;
    bool factoryCurrent(IDXGIFactory&) noexcept override { return factoryIsCurrent; }
    std::optional<LUID> adapterOfDisplay(const RECT&) noexcept override { return displayAdapter; }

private:
    struct Lost {
        Microsoft::WRL::ComPtr<ID3D11Device> device; // kept, so that no new device takes its address
        HRESULT reason;
    };
    const Lost* lostOf(ID3D11Device* device) const noexcept;

    HRESULT presentLoss_ = S_OK;
    HRESULT presentLossReason_ = S_OK;
    HRESULT drawLoss_ = S_OK;
    std::vector<Lost> lost_;
};
