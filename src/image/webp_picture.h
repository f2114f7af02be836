// libwebp's picture as an owning type, for the still and the animation encoders.
#pragma once

#include <webp/encode.h>

namespace orlinex::image::detail {

// libwebp's picture, freed with WebPPictureFree on every path.
class Picture {
public:
    Picture() { initialised_ = WebPPictureInit(&pic_) != 0; }
    ~Picture() {
        if (initialised_) WebPPictureFree(&pic_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool initialised() const { return initialised_; }
    WebPPicture* get() { return &pic_; }

private:
    WebPPicture pic_{};
    bool initialised_ = false;
};

}  // namespace orlinex::image::detail
