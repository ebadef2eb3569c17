#pragma once
// One video wallpaper: the Media Engine that decodes an H.264 MP4 into a Direct3D 11 texture,
// the graphics device and the tiny shader that draws the frame with a fit mode, and one
// window per display behind the desktop icons. Used on the user-interface thread only; the
// Media Engine's threads reach only the MediaEvents sink and, through the DXGI device
// manager, the device. Direct3D and Media Foundation headers stay inside video/.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_services.h"
#include "platform/unique_handle.h"
#include "platform/window_class.h"
#include "settings/png_file.h"
#include "video/media_events.h"
#include "video/media_foundation.h"
#include "video/video_device.h"
#include "video/video_host.h"
#include "wallpaper/desktop_snapshot.h"

// Once playback has been asked for, the first frame (or the engine's word that it plays) must
// come within this time of the clock; otherwise the engine is taken as stalled, as one that
// cannot play its file's sound on a machine without a sound output does.
inline constexpr std::uint64_t kPlaybackStartTimeoutMs = 5000;
inline constexpr HRESULT kPlaybackStalled = static_cast<HRESULT>(0x800705B4); // HRESULT_FROM_WIN32(ERROR_TIMEOUT)
// Frames closer together than this (250 a second) are taken as this far apart.
inline constexpr UINT kShortestFrameWaitMs = 4;
// The longest wait for a new frame: a video of fewer than 20 frames a second is looked at more
// often than it has frames. It also bounds a frame interval taken from frames that came far apart
// (the decoder late at the start, or a wait of the program's), which only shorter steps correct.
inline constexpr UINT kLongestFrameWaitMs = 50;

// One window per target display, in the order of the display list. The members go in the
// reverse of their order: the view (it holds the swap chain's back buffer), the swap chain,
// then the window.
struct VideoWindow {
    UniqueWindow window;
    RECT screenRect{0, 0, 0, 0}; // the display, in virtual-screen pixels
    bool hidden = false;         // other windows cover it: it is neither drawn nor presented
    // Present answered DXGI_STATUS_OCCLUDED: nobody can see it, so it is drawn again only once a
    // test present says that it shows.
    bool occluded = false;
    Microsoft::WRL::ComPtr<IDXGISwapChain> swapChain;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> targetView;
};

class VideoWallpaper {
public:
    VideoWallpaper() noexcept = default;
    ~VideoWallpaper();
    VideoWallpaper(const VideoWallpaper&) = delete;
    VideoWallpaper& operator=(const VideoWallpaper&) = delete;

    // Playback. Without a device lent through createGraphics, open takes the one videos of this
    // process use, or a new one.
    [[nodiscard]] HRESULT open(const std::wstring& path, double startPosition) noexcept;
    // An engine made elsewhere, with its notification sink (the tests' stand-in): the graphics,
    // silence and loop as open gives them, without a source.
    [[nodiscard]] HRESULT openEngine(Microsoft::WRL::ComPtr<IMFMediaEngine> madeEngine,
                                     Microsoft::WRL::ComPtr<MediaEvents> sink, double startPosition) noexcept;
    // The clock of the start's stall check; the system's unless a test hands in its own.
    void useClock(SystemServices& system) noexcept { clock_ = &system; }
    // S_OK: a new frame is in frameTexture; S_FALSE: nothing new to draw; negative: failure
    // (kPlaybackStalled: no first frame within kPlaybackStartTimeoutMs of the start).
    [[nodiscard]] HRESULT pumpFrame() noexcept;
    // How long to wait before looking for a new frame, in ms, after a look that found one
    // (newFrame) or none: the video's frame interval after a new frame, a quarter of it after
    // none. `fallback` until two frames have given the frame interval (the shortest step between
    // their presentation times). Wall time, not the engine's clock, which some engines move only
    // with the frames they show.
    [[nodiscard]] UINT frameWaitMs(UINT fallback, bool newFrame) const noexcept;
    // Without an engine (let go of) nothing plays: a pause succeeds, playing needs a new engine.
    [[nodiscard]] HRESULT setPaused(bool paused) noexcept;
    // The playing position in seconds; where playback stopped once the engine was let go of.
    [[nodiscard]] double position() const noexcept;
    // A video paused for long lets its engine and the decoding's texture go; the windows keep
    // the last frame, which can still be drawn again and saved.
    void releaseEngine() noexcept;
    [[nodiscard]] bool engineReleased() const noexcept { return !engine_ && engineLetGo_; }
    // The last failure of pumpFrame was the engine's own error (a decoder that failed), not the
    // device's or the program's.
    [[nodiscard]] bool engineFailed() const noexcept { return engineError_; }

    // Drawing: with shared, the video decodes into and draws with that device; without, with the
    // device other videos of the process use, or a new one.
    [[nodiscard]] HRESULT createGraphics(std::shared_ptr<VideoDevice> shared = {}) noexcept;
    // Draws the frame into every window that shows. S_FALSE: the frame went with a lost device and
    // the new one has none yet; the windows keep showing what they showed.
    [[nodiscard]] HRESULT render(FitMode fitMode, COLORREF background) noexcept;
    // The device was lost, or is left for one on another adapter: lets go of the engine (keeping
    // its position) and of everything made on the device, the swap chains and their views, the
    // textures and the video's hold on the device. The windows stay and keep what they show. With
    // keepFrame (a device that is still there) the frame is read back first, to be drawn again
    // on the next device.
    void releaseGraphics(bool keepFrame = false) noexcept;
    // Everything made again on a new device: the drawing's objects, the frame kept by
    // releaseGraphics, and a swap chain for each window. The engine is opened again apart (the
    // opener of the lifecycle).
    [[nodiscard]] HRESULT adoptGraphics(std::shared_ptr<VideoDevice> made) noexcept;
    // The device's removed reason says it is gone.
    [[nodiscard]] bool deviceRemoved() noexcept;
    // The device videos draw with, or null while it is being made again.
    [[nodiscard]] VideoDevice* videoDevice() const noexcept { return graphics_.get(); }

    // Windows behind the desktop icons. findHost is asked for the shell's host window each time
    // the windows are built, because the shell may have recreated it.
    [[nodiscard]] HRESULT createWindows(const std::vector<RECT>& displays, const VideoHostLookup& findHost) noexcept;
    void destroyWindows() noexcept;
    void showWindows() noexcept;
    [[nodiscard]] bool windowsAlive() const noexcept;
    // Marks the window of one display hidden (render passes it by) or visible again.
    void setWindowHidden(std::size_t index, bool hidden) noexcept;
    [[nodiscard]] bool anyWindowOccluded() const noexcept;
    // A test present for every occluded window; one that shows again is no longer occluded.
    [[nodiscard]] HRESULT testOccludedWindows() noexcept;
    // Whether a window became occluded or showed again since the last call.
    [[nodiscard]] bool takeOcclusionChange() noexcept { return std::exchange(occlusionChanged_, false); }

    // Frame capture: the frame last transferred, at the video's native size, as a PNG file.
    [[nodiscard]] HRESULT saveFramePng(IWICImagingFactory* imagingFactory, const std::wstring& path) noexcept;

    // Read-only views for the benchmark and the tests.
    [[nodiscard]] const std::vector<VideoWindow>& videoWindows() const noexcept { return windows_; }
    [[nodiscard]] ID3D11Device* graphicsDevice() const noexcept { return device_.Get(); }
    [[nodiscard]] ID3D11DeviceContext* graphicsContext() const noexcept { return context_.Get(); }
    [[nodiscard]] bool hasVideoFrame() const noexcept { return hasFrame_; }
    // Playback has been asked for (the engine had the file's metadata).
    [[nodiscard]] bool playRequested() const noexcept { return playing_; }
    // What deselecting the sound answered before playback (deselectAudioStreams); E_PENDING
    // until then.
    [[nodiscard]] HRESULT audioSelection() const noexcept { return audioSelectionResult_; }
    [[nodiscard]] const VideoHost& videoHost() const noexcept { return host_; }

private:
    [[nodiscard]] HRESULT adoptEngine(Microsoft::WRL::ComPtr<IMFMediaEngine> madeEngine,
                                      Microsoft::WRL::ComPtr<MediaEvents> sink, double position) noexcept;
    [[nodiscard]] bool metadataLoaded() const noexcept;
    [[nodiscard]] HRESULT startPlayback() noexcept;
    // Playback was asked for long enough ago, and neither a frame nor the engine's word came.
    [[nodiscard]] bool playbackStalled() const noexcept;
    [[nodiscard]] HRESULT createWindow(const RECT& display) noexcept;
    [[nodiscard]] HRESULT createSwapChain(VideoWindow& record) noexcept;
    // Copies the frame into a texture the processor can read, and hands its mapped rows to use.
    template <typename Use>
    [[nodiscard]] HRESULT readFrame(Use&& use) noexcept;
    [[nodiscard]] HRESULT keepFramePixels() noexcept;
    [[nodiscard]] HRESULT restoreKeptFrame() noexcept;
    void setOccluded(VideoWindow& record, bool occluded) noexcept;
    // A test present of an occluded window: S_OK, it shows again; S_FALSE, it is still occluded.
    [[nodiscard]] HRESULT testOcclusion(VideoWindow& record) noexcept;
    // The video windows' messages: the mouse goes through them to the desktop.
    LRESULT handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    VideoHost host_;
    // "Peltorine.Video", shared by every video that has windows; it goes after them.
    WindowClass<VideoWallpaper, &VideoWallpaper::handleWindowMessage> windowClass_;
    std::vector<VideoWindow> windows_;
    RECT spanRect_{0, 0, 0, 0};
    double startPosition_ = 0.0;
    bool playing_ = false;
    bool hasFrame_ = false;
    // The frame went with a lost device; the windows still show it.
    bool frameLost_ = false;
    // The engine was let go of (paused for long, or the device lost); the lifecycle makes a new one.
    bool engineLetGo_ = false;
    bool engineError_ = false;
    bool occlusionChanged_ = false;
    // The frame read back from a device that was left, until the next device has it: B8G8R8A8
    // pixels, rows of keptWidth.
    std::vector<std::uint32_t> keptFrame_;
    UINT keptWidth_ = 0;
    UINT keptHeight_ = 0;
    // The presentation time of the frame last transferred: a tick that reports the same time
    // again has nothing new.
    LONGLONG lastFrameTime_ = -1;
    // The shortest step between the presentation times of two frames in a row; 0 until known.
    LONGLONG frameInterval_ = 0;
    SystemServices* clock_ = &SystemServices::standard();
    std::uint64_t playRequestedAt_ = 0;
    HRESULT audioSelectionResult_ = E_PENDING;
    Microsoft::WRL::ComPtr<MediaEvents> engineEvents_;
    Microsoft::WRL::ComPtr<IMFMediaEngine> engine_;
    std::shared_ptr<VideoDevice> graphics_;
    // The device's own, for short.
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> frameTexture_; // the engine transfers into this
    Microsoft::WRL::ComPtr<ID3D11Texture2D> drawTexture_;  // a copy of it, which the shader samples
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> frameView_;
    Microsoft::WRL::ComPtr<ID3D11Buffer> layoutBuffer_;
};

// A B8G8R8A8 texture of a frame's size, one level and one sample, for the GPU alone.
[[nodiscard]] D3D11_TEXTURE2D_DESC frameTextureDescription(UINT width, UINT height, UINT bindFlags) noexcept;
