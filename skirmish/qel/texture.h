#pragma once
// Textures made from an Image: the whole image as one OpenGL texture, or the image cut into a
// grid of equal cells, one texture per cell, with the sampling parameters every bind applies.

#include <memory>
#include <string>
#include <vector>

#include "qel/image.h"

namespace qel {

// OpenGL's GLenum and GLuint, so that users of textures need no GL header.
using gl_enum = unsigned int;
using gl_name = unsigned int;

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
    virtual gl_enum setTarget(gl_enum target) = 0;
    virtual gl_enum setFormat(gl_enum format) = 0;
    virtual gl_enum setMagFilter(gl_enum filter) = 0;
    virtual gl_enum setMinFilter(gl_enum filter) = 0;
    virtual gl_enum setWrapS(gl_enum wrap) = 0;
    virtual gl_enum setWrapT(gl_enum wrap) = 0;
    virtual gl_enum setEnvMode(gl_enum mode) = 0;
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
    gl_enum setTarget(gl_enum v) override { return target = v; }
    gl_enum setFormat(gl_enum v) override { return format = v; }
    gl_enum setMagFilter(gl_enum v) override { return mag_filter = v; }
    gl_enum setMinFilter(gl_enum v) override { return min_filter = v; }
    gl_enum setWrapS(gl_enum v) override { return wrap_s = v; }
    gl_enum setWrapT(gl_enum v) override { return wrap_t = v; }
    gl_enum setEnvMode(gl_enum v) override { return env_mode = v; }

    // Set by the constructor: GL_TEXTURE_2D, GL_RGBA, GL_CLAMP, GL_CLAMP, GL_LINEAR, GL_LINEAR,
    // GL_MODULATE.
    gl_enum target = 0;
    gl_enum format = 0;
    gl_enum wrap_s = 0;
    gl_enum wrap_t = 0;
    gl_enum mag_filter = 0;
    gl_enum min_filter = 0;
    gl_enum env_mode = 0;
    std::vector<gl_name> names;

protected:
    void setDefaults();
    // Uploads the image into a new texture name, added to names, or (into not 0) replaces the
    // pixels of that texture, made before from an image of the same size and format.
    void upload(const Image& image, gl_name into = 0);
    // Sampling parameters and environment of the bound texture.
    void applyParameters() const;

private:
    // What the one texture made from a whole image holds; all 0 otherwise.
    struct Whole {
        unsigned width = 0, height = 0;
        gl_enum target = 0, format = 0;
        bool operator==(const Whole&) const = default;
    };
    Whole whole_;
};

// A new texture with the defaults, owned by the caller.
std::unique_ptr<ITexture> create_texture();

} // namespace qel
