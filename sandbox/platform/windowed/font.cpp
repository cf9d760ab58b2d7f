/*
 * Draws and measures text with glyphs rasterised into one texture atlas. InitDeviceObjects loads
 * the face and a first set of characters; later ones are added when Find first meets them, in
 * memory only, until Upload turns the atlas into a texture. GetTextExtent and DrawText walk the
 * text through the same ForEachChar and Find, so that their widths agree. Characters without a
 * glyph become outlined boxes. DrawText draws nothing until InitDeviceObjects has succeeded, and
 * again after DeleteDeviceObjects.
 */
#include "platform/windowed/font.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/windowed/device.h"
#include "platform/windowed/overlay_state.h"
#include "platform/text_cut.h"
#include "platform/windowed/texture.h"
#include "platform/windowed/ui_fonts.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <stb_truetype.h>
#include <vector>

namespace gfx {

namespace {

// The order of the list is the order of preference. With no match the result is empty, which
// Face::Load refuses.
std::string FirstExisting(std::initializer_list<const char*> files)
{
    for (const char* f : files)
        if (platform::FileExists(f)) return f;
    return {};
}

// Font files are read whole; none of the installed faces comes near this.
constexpr size_t kMaxFontBytes = 64u << 20;

bool ReadFile(const std::string& path, std::vector<unsigned char>& data)
{
    std::string bytes;
    // The read may go one byte past the limit, so that a size above kMaxFontBytes marks a file
    // that is too big; one of exactly that size passes.
    if (!platform::ReadRegularFile(path, bytes, kMaxFontBytes + 1) || bytes.size() > kMaxFontBytes) return false;
    data.assign(bytes.begin(), bytes.end());
    return !data.empty();
}

// East Asian wide characters, which take two cells (a box of theirs is twice as wide).
bool Wide(uint32_t c)
{
    // The answer matters only for the width of a box: a character with a glyph uses the glyph's
    // own advance.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Characters of the locale font besides ASCII: Latin-1, Latin Extended-A, general punctuation.
constexpr std::pair<uint32_t, uint32_t> kLocaleRanges[] = {{32, 126}, {0xA0, 0x17F}, {0x2010, 0x2027}};
constexpr std::pair<uint32_t, uint32_t> kAsciiRanges[] = {{32, 126}};

// The width is fixed and only the height grows, so a texel keeps its index in pixels for as long
// as the atlas lives.
constexpr int kAtlasWidth = 512;

// A face read into memory, scaled to the font's em.
struct Face {
    // info points into these bytes after stbtt_InitFont, so they must not be changed or freed
    // while info is in use.
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    float scale = 0;

    bool Load(const std::string& path, int em)
    {
        if (path.empty() || !ReadFile(path, data)) return false;
        const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return false;
        scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(em));
        return true;
    }
};

} // namespace

// The faces and the atlas's texels, kept while the font is ready so that characters can be added.
struct Font::Faces {
    Face face, fallback;
    // Set before the attempt, so a fallback that fails to load is not read again for each missing
    // character.
    bool fallbackTried = false;
    std::vector<Color> pixels; // kAtlasWidth x height
    int height = 0;
    // The pen is the next free place in the current row, and shelf the height of the tallest glyph
    // in that row.
    int penX = 1, penY = 1, shelf = 0;
    // Counts attempts, including characters that ended as boxes; Find stops adding at
    // kMaxAddedGlyphs.
    int added = 0;
    bool stale = false; // texels not yet in the texture

    // A place of w x h texels (with a free texel around), growing the atlas; false when full.
    bool Place(int w, int h, int& x, int& y)
    {
        // Rows fill from the left. With penX at 505 a glyph 10 wide would need 516 columns, so a
        // new row starts below the tallest glyph of this one.
        if (penX + w + 1 > kAtlasWidth) {
            penX = 1;
            penY += shelf + 1;
            shelf = 0;
        }
        if (w + 2 > kAtlasWidth) return false;
        int needed = height;
        while (needed < penY + h + 1) needed *= 2;
        // needed doubles from the present height: 2 rows and a glyph 9 high at penY 1 need 11,
        // which gives 16. A refusal here leaves the atlas as it was, and a lower glyph may still
        // fit.
        if (needed > kMaxAtlasHeight) return false;
        if (needed != height) {
            pixels.resize(static_cast<size_t>(kAtlasWidth) * needed, 0x00FFFFFFu);
            height = needed;
        }
        x = penX;
        y = penY;
        penX += w + 1;
        shelf = std::max(shelf, h);
        return true;
    }
};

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

// Defined here, where Faces is a complete type, as the unique_ptr to it requires.
Font::~Font() = default;

bool Font::InitDeviceObjects()
{
    // Starting from nothing allows repeated calls, and a failed load leaves the font empty instead
    // of half replaced.
    DeleteDeviceObjects();
    auto faces = std::make_unique<Faces>();
    if (!faces->face.Load(file_, em_)) return false;
    const Face& face = faces->face;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
    baseline_ = static_cast<int>(std::lround(ascent * face.scale));
    // The descent is negative below the baseline, hence the minus. An ascent of 14.6 and a descent
    // of -3.4 pixels give a baseline of 15 and a line height of 18; the face's line gap is not
    // added.
    lineHeight_ = baseline_ + static_cast<int>(std::lround(-descent * face.scale));
    // A box for characters the face lacks, one em wide and as tall as capitals.
    boxWidth_ = std::max(2, em_ / 2);
    // One opaque texel at (0, 0) draws the boxes; glyphs start at (1, 1).
    faces->height = 2;
    faces->pixels.assign(static_cast<size_t>(kAtlasWidth) * faces->height, 0x00FFFFFFu);
    faces->pixels[0] = 0xFFFFFFFFu;
    // Add works on faces_, so it must be set before the loop. The reference face stays valid,
    // since moving the pointer does not move the object.
    faces_ = std::move(faces);
    const auto* begin = coding_ == Coding::Utf8 ? std::begin(kAsciiRanges) : std::begin(kLocaleRanges);
    const auto* end = coding_ == Coding::Utf8 ? std::end(kAsciiRanges) : std::end(kLocaleRanges);
    // Characters the face lacks are passed over here; adding them would load the fallback font
    // before any text needs it.
    for (const auto* range = begin; range != end; ++range)
        for (uint32_t code = range->first; code <= range->second; ++code)
            if (stbtt_FindGlyphIndex(&face.info, static_cast<int>(code)) != 0 || code == ' ') Add(code);
    // The first set does not count towards the limit on added characters.
    faces_->added = 0;
    Upload();
    if (texture_ == nullptr) faces_.reset();
    return texture_ != nullptr;
}

void Font::DeleteDeviceObjects()
{
    texture_.reset();
    faces_.reset();
    // The glyphs hold positions in the atlas just dropped, so they must go with it.
    glyphs_.clear();
}

int Font::AddedGlyphs() const { return faces_ ? faces_->added : 0; }

const Font::Glyph* Font::Add(uint32_t code) const
{
    Faces& f = *faces_;
    Glyph& g = glyphs_[code];
    // Stored as a box first: each early return below then leaves an entry that Find answers at
    // once, without a second search of the faces.
    g = Glyph{0, 0, 0, 0, 0, 0, 0, true};
    ++f.added;
    const Face* face = &f.face;
    int index = stbtt_FindGlyphIndex(&face->info, static_cast<int>(code));
    if (index == 0 && code != ' ') {
        if (!f.fallbackTried) {
            f.fallbackTried = true;
            // A load can fail after the bytes were read. Resetting the face empties data, which is
            // the test for a usable fallback just below.
            if (!f.fallback.Load(platform::FallbackFontFile(), em_)) f.fallback = Face{};
        }
        face = &f.fallback;
        index = face->data.empty() ? 0 : stbtt_FindGlyphIndex(&face->info, static_cast<int>(code));
        if (index == 0) return nullptr;
    }
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&face->info, index, &adv, &lsb);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The bitmap box is relative to the pen on the baseline with y downwards, so y0 is negative
    // for the part above the baseline.
    stbtt_GetGlyphBitmapBox(&face->info, index, face->scale, face->scale, &x0, &y0, &x1, &y1);
    const int w = std::max(0, x1 - x0), h = std::max(0, y1 - y0);
    int ax = 0, ay = 0;
    if (!f.Place(w, h, ax, ay)) return nullptr; // the atlas is full: a box
    if (w > 0 && h > 0) {
        // The coverage of 0 to 255 becomes the alpha of a white texel: 128 gives 0x80FFFFFF. The
        // texel carries only the shape, and the text colour comes from DrawText.
        std::vector<unsigned char> bits(static_cast<size_t>(w) * h, 0);
        stbtt_MakeGlyphBitmap(&face->info, bits.data(), w, h, w, face->scale, face->scale, index);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.pixels[static_cast<size_t>(ay + y) * kAtlasWidth + ax + x] =
                    static_cast<Color>(bits[static_cast<size_t>(y) * w + x]) << 24 | 0x00FFFFFFu;
        f.stale = true;
    }
    g = Glyph{ax, ay, x0, y0, w, h, static_cast<int>(std::lround(adv * face->scale)), false};
    return &g;
}

void Font::Upload() const
{
    if (!faces_ || (!faces_->stale && texture_ != nullptr)) return;
    // The whole atlas is made into a new texture, as its height may have changed since the last
    // one.
    texture_ = Texture::FromPixels(kAtlasWidth, faces_->height, faces_->pixels.data());
    faces_->stale = false;
}

const Font::Glyph* Font::Find(uint32_t code) const
{
    const auto it = glyphs_.find(code);
    // A null result means a box, whether the character is known to be missing, the limit is
    // reached or the font is not ready.
    if (it != glyphs_.end()) return it->second.box ? nullptr : &it->second;
    if (!faces_ || faces_->added >= kMaxAddedGlyphs) return nullptr;
    return Add(code);
}

template <typename Fn> void Font::ForEachChar(std::string_view text, Fn&& fn) const
{
    // fn(code, cells): cells is 1, or 2 for a double-width character; code 0 for a byte that
    // does not decode.
    if (coding_ == Coding::Utf8) {
        for (size_t i = 0; i < text.size();) {
            const uint32_t code = platform::NextUtf8(text, i);
            if (code == platform::kNotUtf8) fn(0u, 1);
            else fn(code, Wide(code) ? 2 : 1);
        }
        return;
    }
    std::mbstate_t state{};
    size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        // A null character, an invalid sequence and one cut off by the end of the text each count
        // as one undecodable byte. The state is reset because it is unspecified after an error,
        // and decoding resumes at the next byte.
        if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            state = std::mbstate_t{};
            fn(0u, 1);
            ++i;
            continue;
        }
        // wcwidth gives -1 for characters that cannot be printed; they count as one cell.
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
        // At an em of 16 a box is 8 pixels per cell, so a missing double-width character takes 16.
        x += g != nullptr ? g->advance : boxWidth_ * cells;
        size.cx = std::max(size.cx, x);
    });
    // Empty text is one line high and 0 wide, and a newline at the end adds a line.
    size.cy = lines * lineHeight_;
    return size;
}

void Font::DrawText(Device& device, float x, float y, Color colour, std::string_view text,
                    const OverlayState* open) const
{
    if (!texture_) return;
    // Every glyph of the text in the atlas first, then the atlas in the texture once.
    ForEachChar(text, [&](uint32_t code, int) {
        if (code != '\n') Find(code);
    });
    // This has to come before glBegin, since no texture can be created or bound between glBegin
    // and glEnd, and before the atlas height is read below.
    Upload();
    if (!texture_) return;
    std::optional<OverlayState> own;
    // The state opened here lasts until the function returns and so covers all the quads; a caller
    // that passes its own has it used instead.
    if (open == nullptr) own.emplace(device, kAlphaRef);
    glBindTexture(GL_TEXTURE_2D, texture_->Id());
    // Set at each draw, because Upload may just have made a new texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glColor4ub(static_cast<GLubyte>(colour >> 16), static_cast<GLubyte>(colour >> 8), static_cast<GLubyte>(colour),
               static_cast<GLubyte>(colour >> 24));
    const float fw = kAtlasWidth, fh = static_cast<float>(faces_->height);
    // The start is rounded down to whole pixels, and the advances are whole too, so glyphs stay on
    // the pixel grid from first to last.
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
            // The outline keeps one pixel free on each side: a box 10 wide runs from penX + 1 to
            // penX + 9, so that neighbouring boxes do not touch.
            rect(penX + 1, top, penX + w - 1, top + 1);
            rect(penX + 1, bottom - 1, penX + w - 1, bottom);
            rect(penX + 1, top, penX + 2, bottom);
            rect(penX + w - 2, top, penX + w - 1, bottom);
            penX += w;
            return;
        }
        if (g->w > 0 && g->h > 0) {
            const float x0 = penX + static_cast<float>(g->x0);
            // With a baseline of 15 and y0 of -11 the glyph starts 4 pixels below the top of the
            // line.
            const float y0 = penY + static_cast<float>(baseline_ + g->y0);
            const float x1 = x0 + static_cast<float>(g->w), y1 = y0 + static_cast<float>(g->h);
            const float u0 = static_cast<float>(g->ax) / fw, v0 = static_cast<float>(g->ay) / fh;
            const float u1 = static_cast<float>(g->ax + g->w) / fw, v1 = static_cast<float>(g->ay + g->h) / fh;
            glTexCoord2f(u0, v0); glVertex2f(x0, y0);
            glTexCoord2f(u1, v0); glVertex2f(x1, y0);
            glTexCoord2f(u1, v1); glVertex2f(x1, y1);
            glTexCoord2f(u0, v1); glVertex2f(x0, y1);
        }
        // Blank glyphs such as the space draw no quad but still move the pen.
        penX += static_cast<float>(g->advance);
    });
    glEnd();
}

} // namespace gfx
