#include "platform/windowed/font.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/windowed/device.h"
#include "platform/windowed/overlay_state.h"
#include "platform/windowed/texture.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <stb_truetype.h>
#include <vector>

namespace gfx {

namespace {

std::string FirstExisting(std::initializer_list<const char*> files)
{
    for (const char* f : files)
        if (platform::FileExists(f)) return f;
    return {};
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& data)
{
    std::string bytes;
    if (!platform::ReadRegularFile(path, bytes)) return false;
    data.assign(bytes.begin(), bytes.end());
    return !data.empty();
}

// Characters of the locale font besides ASCII: Latin-1, Latin Extended-A, general punctuation.
constexpr std::pair<uint32_t, uint32_t> kLocaleRanges[] = {{32, 126}, {0xA0, 0x17F}, {0x2010, 0x2027}};
constexpr std::pair<uint32_t, uint32_t> kAsciiRanges[] = {{32, 126}};

constexpr int kAtlasWidth = 512;

} // namespace

std::string Font::SansBoldFile()
{
    return FirstExisting({"/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                          "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"});
}

std::string Font::MonoBoldFile()
{
    return FirstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                          "/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf"});
}

Font::Font(std::string fontFile, int emPixels, Coding coding)
    : file_(std::move(fontFile)), em_(emPixels > 0 ? emPixels : 12), coding_(coding)
{
}

Font::~Font() = default;

bool Font::InitDeviceObjects()
{
    DeleteDeviceObjects();
    std::vector<unsigned char> data;
    if (!ReadFile(file_, data)) return false;
    stbtt_fontinfo info;
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return false;
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(em_));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    baseline_ = static_cast<int>(std::lround(ascent * scale));
    lineHeight_ = baseline_ + static_cast<int>(std::lround(-descent * scale));

    // Shelf packing of every glyph into one alpha atlas.
    struct Raster {
        uint32_t code;
        std::vector<unsigned char> bits;
        int w, h, x0, y0, advance, ax = 0, ay = 0;
    };
    std::vector<Raster> rasters;
    int penX = 1, penY = 1, shelf = 0;
    auto place = [&](Raster& r) {
        if (penX + r.w + 1 > kAtlasWidth) {
            penX = 1;
            penY += shelf + 1;
            shelf = 0;
        }
        r.ax = penX;
        r.ay = penY;
        penX += r.w + 1;
        shelf = std::max(shelf, r.h);
    };
    const auto* begin = coding_ == Coding::Ascii ? std::begin(kAsciiRanges) : std::begin(kLocaleRanges);
    const auto* end = coding_ == Coding::Ascii ? std::end(kAsciiRanges) : std::end(kLocaleRanges);
    for (const auto* range = begin; range != end; ++range) {
        for (uint32_t code = range->first; code <= range->second; ++code) {
            const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(code));
            if (index == 0 && code != ' ') continue;
            Raster r{code, {}, 0, 0, 0, 0, 0};
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&info, index, &adv, &lsb);
            r.advance = static_cast<int>(std::lround(adv * scale));
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
            r.w = std::max(0, x1 - x0);
            r.h = std::max(0, y1 - y0);
            r.x0 = x0;
            r.y0 = y0;
            if (r.w > 0 && r.h > 0) {
                r.bits.assign(static_cast<size_t>(r.w) * r.h, 0);
                stbtt_MakeGlyphBitmap(&info, r.bits.data(), r.w, r.h, r.w, scale, scale, index);
            }
            place(r);
            rasters.push_back(std::move(r));
        }
    }
    // A box for characters the face lacks, one em wide and as tall as capitals.
    boxWidth_ = std::max(2, em_ / 2);
    int atlasHeight = 1;
    while (atlasHeight < penY + shelf + 2) atlasHeight *= 2;
    std::vector<Color> pixels(static_cast<size_t>(kAtlasWidth) * atlasHeight, 0x00FFFFFFu);
    for (const Raster& r : rasters) {
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                pixels[static_cast<size_t>(r.ay + y) * kAtlasWidth + r.ax + x] =
                    static_cast<Color>(r.bits[static_cast<size_t>(y) * r.w + x]) << 24 | 0x00FFFFFFu;
        const float fw = kAtlasWidth, fh = static_cast<float>(atlasHeight);
        glyphs_[r.code] = Glyph{r.ax / fw, r.ay / fh, (r.ax + r.w) / fw, (r.ay + r.h) / fh, r.x0, r.y0, r.w, r.h,
                                r.advance};
    }
    // One opaque texel at (0, 0) draws the boxes.
    pixels[0] = 0xFFFFFFFFu;
    texture_ = Texture::FromPixels(kAtlasWidth, atlasHeight, pixels.data());
    return texture_ != nullptr;
}

void Font::DeleteDeviceObjects()
{
    texture_.reset();
    glyphs_.clear();
}

const Font::Glyph* Font::Find(uint32_t code) const
{
    const auto it = glyphs_.find(code);
    return it == glyphs_.end() ? nullptr : &it->second;
}

template <typename Fn> void Font::ForEachChar(std::string_view text, Fn&& fn) const
{
    // fn(code, cells): cells is 1, or 2 for a double-width character; code 0 for one that
    // cannot be decoded.
    if (coding_ == Coding::Ascii) {
        for (char c : text) fn(static_cast<unsigned char>(c), 1);
        return;
    }
    std::mbstate_t state{};
    size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            state = std::mbstate_t{};
            fn(0u, 1);
            ++i;
            continue;
        }
        const int width = wcwidth(wc);
        fn(static_cast<uint32_t>(wc), width == 2 ? 2 : 1);
        i += n;
    }
}

TextSize Font::GetTextExtent(std::string_view text) const
{
    TextSize size;
    int lines = 1, x = 0;
    ForEachChar(text, [&](uint32_t code, int cells) {
        if (code == '\n') {
            ++lines;
            x = 0;
            return;
        }
        const Glyph* g = Find(code);
        x += g != nullptr ? g->advance : boxWidth_ * cells;
        size.cx = std::max(size.cx, x);
    });
    size.cy = lines * lineHeight_;
    return size;
}

void Font::DrawText(Device& device, float x, float y, Color colour, std::string_view text) const
{
    if (!texture_) return;
    OverlayState state(device, 0x08);
    glBindTexture(GL_TEXTURE_2D, texture_->Id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glColor4ub(static_cast<GLubyte>(colour >> 16), static_cast<GLubyte>(colour >> 8), static_cast<GLubyte>(colour),
               static_cast<GLubyte>(colour >> 24));
    const float left = std::floor(x);
    float penX = left, penY = std::floor(y);
    glBegin(GL_QUADS);
    ForEachChar(text, [&](uint32_t code, int cells) {
        if (code == '\n') {
            penX = left;
            penY += static_cast<float>(lineHeight_);
            return;
        }
        const Glyph* g = Find(code);
        if (g == nullptr) { // a box outline from the opaque texel
            const float w = static_cast<float>(boxWidth_ * cells);
            const float top = penY + static_cast<float>(baseline_) - static_cast<float>(em_) * 0.7f;
            const float bottom = penY + static_cast<float>(baseline_);
            auto rect = [](float x0, float y0, float x1, float y1) {
                glTexCoord2f(0, 0); glVertex2f(x0, y0);
                glTexCoord2f(0, 0); glVertex2f(x1, y0);
                glTexCoord2f(0, 0); glVertex2f(x1, y1);
                glTexCoord2f(0, 0); glVertex2f(x0, y1);
            };
            rect(penX + 1, top, penX + w - 1, top + 1);
            rect(penX + 1, bottom - 1, penX + w - 1, bottom);
            rect(penX + 1, top, penX + 2, bottom);
            rect(penX + w - 2, top, penX + w - 1, bottom);
            penX += w;
            return;
        }
        if (g->w > 0 && g->h > 0) {
            const float x0 = penX + static_cast<float>(g->x0);
            const float y0 = penY + static_cast<float>(baseline_ + g->y0);
            const float x1 = x0 + static_cast<float>(g->w), y1 = y0 + static_cast<float>(g->h);
            glTexCoord2f(g->u0, g->v0); glVertex2f(x0, y0);
            glTexCoord2f(g->u1, g->v0); glVertex2f(x1, y0);
            glTexCoord2f(g->u1, g->v1); glVertex2f(x1, y1);
            glTexCoord2f(g->u0, g->v1); glVertex2f(x0, y1);
        }
        penX += static_cast<float>(g->advance);
    });
    glEnd();
}

} // namespace gfx
