#pragma once
// Text drawn from a TrueType face rasterised once into a texture. A font made for single bytes
// has the printable ASCII characters; one made for the locale's multi-byte text decodes its
// strings with the current LC_CTYPE and draws a box for characters the face does not have
// (twice as wide for double-width ones).

#include "platform/windowed/gfx_types.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gfx {

class Device;
class Texture;

struct TextSize {
    int cx = 0, cy = 0;
};

class Font {
public:
    enum class Coding { Ascii, Locale };

    // emPixels: the em height (a 9-point face on a 96-dpi screen is 12).
    Font(std::string fontFile, int emPixels, Coding coding = Coding::Ascii);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Rasterises the face; false when the file is missing or not a font. Needs the device's
    // OpenGL context.
    bool InitDeviceObjects();
    void DeleteDeviceObjects();
    bool IsReady() const { return texture_ != nullptr; }

    // Top-left corner of the first line at (x, y); '\n' starts a new line.
    void DrawText(Device& device, float x, float y, Color colour, std::string_view text) const;
    TextSize GetTextExtent(std::string_view text) const;
    int LineHeight() const { return lineHeight_; }

    // The installed face for the heads-up text (a sans-serif bold), and a fixed-pitch bold one.
    static std::string SansBoldFile();
    static std::string MonoBoldFile();

private:
    struct Glyph {
        float u0, v0, u1, v1;
        int x0, y0, w, h; // offset from the pen at the baseline
        int advance;
    };
    template <typename Fn> void ForEachChar(std::string_view text, Fn&& fn) const;
    const Glyph* Find(uint32_t code) const;

    std::string file_;
    int em_;
    Coding coding_;
    int lineHeight_ = 0, baseline_ = 0, boxWidth_ = 0;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::unique_ptr<Texture> texture_;
};

} // namespace gfx
