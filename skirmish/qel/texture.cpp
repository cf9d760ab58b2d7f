#include "qel/texture.h"

#include <GL/glew.h>

#include <type_traits>

namespace qel {

static_assert(std::is_same_v<gl_enum, GLenum> && std::is_same_v<gl_name, GLuint>);

TextureCut texture_cut(unsigned width, unsigned height, unsigned cell_width, unsigned cell_height)
{
    if (width < 16) return {false, false, 0, 0};
    if (cell_width == 0) return {cell_height == 0, true, 0, 0};
    if (cell_width < 16 || cell_height < 16) return {false, false, 0, 0};
    return {true, false, width / cell_width, height / cell_height};
}

Image texture_cell(const Image& image, const TextureCut& cut, unsigned i, unsigned cell_width, unsigned cell_height)
{
    const unsigned x0 = (i % cut.columns) * cell_width;
    const unsigned y0 = (i / cut.columns) * cell_height;
    Image cell(cell_width, cell_height);
    for (unsigned y = 0; y < cell_height; ++y)
        for (unsigned x = 0; x < cell_width; ++x) cell.at(x, y) = image.at(x0 + x, y0 + y);
    return cell;
}

Texture::Texture()
{
    setDefaults();
}

Texture::~Texture()
{
    clear();
}

void Texture::setDefaults()
{
    setTarget(GL_TEXTURE_2D);
    setFormat(GL_RGBA);
    setMagFilter(GL_LINEAR);
    setMinFilter(GL_LINEAR);
    setWrapS(GL_CLAMP);
    setWrapT(GL_CLAMP);
    setEnvMode(GL_MODULATE);
}

bool Texture::load(const Image& image, unsigned cell_width, unsigned cell_height)
{
    // Public members may disagree; such an image is not read.
    const bool readable = image.pixels.size() == std::size_t(image.width) * image.height;
    const TextureCut cut = texture_cut(image.width, image.height, cell_width, cell_height);
    // A whole image of the size and format held already goes into the same texture: a picture
    // renewed again and again (a map of what is seen) must not make a texture each time, whose
    // storage a driver may never give back.
    if (readable && cut.accepted && cut.whole && names.size() == 1 && whole_ == Whole{image.width, image.height, target, format}) {
        upload(image, names[0]);
        return true;
    }
    clear();
    if (!readable || !cut.accepted) return false;
    if (cut.whole) {
        upload(image);
        whole_ = Whole{image.width, image.height, target, format};
        return true;
    }
    const unsigned cells = cut.columns * cut.rows;
    names.reserve(cells);
    for (unsigned i = 0; i < cells; ++i) upload(texture_cell(image, cut, i, cell_width, cell_height));
    return true;
}

bool Texture::loadFile(const std::string& name, unsigned cell_width, unsigned cell_height)
{
    Image image;
    if (!image.load(name)) return false;
    return load(image, cell_width, cell_height);
}

void Texture::clear()
{
    if (names.empty()) return;
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    names.clear();
    whole_ = Whole{};
}

void Texture::bind(unsigned i)
{
    if (i < size()) {
        glBindTexture(target, names[i]);
        applyParameters();
    } else {
        glBindTexture(target, 0);
    }
}

void Texture::applyParameters() const
{
    static const GLfloat white[4] = {1, 1, 1, 1};
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_s));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_t));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag_filter));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(env_mode));
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
}

void Texture::upload(const Image& image, gl_name into)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint name = into;
    if (!name) {
        glGenTextures(1, &name);
        names.push_back(name);
    }
    glBindTexture(target, name);
    applyParameters();
    const auto w = static_cast<GLsizei>(image.width);
    const auto h = static_cast<GLsizei>(image.height);
    const std::size_t n = image.pixels.size();
    std::vector<GLubyte> buffer;
    // The same texture gets new pixels; a new one gets its storage and pixels.
    auto image_2d = [&](GLint components, GLenum pixel_format, const void* pixels) {
        if (into)
            glTexSubImage2D(target, 0, 0, 0, w, h, pixel_format, GL_UNSIGNED_BYTE, pixels);
        else
            glTexImage2D(target, 0, components, w, h, 0, pixel_format, GL_UNSIGNED_BYTE, pixels);
    };
    switch (format) {
    case GL_RGBA:
        image_2d(4, GL_RGBA, image.pixels.data());
        break;
    case GL_RGB:
        buffer.resize(n * 3);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) buffer[3 * i + c] = static_cast<GLubyte>(image.pixels[i] >> (8 * c));
        image_2d(3, GL_RGB, buffer.data());
        break;
    case GL_ALPHA:
    case GL_LUMINANCE: // both take each pixel's alpha byte
        buffer.resize(n);
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<GLubyte>(image.pixels[i] >> 24);
        // One component: luminance, or alpha for GL_ALPHA (a luminance texture would drop it).
        image_2d(format == GL_ALPHA ? GL_ALPHA : 1, format, buffer.data());
        break;
    default: // named, bound and parameterised, without an image
        break;
    }
}

std::unique_ptr<ITexture> create_texture()
{
    return std::make_unique<Texture>();
}

} // namespace qel
