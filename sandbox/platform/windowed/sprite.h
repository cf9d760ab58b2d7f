#pragma once
// Textured rectangles in back-buffer pixels (y down), drawn between Begin and End. A draw maps
// image pixel p of the source rectangle to R(p * scale - centre) + centre + translation, where
// R turns by the angle (radians) from +x toward +y, clockwise on screen. Only the pixels that
// texels with alpha above 0 can reach are rasterised: the others the alpha test would drop.

#include "platform/windowed/gfx_types.h"

#include <memory>

namespace gfx {

class Device;
class OverlayState;
class Texture;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Vec2 {
    float x = 0, y = 0;
};

class Sprite {
public:
    explicit Sprite(Device& device);
    ~Sprite();

    void Begin();
    // Null source: the whole texture; null scaling: 1; null centre or translation: 0. The
    // colour multiplies the texture's.
    void Draw(const Texture& texture, const Rect* source, const Vec2* scaling, const Vec2* centre, float rotation,
              const Vec2* translation, Color colour);
    // Brings the device's state back.
    void End();

private:
    Device& device_;
    std::unique_ptr<OverlayState> state_;
};

} // namespace gfx
