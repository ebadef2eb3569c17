#include "video/playable_container.h"

#include "common/picture_files.h"
#include "platform/unique_handle.h"

HRESULT refuseUnplayableContainer(IMFMediaEngine& engine, const std::wstring& path) noexcept
{
    const wchar_t* mimeType = videoMimeTypeOf(path);
    if (!mimeType)
        return S_OK;
    const UniqueBstr type(SysAllocString(mimeType));
    MF_MEDIA_ENGINE_CANPLAY answer = MF_MEDIA_ENGINE_CANPLAY_MAYBE;
    if (type && SUCCEEDED(engine.CanPlayType(type.get(), &answer)) && answer == MF_MEDIA_ENGINE_CANPLAY_NOT_SUPPORTED)
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    return S_OK;
}
