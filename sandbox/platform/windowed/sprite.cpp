#include "platform/windowed/sprite.h"

#include "platform/windowed/device.h"
#include "platform/windowed/overlay_state.h"
#include "platform/windowed/texture.h"

#include <GL/gl.h>
#include <cmath>

namespace gfx {

Sprite::Sprite(Device& device) : device_(device) {}

Sprite::~Sprite() = default;

void Sprite::Begin()
{
    if (!state_) state_ = std::make_unique<OverlayState>(device_, 1);
}

void Sprite::End() { state_.reset(); }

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
    auto corner = [&](float px, float py) {
        const float x = px * s.x - c.x, y = py * s.y - c.y;
        glVertex2f(x * cs - y * sn + c.x + t.x, x * sn + y * cs + c.y + t.y);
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
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0); corner(0, 0);
    glTexCoord2f(u1, v0); corner(w, 0);
    glTexCoord2f(u1, v1); corner(w, h);
    glTexCoord2f(u0, v1); corner(0, h);
    glEnd();
    if (!inside) End();
}

} // namespace gfx
