/*
 * Wraps one GL texture: its creation, its uploads from CPU memory and its blocking read-backs.
 * Each method binds what it needs and sets the pixel-store state it relies on, so calls may come
 * in any order once the texture exists, with the context current.
 */
#include "platform/gl/GlObjects.h"

#include <algorithm>
#include <bit>

namespace ovistra::platform::gl {

// Immutable storage cannot be resized, so another size needs a new Texture. On failure the id
// returns to 0 and the object tests false.
Texture::Texture(GLenum internalFormat, int width, int height, int levels)
    : format_(internalFormat), width_(width), height_(height), levels_(levels) {
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexStorage2D(GL_TEXTURE_2D, levels, internalFormat, width, height);
    if (glGetError() != GL_NO_ERROR) {
        reset();
    }
}

// Clears only the id: width(), height() and levels() keep their old values, so test the object
// before trusting them.
void Texture::reset() {
    if (id_ != 0) {
        glDeleteTextures(1, &id_);
        id_ = 0;
    }
}

void Texture::uploadFloats(const float* values) {
    // With an unpack buffer bound, GL would read the pointer as an offset into that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RED, GL_FLOAT, values);
}

void Texture::uploadBgra(const BgraView& image) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts the row length in texels: 7680 bytes a row become 1920.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.bytesPerRow / 4);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    image.data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

std::vector<float> Texture::readFloats() const {
    std::vector<float> out(static_cast<std::size_t>(width_) * height_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, id_);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, out.data());
    return out;
}

std::vector<std::uint8_t> Texture::readBgra() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, id_);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
    return out;
}

// One level per halving down to 1 x 1: 1920 x 1080 gives bit_width(1920) = 11, and sizes below 1
// count as 1.
int fullMipLevels(int width, int height) {
    const auto largest = static_cast<unsigned>(std::max({width, height, 1}));
    return std::bit_width(largest);
}

}  // namespace ovistra::platform::gl
