/*
 * Stands in for the graphics services with faults the test controls. createDevice records each
 * requested adapter and can fail a set number of times. present counts calls and answers with
 * device removal, a one-shot loss or occlusion before it hands over to the real present, and
 * removedReason turns a pending draw loss into a lost device. Lost devices sit in lost_, found by
 * pointer, and present and removedReason both look there first, so a lost device keeps failing
 * while a newly made one works.
 */
#include "tests/support/faulty_graphics.h"

using Microsoft::WRL::ComPtr;

namespace {

ComPtr<ID3D11Device> deviceOf(IDXGISwapChain& swapChain) noexcept
{
    ComPtr<ID3D11Device> device;
    swapChain.GetDevice(IID_PPV_ARGS(&device));
    return device;
}

HWND windowOf(IDXGISwapChain& swapChain) noexcept
{
    DXGI_SWAP_CHAIN_DESC description{};
    return SUCCEEDED(swapChain.GetDesc(&description)) ? description.OutputWindow : nullptr;
}

} // namespace

void FaultyGraphics::lose(ID3D11Device* device, HRESULT reason)
{
    // A device that is already lost keeps its first reason, and a null device is ignored.
    if (device && !lostOf(device))
        lost_.push_back({device, reason});
}

const FaultyGraphics::Lost* FaultyGraphics::lostOf(ID3D11Device* device) const noexcept
{
    for (const Lost& lost : lost_) {
        if (lost.device.Get() == device)
            return &lost;
    }
    return nullptr;
}

HRESULT FaultyGraphics::createDevice(const LUID* adapter, MadeDevice& made) noexcept
{
    try {
        // Recorded before the failure countdown, so failed creations appear in creations too.
        creations.push_back(adapter ? std::optional<LUID>(*adapter) : std::nullopt);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (failCreations > 0) {
        --failCreations;
        made = MadeDevice{};
        return creationFailure;
    }
    // A real device on Wine's one adapter, taken to be on the adapter asked for.
    if (const HRESULT hr = GraphicsServices::createDevice(nullptr, made); FAILED(hr))
        return hr;
    made.adapter = adapter ? *adapter : defaultAdapter;
    return S_OK;
}

HRESULT FaultyGraphics::present(IDXGISwapChain& swapChain, UINT flags) noexcept
{
    const bool test = (flags & DXGI_PRESENT_TEST) != 0;
    ++(test ? testPresents : presents);
    const ComPtr<ID3D11Device> device = deviceOf(swapChain);
    if (lostOf(device.Get()))
        return DXGI_ERROR_DEVICE_REMOVED;
    // Test presents neither trigger nor use up a pending loss. The first real present clears it
    // before losing the device, so only that one present answers with the code.
    if (!test && FAILED(presentLoss_)) {
        const HRESULT code = presentLoss_;
        presentLoss_ = S_OK;
        try {
            lose(device.Get(), presentLossReason_);
        } catch (...) {
        }
        return code;
    }
    if (occluded.count(windowOf(swapChain)) != 0)
        return DXGI_STATUS_OCCLUDED;
    return GraphicsServices::present(swapChain, flags);
}

HRESULT FaultyGraphics::removedReason(ID3D11Device& device) noexcept
{
    // A pending draw loss falls on whichever device is asked about first.
    if (FAILED(drawLoss_)) {
        const HRESULT reason = drawLoss_;
        drawLoss_ = S_OK;
        try {
            lose(&device, reason);
        } catch (...) {
        }
    }
    if (const Lost* lost = lostOf(&device))
        return lost->reason;
    return GraphicsServices::removedReason(device);
}
