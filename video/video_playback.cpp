// Opening a video in the Media Engine, pulling its frames, pausing, and the object's end.
#include "platform/unique_handle.h"
#include "video/audio_streams.h"
#include "video/media_events.h"
#include "video/playable_container.h"
#include "video/video_libraries.h"
#include "video/video_wallpaper.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

constexpr USHORT kEngineHasMetadata = 1; // MF_MEDIA_ENGINE_READY_HAVE_METADATA

} // namespace

VideoWallpaper::~VideoWallpaper()
{
    // The engine's threads stop before anything they use goes away.
    if (engine_)
        engine_->Shutdown();
    destroyWindows();
    // The members release the rest in the reverse of their declaration: the buffer, the frame's
    // view and textures, this video's hold on the device, and the engine last.
}

HRESULT VideoWallpaper::open(const std::wstring& path, double position) noexcept
{
    const VideoLibraries* libraries = nullptr;
    if (const HRESULT hr = loadVideoLibraries(libraries); FAILED(hr))
        return hr;
    if (!graphics_) {
        if (const HRESULT hr = createGraphics(); FAILED(hr))
            return hr;
    }

    ComPtr<MediaEvents> events = adoptReference(new (std::nothrow) MediaEvents());
    if (!events)
        return E_OUTOFMEMORY;

    ComPtr<IMFAttributes> attributes;
    if (const HRESULT hr = libraries->createAttributes(&attributes, 3); FAILED(hr))
        return hr;
    if (const HRESULT hr = attributes->SetUnknown(MF_MEDIA_ENGINE_DXGI_MANAGER, graphics_->deviceManager()); FAILED(hr))
        return hr;
    if (const HRESULT hr = attributes->SetUnknown(MF_MEDIA_ENGINE_CALLBACK, events.Get()); FAILED(hr))
        return hr;
    if (const HRESULT hr = attributes->SetUINT32(MF_MEDIA_ENGINE_VIDEO_OUTPUT_FORMAT, DXGI_FORMAT_B8G8R8A8_UNORM);
        FAILED(hr))
        return hr;

    ComPtr<IMFMediaEngineClassFactory> factory;
    if (const HRESULT hr =
            CoCreateInstance(CLSID_MFMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
        FAILED(hr))
        return hr;
    ComPtr<IMFMediaEngine> made;
    if (const HRESULT hr = factory->CreateInstance(0, attributes.Get(), &made); FAILED(hr))
        return hr;
    if (const HRESULT hr = adoptEngine(std::move(made), std::move(events), position); FAILED(hr))
        return hr;

    if (const HRESULT hr = refuseUnplayableContainer(*engine_.Get(), path); FAILED(hr))
        return hr;
    const UniqueBstr source(SysAllocString(path.c_str()));
    if (!source)
        return E_OUTOFMEMORY;
    return engine_->SetSource(source.get());
}

HRESULT VideoWallpaper::openEngine(ComPtr<IMFMediaEngine> madeEngine, ComPtr<MediaEvents> sink,
                                   double position) noexcept
{
    if (!madeEngine || !sink)
        return E_POINTER;
    if (!graphics_) {
        if (const HRESULT hr = createGraphics(); FAILED(hr))
            return hr;
    }
    return adoptEngine(std::move(madeEngine), std::move(sink), position);
}

HRESULT VideoWallpaper::adoptEngine(ComPtr<IMFMediaEngine> madeEngine, ComPtr<MediaEvents> sink,
                                    double position) noexcept
{
    engine_ = std::move(madeEngine);
    engineEvents_ = std::move(sink);
    startPosition_ = position;
    engineLetGo_ = false;
    engineError_ = false;
    // Silent and endless; playback starts once the engine knows the file's streams.
    if (const HRESULT hr = engine_->SetMuted(TRUE); FAILED(hr))
        return hr;
    return engine_->SetLoop(TRUE);
}

bool VideoWallpaper::metadataLoaded() const noexcept
{
    return engineEvents_->seen(MF_MEDIA_ENGINE_EVENT_LOADEDMETADATA) || engine_->GetReadyState() >= kEngineHasMetadata;
}

D3D11_TEXTURE2D_DESC frameTextureDescription(UINT width, UINT height, UINT bindFlags) noexcept
{
    D3D11_TEXTURE2D_DESC description{};
    description.Width = width;
    description.Height = height;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    description.SampleDesc.Count = 1;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = bindFlags;
    return description;
}

// Once the engine has the file's metadata: the textures of the video's size, the saved
// position, no sound, and playback. S_FALSE while the engine is not that far yet.
HRESULT VideoWallpaper::startPlayback() noexcept
{
    if (!metadataLoaded())
        return S_FALSE;
    if (!engine_->HasVideo())
        return MF_E_INVALIDMEDIATYPE;
    DWORD width = 0;
    DWORD height = 0;
    if (const HRESULT hr = engine_->GetNativeVideoSize(&width, &height); FAILED(hr))
        return hr;
    if (width == 0 || height == 0)
        return MF_E_INVALIDMEDIATYPE;

    D3D11_TEXTURE2D_DESC description =
        frameTextureDescription(width, height, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    frameTexture_.Reset();
    if (const HRESULT hr = device_->CreateTexture2D(&description, nullptr, &frameTexture_); FAILED(hr))
        return hr;
    // A reopened engine keeps the copy of the last frame, which the windows may draw again
    // until its first frame comes.
    D3D11_TEXTURE2D_DESC kept{};
    if (drawTexture_)
        drawTexture_->GetDesc(&kept);
    if (!drawTexture_ || kept.Width != width || kept.Height != height) {
        frameView_.Reset();
        drawTexture_.Reset();
        hasFrame_ = false;
        description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (const HRESULT hr = device_->CreateTexture2D(&description, nullptr, &drawTexture_); FAILED(hr))
            return hr;
        if (const HRESULT hr = device_->CreateShaderResourceView(drawTexture_.Get(), nullptr, &frameView_); FAILED(hr))
            return hr;
    }

    // A saved position at or past the end, or an unknown duration, starts from the beginning;
    // so does a seek the engine refuses (Wine 8's answers E_NOTIMPL): the video still plays.
    const double duration = engine_->GetDuration();
    if (startPosition_ > 0.0 && !std::isnan(duration) && startPosition_ < duration)
        (void)engine_->SetCurrentTime(startPosition_);
    // Whatever the answer, the video plays: at worst its sound is decoded and thrown away.
    audioSelectionResult_ = deselectAudioStreams(*engine_.Get());
    if (const HRESULT hr = engine_->Play(); FAILED(hr))
        return hr;
    playing_ = true;
    playRequestedAt_ = clock_->tickCount();
    return S_OK;
}

bool VideoWallpaper::playbackStalled() const noexcept
{
    if (!playing_ || hasFrame_ || engineEvents_->seen(MF_MEDIA_ENGINE_EVENT_FIRSTFRAMEREADY) ||
        engineEvents_->seen(MF_MEDIA_ENGINE_EVENT_PLAYING))
        return false;
    return clock_->tickCount() - playRequestedAt_ >= kPlaybackStartTimeoutMs;
}

HRESULT VideoWallpaper::pumpFrame() noexcept
{
    engineError_ = false;
    // Nothing opened, nothing to draw yet.
    if (!engine_)
        return S_FALSE;

    // The engine's own error, asked for or reported with its event.
    std::optional<HRESULT> code;
    if (ComPtr<IMFMediaError> error; SUCCEEDED(engine_->GetError(&error)) && error)
        code = error->GetExtendedErrorCode();
    else if (engineEvents_->seen(MF_MEDIA_ENGINE_EVENT_ERROR))
        code = engineEvents_->errorCode();
    if (code) {
        engineError_ = true;
        return FAILED(*code) ? *code : MF_E_INVALID_FILE_FORMAT;
    }

    if (!playing_) {
        if (const HRESULT hr = startPlayback(); hr != S_OK)
            return hr;
    }

    LONGLONG frameTime = 0;
    if (const HRESULT hr = engine_->OnVideoStreamTick(&frameTime); hr != S_OK)
        return hr == S_FALSE && playbackStalled() ? kPlaybackStalled : hr;
    // Some engines answer S_OK for a frame they reported already: nothing new to transfer.
    if (hasFrame_ && frameTime == lastFrameTime_)
        return S_FALSE;

    D3D11_TEXTURE2D_DESC description{};
    frameTexture_->GetDesc(&description);
    const RECT target{0, 0, static_cast<LONG>(description.Width), static_cast<LONG>(description.Height)};
    const MFARGB border{0, 0, 0, 255}; // blue, green, red, alpha: opaque black

    // The frame must not stay bound as a shader input while the engine writes it.
    ID3D11ShaderResourceView* const noView = nullptr;
    context_->PSSetShaderResources(0, 1, &noView);
    const HRESULT result = engine_->TransferVideoFrame(frameTexture_.Get(), nullptr, &target, &border);
    if (FAILED(result))
        return result;
    frameLost_ = false;
    // Drawn from a copy: Wine's Direct3D went on sampling the first frame's contents of a texture
    // that the engine had written again, while a copy always carried the latest frame.
    context_->CopyResource(drawTexture_.Get(), frameTexture_.Get());
    // A step back is the loop starting over; a long step, frames the decoder dropped.
    if (hasFrame_ && lastFrameTime_ >= 0 && frameTime > lastFrameTime_) {
        const LONGLONG step = std::max<LONGLONG>(frameTime - lastFrameTime_, kShortestFrameWaitMs * 10'000LL);
        if (frameInterval_ == 0 || step < frameInterval_)
            frameInterval_ = step;
    }
    hasFrame_ = true;
    lastFrameTime_ = frameTime;
    return S_OK;
}

UINT VideoWallpaper::frameWaitMs(UINT fallback, bool newFrame) const noexcept
{
    if (!engine_ || !hasFrame_ || frameInterval_ == 0)
        return fallback;
    const double intervalMs = static_cast<double>(frameInterval_) / 10'000.0;
    // A frame after a new one, a little less (rounded down), so that the wakes drift ahead of the
    // frames, never behind them into a frame that would be passed over; a look that found nothing
    // came early, and the next is a quarter of a frame later.
    const double waitMs = newFrame ? std::floor(intervalMs) : std::ceil(intervalMs / 4.0);
    return static_cast<UINT>(std::clamp(waitMs, static_cast<double>(kShortestFrameWaitMs),
                                        static_cast<double>(kLongestFrameWaitMs)));
}

HRESULT VideoWallpaper::setPaused(bool paused) noexcept
{
    if (!engine_)
        return paused && engineReleased() ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_READY);
    return paused ? engine_->Pause() : engine_->Play();
}

double VideoWallpaper::position() const noexcept
{
    return engine_ ? engine_->GetCurrentTime() : startPosition_;
}

void VideoWallpaper::releaseEngine() noexcept
{
    if (!engine_)
        return;
    // An engine that has not started playing is still at the position it was to start from.
    if (playing_)
        startPosition_ = engine_->GetCurrentTime();
    engine_->Shutdown();
    engine_.Reset();
    engineEvents_.Reset();
    frameTexture_.Reset();
    playing_ = false;
    lastFrameTime_ = -1;
    engineLetGo_ = true;
    engineError_ = false;
}

