#pragma once
// Textures made from an Image: the whole image as one OpenGL texture, or the image cut into a
// grid of equal cells, one texture per cell, with the sampling parameters every bind applies.

#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "qel/image.h"

namespace qel {

class ITexture {
public:
    virtual ~ITexture() = default;
    // Builds the textures from the image; cell width and height 0 make one texture of it all.
    virtual bool load(const Image& image, unsigned cell_width, unsigned cell_height) = 0;
    virtual bool loadFile(const std::string& name, unsigned cell_width, unsigned cell_height) = 0;
    // Deletes the textures.
    virtual void clear() = 0;
    // Binds texture i and applies the parameters; an index out of range binds texture 0.
    virtual void bind(unsigned i) = 0;
    virtual bool empty() const = 0;
    virtual unsigned size() const = 0;
    // The setters act at the next upload or bind and return the value given.
    virtual GLenum setTarget(GLenum target) = 0;
    virtual GLenum setFormat(GLenum format) = 0;
    virtual GLenum setMagFilter(GLenum filter) = 0;
    virtual GLenum setMinFilter(GLenum filter) = 0;
    virtual GLenum setWrapS(GLenum wrap) = 0;
    virtual GLenum setWrapT(GLenum wrap) = 0;
    virtual GLenum setEnvMode(GLenum mode) = 0;
};

// How load cuts an image: refused, whole, or columns x rows cells taken row by row from the
// top-left (pixels beyond the last whole cell are not used).
struct TextureCut {
    bool accepted;
    bool whole;
    unsigned columns, rows;
};
TextureCut texture_cut(unsigned width, unsigned height, unsigned cell_width, unsigned cell_height);
// The pixels of cell i of a cut into cells of cell_width x cell_height.
Image texture_cell(const Image& image, const TextureCut& cut, unsigned i, unsigned cell_width, unsigned cell_height);

class Texture : public ITexture {
public:
    Texture();
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    bool load(const Image& image, unsigned cell_width, unsigned cell_height) override;
    bool loadFile(const std::string& name, unsigned cell_width, unsigned cell_height) override;
    void clear() override;
    void bind(unsigned i) override;
    bool empty() const override { return names.empty(); }
    unsigned size() const override { return static_cast<unsigned>(names.size()); }
    GLenum setTarget(GLenum v) override { return target = v; }
    GLenum setFormat(GLenum v) override { return format = v; }
    GLenum setMagFilter(GLenum v) override { return mag_filter = v; }
    GLenum setMinFilter(GLenum v) override { return min_filter = v; }
    GLenum setWrapS(GLenum v) override { return wrap_s = v; }
    GLenum setWrapT(GLenum v) override { return wrap_t = v; }
    GLenum setEnvMode(GLenum v) override { return env_mode = v; }

    GLenum target = GL_TEXTURE_2D;
    GLenum format = GL_RGBA;
    GLenum wrap_s = GL_CLAMP;
    GLenum wrap_t = GL_CLAMP;
    GLenum mag_filter = GL_LINEAR;
    GLenum min_filter = GL_LINEAR;
    GLenum env_mode = GL_MODULATE;
    std::vector<GLuint> names;

protected:
    void setDefaults();
    // Uploads the image into a new texture name, added to names.
    void upload(const Image& image);
    // Sampling parameters and environment of the bound texture.
    void applyParameters() const;
};

// A new texture with the defaults, owned by the caller.
std::unique_ptr<ITexture> create_texture();

} // namespace qel
