#pragma once
// The graphics device: fixed-function OpenGL driven with the conventions of the program's
// drawing code. Matrices load unchanged (row vectors); the projection is adjusted so that depth
// 0..1 becomes OpenGL's -1..1; front faces are clockwise on screen; viewports, clears and
// read-back count y from the top of the back buffer; colours are 0xAARRGGBB.
//
// The back buffer is the lowest `height` rows of the window's framebuffer (anything above it,
// such as the menu bar, is drawn by the framework). Needs a current OpenGL context.

#include "platform/windowed/gfx_types.h"

#include <array>
#include <cstddef>
#include <vector>

namespace gfx {

class Texture;

class Device {
public:
    Device(int width, int height, bool hasDepthBuffer);

    // New back-buffer size; the viewport becomes the whole back buffer.
    void Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasDepthBuffer() const { return hasDepth_; }

    // The device's initial state: depth test on (less-or-equal) when there is a depth buffer,
    // counter-clockwise faces culled, lighting on, no blending, fog or texture, identity
    // transforms, the whole back buffer as viewport.
    void ResetState();

    void SetRenderState(RenderState state, uint32_t value);
    void SetRenderStateF(RenderState state, float value);
    uint32_t GetRenderState(RenderState state) const { return states_[static_cast<size_t>(state)]; }
    float GetRenderStateF(RenderState state) const;

    void SetStageState(StageState state, uint32_t value);
    uint32_t GetStageState(StageState state) const { return stage_[static_cast<size_t>(state)]; }

    void SetTransform(TransformKind kind, const Matrix& m);
    const Matrix& GetTransform(TransformKind kind) const { return transforms_[static_cast<size_t>(kind)]; }

    void SetViewport(const Viewport& vp);
    const Viewport& GetViewport() const { return viewport_; }

    // Clears the current viewport only.
    void Clear(uint32_t flags, Color color, float depth);

    void SetMaterial(const Material& m);
    const Material& GetMaterial() const { return material_; }
    void SetLight(const Light& light);
    const Light& GetLight() const { return light_; }
    void LightEnable(bool on);

    // nullptr draws untextured.
    void SetTexture(const Texture* texture);
    const Texture* GetTexture() const { return texture_; }

    void Draw(Primitive type, const ColorVertex* vertices, size_t count);
    void DrawIndexed(Primitive type, const MeshVertex* vertices, size_t vertexCount,
                     const uint32_t* indices, size_t indexCount);
    // As DrawIndexed, for indices whose least and greatest are known: when both lie inside the
    // vertex array, they are drawn without looking at each.
    void DrawIndexedRange(Primitive type, const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                          size_t indexCount, uint32_t least, uint32_t greatest);

    // Pixels of a back-buffer rectangle (clipped to it), rows from the top, 0xAARRGGBB.
    std::vector<Color> ReadPixels(int x, int y, int w, int h) const;

    // Brings OpenGL back to this device's state after other code drew with it. Between two
    // calls, a state set to the value it has already is not given to OpenGL again: code that
    // changes OpenGL's state itself calls Reapply before the device draws again. The vertex
    // arrays stay on from draw to draw (Reapply turns them off): draws from the same vertices
    // set them once.
    void Reapply();

private:
    void ApplyRenderState(RenderState state);
    void ApplyStage();
    void ApplyModelView();
    void ApplyProjection();
    void ApplyLight();
    void ApplyMaterial();
    void ApplyViewport();
    void ApplyTexture();
    void PrepareDraw();
    enum class Arrays { None, Mesh, Coloured, Unknown };
    void UseArrays(Arrays kind, const void* vertices);
    void DrawElements(Primitive type, const MeshVertex* vertices, const uint32_t* indices, size_t indexCount,
                      uint32_t least, uint32_t greatest);

    int width_ = 0, height_ = 0;
    bool hasDepth_ = true;
    bool radialFog_ = false;
    std::array<uint32_t, static_cast<size_t>(RenderState::Count)> states_{};
    std::array<uint32_t, static_cast<size_t>(StageState::Count)> stage_{};
    std::array<Matrix, 3> transforms_{};
    Viewport viewport_;
    Material material_;
    Light light_;
    bool lightOn_ = false;
    const Texture* texture_ = nullptr;
    // What OpenGL holds already: the material, texturing turned off, the model-view matrix.
    bool materialApplied_ = false;
    bool textureOff_ = false;
    bool modelViewApplied_ = false;
    // The client arrays on and where they point; whether the current colour is white.
    Arrays arrays_ = Arrays::Unknown;
    const void* arraysFrom_ = nullptr;
    bool colourWhite_ = false;
};

} // namespace gfx
