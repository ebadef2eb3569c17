#pragma once
// The Media Engine may know at once that it cannot open a video's container.
#include <windows.h>

#include <string>

#include "video/media_foundation.h"

// MF_E_UNSUPPORTED_BYTESTREAM_TYPE when the engine answers that it cannot play the container of
// path (asked by its MIME type); S_OK when it may, or cannot tell, and the file is left to try.
[[nodiscard]] HRESULT refuseUnplayableContainer(IMFMediaEngine& engine, const std::wstring& path) noexcept;
