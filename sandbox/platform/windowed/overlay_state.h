#pragma once
// Drawing state of the 2D overlays (fonts, sprites): pixel coordinates of the whole back
// buffer with y down, blending by source alpha, no depth, lighting, fog or culling. The
// device's state comes back when the object goes.

namespace gfx {

class Device;

class OverlayState {
public:
    // alphaRef: fragments with less alpha (0..255) are dropped.
    OverlayState(Device& device, int alphaRef);
    ~OverlayState();
    OverlayState(const OverlayState&) = delete;
    OverlayState& operator=(const OverlayState&) = delete;

private:
    Device& device_;
};

} // namespace gfx
