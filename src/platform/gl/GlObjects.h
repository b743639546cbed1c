#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/StereoGpu.h"

namespace ovistra::platform::gl {

// One 2D texture with immutable storage, owned (deleted with the object; the context must be
// current on the deleting thread, which for the renderer is the render thread).
class Texture {
public:
    Texture() = default;
    Texture(GLenum internalFormat, int width, int height, int levels = 1);
    ~Texture() { reset(); }
    Texture(Texture&& other) noexcept { *this = std::move(other); }
    Texture& operator=(Texture&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            format_ = other.format_;
            width_ = other.width_;
            height_ = other.height_;
            levels_ = other.levels_;
        }
        return *this;
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    void reset();
    explicit operator bool() const { return id_ != 0; }
    GLuint id() const { return id_; }
    GLenum format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int levels() const { return levels_; }
    GpuSize size() const { return {width_, height_}; }

    // Whole-texture uploads and read-backs (level 0), row 0 = texture row 0.
    void uploadFloats(const float* values);
    void uploadBgra(const BgraView& image);
    std::vector<float> readFloats() const;       // red channel of a float/unorm texture
    std::vector<std::uint8_t> readBgra() const;  // 4 bytes a texel

private:
    GLuint id_ = 0;
    GLenum format_ = 0;
    int width_ = 0;
    int height_ = 0;
    int levels_ = 0;
};

// Mip levels of a full chain for a w x h texture.
int fullMipLevels(int width, int height);

}  // namespace ovistra::platform::gl
