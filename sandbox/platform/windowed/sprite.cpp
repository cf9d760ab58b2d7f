#include "platform/windowed/sprite.h"

#include "platform/windowed/device.h"
#include "platform/windowed/overlay_state.h"
#include "platform/windowed/texture.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <functional>

namespace gfx {

Sprite::Sprite(Device& device) : device_(device) {}

Sprite::~Sprite() = default;

void Sprite::Begin()
{
    if (!state_) state_ = std::make_unique<OverlayState>(device_, 1);
}

void Sprite::End() { state_.reset(); }

namespace {

// The back-buffer pixels a draw can change, as a scissor box (x, y from the bottom, w, h); false
// when any of it is not a number. Filtered linearly, a pixel takes the texels within one of its
// texel coordinates, clamped at the edges; a pixel whose texels all have alpha 0 is dropped by
// the alpha test. The box holds every pixel whose texel coordinates lie within one and a half
// texels of a seen one, and one pixel more on each side.
bool ChangedPixels(const Texture& texture, const Rect& src, float w, float h, const std::function<Vec2(float, float)>& at,
                   int width, int height, int box[4])
{
    const Texture::Box& seen = texture.SeenTexels();
    box[0] = box[1] = box[2] = box[3] = 0;
    if (seen.right <= seen.left || seen.bottom <= seen.top) return true;
    constexpr float kReach = 1.5f, kHuge = 1e30f;
    // The quad's own image pixels reached, about its source corner.
    const auto span = [&](int lo, int hi, int size, int from, float extent, float* a, float* b) {
        const float reachLo = lo == 0 ? -kHuge : static_cast<float>(lo) - kReach;
        const float reachHi = hi == size ? kHuge : static_cast<float>(hi) + kReach;
        *a = std::max(std::min(0.0f, extent), reachLo - static_cast<float>(from));
        *b = std::min(std::max(0.0f, extent), reachHi - static_cast<float>(from));
        return *a <= *b;
    };
    float x0, x1, y0, y1;
    if (!span(seen.left, seen.right, texture.Width(), src.left, w, &x0, &x1) ||
        !span(seen.top, seen.bottom, texture.Height(), src.top, h, &y0, &y1))
        return true;
    float left = kHuge, top = kHuge, right = -kHuge, bottom = -kHuge;
    for (const Vec2& p : {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)}) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    const int l = std::clamp(static_cast<int>(std::floor(std::max(left, -1.0f))) - 1, 0, width);
    const int r = std::clamp(static_cast<int>(std::ceil(std::min(right, width + 1.0f))) + 1, l, width);
    const int t = std::clamp(static_cast<int>(std::floor(std::max(top, -1.0f))) - 1, 0, height);
    const int b = std::clamp(static_cast<int>(std::ceil(std::min(bottom, height + 1.0f))) + 1, t, height);
    box[0] = l;
    box[1] = height - b;
    box[2] = r - l;
    box[3] = b - t;
    return true;
}

} // namespace

void Sprite::Draw(const Texture& texture, const Rect* source, const Vec2* scaling, const Vec2* centre, float rotation,
                  const Vec2* translation, Color colour)
{
    const bool inside = state_ != nullptr;
    if (!inside) Begin();
    const Rect src = source != nullptr ? *source : Rect{0, 0, texture.Width(), texture.Height()};
    const Vec2 s = scaling != nullptr ? *scaling : Vec2{1, 1};
    const Vec2 c = centre != nullptr ? *centre : Vec2{};
    const Vec2 t = translation != nullptr ? *translation : Vec2{};
    const float w = static_cast<float>(src.right - src.left), h = static_cast<float>(src.bottom - src.top);
    const float cs = std::cos(rotation), sn = std::sin(rotation);
    const auto place = [&](float px, float py) {
        const float x = px * s.x - c.x, y = py * s.y - c.y;
        return Vec2{x * cs - y * sn + c.x + t.x, x * sn + y * cs + c.y + t.y};
    };
    auto corner = [&](float px, float py) {
        const Vec2 p = place(px, py);
        glVertex2f(p.x, p.y);
    };
    const float tw = static_cast<float>(texture.Width()), th = static_cast<float>(texture.Height());
    const float u0 = static_cast<float>(src.left) / tw, u1 = static_cast<float>(src.right) / tw;
    const float v0 = static_cast<float>(src.top) / th, v1 = static_cast<float>(src.bottom) / th;
    glBindTexture(GL_TEXTURE_2D, texture.Id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glColor4ub(static_cast<GLubyte>(colour >> 16), static_cast<GLubyte>(colour >> 8), static_cast<GLubyte>(colour),
               static_cast<GLubyte>(colour >> 24));
    // Only the pixels the texture's seen texels can reach are rasterised.
    int box[4];
    const bool scissor = ChangedPixels(texture, src, w, h, place, device_.Width(), device_.Height(), box);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(box[0], box[1], box[2], box[3]);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0); corner(0, 0);
    glTexCoord2f(u1, v0); corner(w, 0);
    glTexCoord2f(u1, v1); corner(w, h);
    glTexCoord2f(u0, v1); corner(0, h);
    glEnd();
    if (scissor) glDisable(GL_SCISSOR_TEST);
    if (!inside) End();
}

} // namespace gfx
