#pragma once
// The shell reads fewer formats than the imaging component decodes (an icon, a DDS texture, a
// codec installed for the user alone): such a picture reaches the desktop as a PNG copy.
#include <windows.h>
#include <wincodec.h>

#include <string>

// Writes the first frame of picture to target as a PNG file. S_FALSE, writing nothing, when the
// picture is a PNG, JPEG or BMP, which every shell reads: its refusal has another cause, which a
// copy would meet as well.
[[nodiscard]] HRESULT writeShellCopy(IWICImagingFactory& imaging, const std::wstring& picture,
                                     const std::wstring& target) noexcept;
