#pragma once
// The picture extensions a test stands in for what the machine's decoders declare, put back as
// they were when it ends:
//
//     const ScopedPictureExtensions webp({L".webp"});
#include <string>
#include <vector>

#include "common/picture_files.h"

class ScopedPictureExtensions {
public:
    explicit ScopedPictureExtensions(const std::vector<std::wstring>& extensions) : before_(acceptedPictureExtensions())
    {
        acceptPictureExtensions(extensions);
    }
    ~ScopedPictureExtensions() { acceptPictureExtensions(before_); }
    ScopedPictureExtensions(const ScopedPictureExtensions&) = delete;
    ScopedPictureExtensions& operator=(const ScopedPictureExtensions&) = delete;

private:
    std::vector<std::wstring> before_;
};
