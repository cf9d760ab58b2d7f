#pragma once
// Text drawn from a TrueType face rasterised into a texture. A font made for UTF-8 text reads
// its strings as UTF-8 whatever the locale; one made for the locale's multi-byte text decodes
// them with the current LC_CTYPE. The face's common characters are rasterised at once; others,
// from the face or, when it lacks them, from the fallback font the interface uses too, the first
// time a text has them, up to a bound of the atlas. A character neither has, or a byte that does
// not decode, is drawn as a box (twice as wide for double-width characters).

#include "platform/windowed/gfx_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gfx {

class Device;
class OverlayState;
class Texture;

struct TextSize {
    int cx = 0, cy = 0;
};

class Font {
public:
    enum class Coding { Utf8, Locale };

    // The most characters rasterised after InitDeviceObjects, and the atlas's greatest height.
    static constexpr int kMaxAddedGlyphs = 1024, kMaxAtlasHeight = 2048;

    // emPixels: the em height (a 9-point face on a 96-dpi screen is 12).
    Font(std::string fontFile, int emPixels, Coding coding = Coding::Utf8);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Rasterises the face; false when the file is missing or not a font. Needs the device's
    // OpenGL context.
    bool InitDeviceObjects();
    void DeleteDeviceObjects();
    bool IsReady() const { return texture_ != nullptr; }

    // Top-left corner of the first line at (x, y); '\n' starts a new line. Drawn in an overlay
    // state of its own, or in one the caller holds open with kAlphaRef for a run of texts.
    static constexpr int kAlphaRef = 0x08;
    void DrawText(Device& device, float x, float y, Color colour, std::string_view text,
                  const OverlayState* open = nullptr) const;
    TextSize GetTextExtent(std::string_view text) const;
    int LineHeight() const { return lineHeight_; }
    // Whether code is drawn from a glyph (of the face or the fallback), not as a box; it is
    // rasterised now when it was not yet.
    bool HasGlyph(uint32_t code) const { return Find(code) != nullptr; }
    // Characters rasterised since InitDeviceObjects (those with a glyph and those found to have
    // none).
    int AddedGlyphs() const;

    // The installed face for the heads-up text (a sans-serif bold), and a fixed-pitch bold one.
    static std::string SansBoldFile();
    static std::string MonoBoldFile();

private:
    struct Glyph {
        int ax, ay;       // top-left texel in the atlas
        int x0, y0, w, h; // offset from the pen at the baseline
        int advance;
        bool box = false; // neither face has it
    };
    struct Faces;
    template <typename Fn> void ForEachChar(std::string_view text, Fn&& fn) const;
    // The glyph of code, rasterised when it was not yet; null for a box.
    const Glyph* Find(uint32_t code) const;
    const Glyph* Add(uint32_t code) const;
    void Upload() const;

    std::string file_;
    int em_;
    Coding coding_;
    int lineHeight_ = 0, baseline_ = 0, boxWidth_ = 0;
    // Glyphs are added while texts are measured and drawn.
    mutable std::unordered_map<uint32_t, Glyph> glyphs_;
    mutable std::unique_ptr<Faces> faces_;
    mutable std::unique_ptr<Texture> texture_;
};

} // namespace gfx
