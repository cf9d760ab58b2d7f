/*
 * Turns an image file or an array of 32-bit pixels into an OpenGL texture owned by the returned
 * object. A file is decoded first and then takes the same path as raw pixels, where alpha is
 * measured on the CPU before the upload. Creation and destruction both need the GL context to be
 * current.
 */
#include "platform/windowed/texture.h"

#include "platform/windowed/image_file.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace gfx {

std::unique_ptr<Texture> Texture::FromFile(const std::string& path, std::string* why)
{
    Image image;
    if (!ReadImage(path, image, why)) return nullptr;
    return FromPixels(image.width, image.height, image.pixels.data());
}

std::unique_ptr<Texture> Texture::FromPixels(int width, int height, const Color* pixels)
{
    if (width <= 0 || height <= 0 || pixels == nullptr) return nullptr;
    std::unique_ptr<Texture> t(new Texture);
    t->width_ = width;
    t->height_ = height;
    Box& b = t->seen_;
    // Starts inside out, so the first visible texel sets all four edges: a lone one at (2, 1)
    // gives {2, 1, 3, 2}.
    b = {width, height, 0, 0};
    Color least = 255;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Color alpha = pixels[static_cast<size_t>(y) * width + x] >> 24;
            least = std::min(least, alpha);
            if (alpha != 0)
                b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
        }
    // A visible texel makes right at least 1, so 0 means none was found.
    if (b.right == 0) b = {};
    t->leastAlpha_ = static_cast<int>(least);
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return nullptr;
    t->id_ = id;
    // The caller's binding is put back after the upload.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // 0xAARRGGBB words are the bytes B, G, R, A in memory.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return t;
}

Texture::~Texture()
{
    if (id_ != 0) {
        const GLuint id = id_;
        glDeleteTextures(1, &id);
    }
}

} // namespace gfx
