/*
 * Keeps its own copy of the render states, stage states, transforms, viewport, material, light and
 * texture, and turns them into fixed-function OpenGL calls. Setters store a value and hand it to
 * the matching Apply method, while Reapply sends the whole copy again once other code has drawn
 * with the same context. The world matrix is the exception: it is only marked as changed, and
 * PrepareDraw loads it before the next draw. Indexed draws pass from DrawIndexed through the
 * bounds check in DrawIndexedRange to DrawElements. An OpenGL context must be current before a
 * Device is constructed, since the constructor already queries and sets state.
 */
#include "platform/windowed/device.h"

#include "platform/windowed/texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstring>

#ifndef GL_FOG_DISTANCE_MODE_NV
// Supplied for headers that lack the extension. Whether the driver knows these values is decided
// at run time by radialFog_.
#define GL_FOG_DISTANCE_MODE_NV 0x855A
#define GL_EYE_RADIAL_NV 0x855B
#define GL_EYE_PLANE_ABSOLUTE_NV 0x855C
#endif

namespace gfx {

namespace {

size_t Index(RenderState s) { return static_cast<size_t>(s); }

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Unpacks 0xAARRGGBB into the red, green, blue, alpha order OpenGL takes: 0xFF804000 gives
// 128/255, 64/255, 0 and 1.
void ToFloats(Color c, GLfloat out[4])
{
    out[0] = static_cast<float>((c >> 16) & 255u) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 255u) / 255.0f;
    out[2] = static_cast<float>(c & 255u) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

void ToFloats(const ColorValue& c, GLfloat out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// A factor that is not listed counts as GL_ONE, so OpenGL is not handed a value it would reject.
GLenum GlBlend(uint32_t b)
{
    switch (b) {
    case BlendZero: return GL_ZERO;
    case BlendOne: return GL_ONE;
    case BlendSrcColor: return GL_SRC_COLOR;
    case BlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendSrcAlpha: return GL_SRC_ALPHA;
    case BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDestAlpha: return GL_DST_ALPHA;
    case BlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendDestColor: return GL_DST_COLOR;
    case BlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

// The default serves CompareAlways and also values that are not listed, so an unknown comparison
// lets everything pass.
GLenum GlCompare(uint32_t c)
{
    switch (c) {
    case CompareNever: return GL_NEVER;
    case CompareLess: return GL_LESS;
    case CompareEqual: return GL_EQUAL;
    case CompareLessEqual: return GL_LEQUAL;
    case CompareGreater: return GL_GREATER;
    case CompareNotEqual: return GL_NOTEQUAL;
    case CompareGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum GlPrimitive(Primitive p)
{
    switch (p) {
    case Primitive::LineList: return GL_LINES;
    case Primitive::LineStrip: return GL_LINE_STRIP;
    case Primitive::TriangleList: return GL_TRIANGLES;
    case Primitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Primitive::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

void Enable(GLenum cap, bool on)
{
    if (on) glEnable(cap);
    else glDisable(cap);
}

// The extension string is one list separated by spaces, so a bare substring search would also find
// a name inside a longer one. A hit counts only with a space or an end of the string on both
// sides: GL_EXT_texture is not found in GL_EXT_texture3D, where the next character is 3. The
// search then goes on one character further.
bool HasExtension(const char* name)
{
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (all == nullptr) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(all, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

} // namespace

// radialFog_ has to be known before ResetState, because that ends in Reapply, which applies
// RangeFogEnable and looks at it. Sizes are raised to at least 1, so a window of no area still
// gives a usable viewport.
Device::Device(int width, int height, bool hasDepthBuffer) : hasDepth_(hasDepthBuffer)
{
    radialFog_ = HasExtension("GL_NV_fog_distance");
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    ResetState();
}

// The viewport goes back to the whole new area, so a smaller one set earlier has to be set again.
// The projection is left as it was, whatever the new aspect ratio.
void Device::Resize(int width, int height)
{
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    viewport_ = Viewport{0, 0, width_, height_, 0, 1};
    ApplyViewport();
}

// Writes the defaults straight into the stored copy and sends them together at the end. Going
// through SetRenderState would skip a value that equals the stored one, even if OpenGL held
// another. States not named here are zero, which leaves blending, alpha test and fog off and the
// ambient colour black.
void Device::ResetState()
{
    states_.fill(0);
    states_[Index(RenderState::ZEnable)] = hasDepth_ ? 1 : 0;
    states_[Index(RenderState::ZWriteEnable)] = 1;
    states_[Index(RenderState::ZFunc)] = CompareLessEqual;
    states_[Index(RenderState::CullMode)] = CullCounterClockwise;
    states_[Index(RenderState::SrcBlend)] = BlendOne;
    states_[Index(RenderState::DestBlend)] = BlendZero;
    states_[Index(RenderState::AlphaFunc)] = CompareAlways;
    states_[Index(RenderState::Lighting)] = 1;
    states_[Index(RenderState::FogStart)] = FloatBits(0.0f);
    states_[Index(RenderState::FogEnd)] = FloatBits(1.0f);
    stage_[static_cast<size_t>(StageState::ColorOp)] = OpModulate;
    stage_[static_cast<size_t>(StageState::AlphaOp)] = OpSelectTexture;
    stage_[static_cast<size_t>(StageState::AddressU)] = AddressWrap;
    stage_[static_cast<size_t>(StageState::AddressV)] = AddressWrap;
    stage_[static_cast<size_t>(StageState::MinFilter)] = FilterPoint;
    stage_[static_cast<size_t>(StageState::MagFilter)] = FilterPoint;
    for (Matrix& m : transforms_) m = Matrix::Identity();
    viewport_ = Viewport{0, 0, width_, height_, 0, 1};
    material_ = Material{};
    light_ = Light{};
    lightOn_ = false;
    texture_ = nullptr;
    Reapply();
}

// Must follow any outside drawing in this context, as the interface frame does after rendering.
// The setters skip values they believe are already in force, so without this a state changed
// elsewhere would stay wrong.
void Device::Reapply()
{
    // Other code may have changed the arrays and the current colour.
    arrays_ = Arrays::Unknown;
    // Unknown differs from the kind asked for here, so UseArrays cannot take its early return.
    UseArrays(Arrays::None, nullptr);
    colourWhite_ = false;
    glFrontFace(GL_CW);
    glShadeModel(GL_SMOOTH);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_SCISSOR_TEST);
    // States that share one OpenGL call are sent more than once here, which does no harm: the
    // stored values are already complete, so each repeat sends the same pair.
    for (size_t i = 0; i < states_.size(); ++i) ApplyRenderState(static_cast<RenderState>(i));
    ApplyViewport();
    ApplyProjection();
    ApplyLight();
    ApplyMaterial();
    ApplyModelView();
    ApplyTexture();
}

float Device::GetRenderStateF(RenderState state) const { return BitsFloat(states_[Index(state)]); }

// The comparison holds only while OpenGL agrees with states_. The value is stored before it is
// applied, because ApplyRenderState and ApplyMaterial read it back from there.
void Device::SetRenderState(RenderState state, uint32_t value)
{
    if (state == RenderState::Count || states_[Index(state)] == value) return;
    states_[Index(state)] = value;
    ApplyRenderState(state);
}

void Device::SetRenderStateF(RenderState state, float value) { SetRenderState(state, FloatBits(value)); }

void Device::ApplyRenderState(RenderState state)
{
    const uint32_t v = states_[Index(state)];
    switch (state) {
    case RenderState::ZEnable: Enable(GL_DEPTH_TEST, v != 0 && hasDepth_); break;
    case RenderState::ZWriteEnable: glDepthMask(v != 0 ? GL_TRUE : GL_FALSE); break;
    case RenderState::ZFunc: glDepthFunc(GlCompare(v)); break;
    case RenderState::CullMode:
        if (v == CullClockwise || v == CullCounterClockwise) {
            glEnable(GL_CULL_FACE);
            // Front faces are clockwise: culling counter-clockwise faces culls the back.
            glCullFace(v == CullCounterClockwise ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        break;
    case RenderState::AlphaBlendEnable: Enable(GL_BLEND, v != 0); break;
    // OpenGL takes both factors in one call, so a change to either sends the pair, the other
    // coming from states_.
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        glBlendFunc(GlBlend(states_[Index(RenderState::SrcBlend)]), GlBlend(states_[Index(RenderState::DestBlend)]));
        break;
    case RenderState::AlphaTestEnable: Enable(GL_ALPHA_TEST, v != 0); break;
    // Function and reference also go together. Only the low 8 bits of the reference count, scaled
    // to 0..1: 128 becomes about 0.502.
    case RenderState::AlphaRef:
    case RenderState::AlphaFunc:
        glAlphaFunc(GlCompare(states_[Index(RenderState::AlphaFunc)]),
                    static_cast<float>(states_[Index(RenderState::AlphaRef)] & 255u) / 255.0f);
        break;
    case RenderState::Lighting: Enable(GL_LIGHTING, v != 0); break;
    case RenderState::Ambient: {
        GLfloat c[4];
        ToFloats(v, c);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
        break;
    }
    // This switch decides both the specular colour sent and how it is added, and ApplyMaterial
    // works out the two from the state just stored.
    case RenderState::SpecularEnable:
        materialApplied_ = false;
        ApplyMaterial();
        break;
    case RenderState::NormalizeNormals: Enable(GL_NORMALIZE, v != 0); break;
    case RenderState::FogEnable: Enable(GL_FOG, v != 0); break;
    case RenderState::FogColor: {
        GLfloat c[4];
        ToFloats(v, c);
        glFogfv(GL_FOG_COLOR, c);
        break;
    }
    case RenderState::FogStart: glFogf(GL_FOG_START, BitsFloat(v)); break;
    case RenderState::FogEnd: glFogf(GL_FOG_END, BitsFloat(v)); break;
    // Without the extension the value is still stored and can be read back, but OpenGL's fog
    // distance mode is left alone.
    case RenderState::RangeFogEnable:
        if (radialFog_) glFogi(GL_FOG_DISTANCE_MODE_NV, v != 0 ? GL_EYE_RADIAL_NV : GL_EYE_PLANE_ABSOLUTE_NV);
        break;
    case RenderState::DitherEnable: Enable(GL_DITHER, v != 0); break;
    case RenderState::Count: break;
    }
}

// Any change sends the whole texture setup again. With no texture set that comes down to switching
// texturing off, and the stored values take effect when a texture arrives.
void Device::SetStageState(StageState state, uint32_t value)
{
    if (state == StageState::Count) return;
    stage_[static_cast<size_t>(state)] = value;
    ApplyTexture();
}

// A new world matrix only clears the flag, so several changes before one draw cost a single load.
// A new view matrix goes through ApplyLight, which ends by loading the model-view matrix as well.
void Device::SetTransform(TransformKind kind, const Matrix& m)
{
    transforms_[static_cast<size_t>(kind)] = m;
    if (kind != TransformKind::Projection) modelViewApplied_ = false;
    if (kind == TransformKind::Projection) ApplyProjection();
    else if (kind == TransformKind::View) ApplyLight(); // the light's direction is in world space
}

void Device::ApplyProjection()
{
    // Depth 0..w of the program's projection becomes OpenGL's -w..w: z' = 2z - w.
    Matrix fix = Matrix::Identity();
    // Vectors are rows here, so column 2 makes the new z from 2 times z and row 3 adds -1 times w.
    // With w = 1, depth 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
    fix.m[2][2] = 2;
    fix.m[3][2] = -1;
    // The correction stands on the right so that it acts after the projection. GetTransform still
    // returns the program's own matrix, without it.
    const Matrix p = GetTransform(TransformKind::Projection) * fix;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.Data());
    glMatrixMode(GL_MODELVIEW);
}

// With row vectors the world matrix comes first and the view second; swapping them would move
// objects in the wrong space.
void Device::ApplyModelView()
{
    const Matrix mv = GetTransform(TransformKind::World) * GetTransform(TransformKind::View);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(mv.Data());
    modelViewApplied_ = true;
}

void Device::SetViewport(const Viewport& vp)
{
    viewport_ = vp;
    ApplyViewport();
}

// The viewport's y counts down from the top and OpenGL's up from the bottom. In a height of 600, a
// viewport at y 0 that is 200 high starts at OpenGL row 400. Resize therefore has to update
// height_ before calling this.
void Device::ApplyViewport()
{
    const Viewport& v = viewport_;
    glViewport(v.x, height_ - v.y - v.height, v.width, v.height);
    glDepthRange(v.minZ, v.maxZ);
}

// glClear ignores the viewport, so the scissor box confines the clear to it, with the same flip of
// y as in ApplyViewport. A depth clear is dropped when there is no depth buffer.
void Device::Clear(uint32_t flags, Color color, float depth)
{
    const Viewport& v = viewport_;
    glEnable(GL_SCISSOR_TEST);
    glScissor(v.x, height_ - v.y - v.height, v.width, v.height);
    GLbitfield bits = 0;
    if (flags & ClearTarget) {
        GLfloat c[4];
        ToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & ClearZBuffer) && hasDepth_) {
        glClearDepth(depth);
        glDepthMask(GL_TRUE); // a clear writes depth whatever the write switch says
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits != 0) glClear(bits);
    glDisable(GL_SCISSOR_TEST);
    // Puts back the program's own depth write switch, which the clear may have overridden.
    ApplyRenderState(RenderState::ZWriteEnable);
}

// Skips a material OpenGL already has. The comparison is of raw bytes, so equal values with
// different bits, such as 0 and -0, merely cost one more apply.
void Device::SetMaterial(const Material& m)
{
    if (materialApplied_ && std::memcmp(&material_, &m, sizeof m) == 0) return;
    material_ = m;
    ApplyMaterial();
}

void Device::ApplyMaterial()
{
    materialApplied_ = true;
    GLfloat c[4];
    ToFloats(material_.diffuse, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
    ToFloats(material_.ambient, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    ToFloats(material_.emissive, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
    // The specular colour is added after texturing; without it that sum adds zero, which the
    // single colour leaves out.
    const bool specular = GetRenderState(RenderState::SpecularEnable) != 0;
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    if (specular) {
        ToFloats(material_.specular, c);
    } else {
        // A single colour adds the specular part before texturing, so it has to be zero here or
        // highlights would still show with the switch off.
        c[0] = c[1] = c[2] = c[3] = 0;
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
    // OpenGL rejects an exponent outside 0..128 and keeps the previous one, so a power of 200 is
    // sent as 128.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material_.power, 0.0f, 128.0f));
}

// Setting a light does not switch it on; that stays with LightEnable, whose choice is kept apart
// in lightOn_.
void Device::SetLight(const Light& light)
{
    light_ = light;
    ApplyLight();
}

void Device::LightEnable(bool on)
{
    lightOn_ = on;
    Enable(GL_LIGHT0, on);
}

void Device::ApplyLight()
{
    GLfloat c[4];
    ToFloats(light_.diffuse, c);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
    ToFloats(light_.specular, c);
    glLightfv(GL_LIGHT0, GL_SPECULAR, c);
    ToFloats(light_.ambient, c);
    glLightfv(GL_LIGHT0, GL_AMBIENT, c);
    // A directional light's position is the direction toward it, given in world space.
    glMatrixMode(GL_MODELVIEW);
    // OpenGL multiplies a light position by the model-view matrix loaded at that moment and keeps
    // the result. Only the view may be loaded here, or the light would turn with the object drawn
    // last.
    glLoadMatrixf(GetTransform(TransformKind::View).Data());
    // The direction is the way the light travels, hence the signs: light falling along (0, -1, 0)
    // is sent as (0, 1, 0). The last component 0 marks it as directional.
    const GLfloat towards[4] = {-light_.direction.x, -light_.direction.y, -light_.direction.z, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, towards);
    Enable(GL_LIGHT0, lightOn_);
    // The view alone is loaded at this point. If it stayed, a set modelViewApplied_ would let the
    // next draw go ahead without its world matrix.
    ApplyModelView();
}

// Only the pointer is kept, so the texture has to outlive its use here: a later Reapply or
// SetStageState asks it for its id again. Setting the same texture twice is not skipped, only
// setting none while texturing is already off.
void Device::SetTexture(const Texture* texture)
{
    if (texture == nullptr && texture_ == nullptr && textureOff_) return;
    texture_ = texture;
    ApplyTexture();
}

void Device::ApplyTexture()
{
    const uint32_t colorOp = GetStageState(StageState::ColorOp);
    textureOff_ = texture_ == nullptr || colorOp == OpDisable;
    if (textureOff_) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_->Id());
    auto wrap = [](uint32_t a) -> GLint {
        return a == AddressClamp ? GL_CLAMP_TO_EDGE : a == AddressMirror ? GL_MIRRORED_REPEAT : GL_REPEAT;
    };
    auto filter = [](uint32_t f) -> GLint { return f == FilterLinear ? GL_LINEAR : GL_NEAREST; };
    // Wrap and filter modes belong to the bound texture object, not to the context, so they are
    // sent after binding, for each texture set. Neither filter choice uses mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(GetStageState(StageState::AddressU)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(GetStageState(StageState::AddressV)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(GetStageState(StageState::MinFilter)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(GetStageState(StageState::MagFilter)));

    // Source 0 is the texture, or the vertex or lit colour for OpSelectDiffuse, and the select
    // operations pass it on unchanged. Other operations multiply it by source 1, the vertex or lit
    // colour: 0.5 times 0.5 gives 0.25.
    auto combine = [](uint32_t op) -> GLint {
        return op == OpSelectTexture ? GL_REPLACE : op == OpSelectDiffuse ? GL_REPLACE : GL_MODULATE;
    };
    auto source = [](uint32_t op) -> GLint { return op == OpSelectDiffuse ? GL_PRIMARY_COLOR : GL_TEXTURE; };
    const uint32_t alphaOp = GetStageState(StageState::AlphaOp);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, combine(colorOp));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, source(colorOp));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
    // A disabled alpha operation passes the vertex or lit alpha through and ignores the texture's,
    // while a disabled colour operation has already ended the method above.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alphaOp == OpDisable ? GL_REPLACE : combine(alphaOp));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, alphaOp == OpDisable ? GL_PRIMARY_COLOR : source(alphaOp));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
}

// Both draw paths come through here. It loads a model-view matrix left pending by SetTransform,
// and lifts any scissor box that would cut the picture.
void Device::PrepareDraw()
{
    if (!modelViewApplied_) ApplyModelView();
    glDisable(GL_SCISSOR_TEST);
}

void Device::Draw(Primitive type, const ColorVertex* vertices, size_t count)
{
    if (vertices == nullptr || count == 0) return;
    PrepareDraw();
    UseArrays(Arrays::Coloured, vertices);
    // These vertices carry no normals, so one fixed normal serves them all should lighting be on.
    glNormal3f(0, 0, -1);
    glDrawArrays(GlPrimitive(type), 0, static_cast<GLsizei>(count));
}

// Remembers the layout and address last set, to spare repeated pointer calls. New contents at the
// same address need no new call, since the vertices are read at the draw; the memory must
// therefore stay valid until then.
void Device::UseArrays(Arrays kind, const void* vertices)
{
    if (arrays_ == kind && arraysFrom_ == vertices) return;
    const bool mesh = kind == Arrays::Mesh;
    if (arrays_ != kind) {
        Enable(GL_VERTEX_ARRAY, kind != Arrays::None);
        Enable(GL_NORMAL_ARRAY, mesh);
        Enable(GL_TEXTURE_COORD_ARRAY, mesh);
        Enable(GL_COLOR_ARRAY, kind == Arrays::Coloured);
        arrays_ = kind;
    }
    arraysFrom_ = vertices;
    if (kind == Arrays::Mesh) {
        const auto* v = static_cast<const MeshVertex*>(vertices);
        glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), &v[0].x);
        glNormalPointer(GL_FLOAT, sizeof(MeshVertex), &v[0].nx);
        glTexCoordPointer(2, GL_FLOAT, sizeof(MeshVertex), &v[0].u);
    } else if (kind == Arrays::Coloured) {
        const auto* v = static_cast<const ColorVertex*>(vertices);
        glVertexPointer(3, GL_FLOAT, sizeof(ColorVertex), &v[0].x);
        // 0xAARRGGBB words are the bytes B, G, R, A in memory.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(ColorVertex), &v[0].color);
    }
}

// Finds the index range by a pass over all indices: 4, 2, 7 gives 2 and 7. A caller that already
// knows its range can spare the pass by calling DrawIndexedRange.
void Device::DrawIndexed(Primitive type, const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                         size_t indexCount)
{
    if (vertices == nullptr || indices == nullptr || vertexCount == 0 || indexCount == 0) return;
    const auto [least, greatest] = std::minmax_element(indices, indices + indexCount);
    DrawIndexedRange(type, vertices, vertexCount, indices, indexCount, *least, *greatest);
}

// least and greatest must be the true bounds of the indices, because the quick path checks
// greatest alone and not each index.
void Device::DrawIndexedRange(Primitive type, const MeshVertex* vertices, size_t vertexCount, const uint32_t* indices,
                              size_t indexCount, uint32_t least, uint32_t greatest)
{
    if (vertices == nullptr || indices == nullptr || vertexCount == 0 || indexCount == 0) return;
    if (greatest < vertexCount) {
        DrawElements(type, vertices, indices, indexCount, least, greatest);
        return;
    }
    // Triangles with an index past the vertex array are left out rather than read out of bounds.
    std::vector<uint32_t> checked;
    // Lists are checked one triangle or line at a time. With 4 vertices, the list 0 1 2 2 3 9
    // keeps only 0 1 2, and an incomplete group at the end is dropped. Strips and fans share
    // vertices between neighbours, so they form one group and a single bad index drops the whole
    // draw.
    const size_t group = type == Primitive::TriangleList ? 3 : type == Primitive::LineList ? 2 : indexCount;
    for (size_t i = 0; i + group <= indexCount; i += group)
        if (std::all_of(indices + i, indices + i + group, [&](uint32_t k) { return k < vertexCount; }))
            checked.insert(checked.end(), indices + i, indices + i + group);
    if (checked.empty()) return;
    // The bounds are taken afresh, as the greatest index passed in belonged to a group now left
    // out.
    const auto [low, high] = std::minmax_element(checked.begin(), checked.end());
    DrawElements(type, vertices, checked.data(), checked.size(), *low, *high);
}

// OpenGL requires every index to lie within least..greatest, so both callers pass bounds that
// belong to exactly these indices.
void Device::DrawElements(Primitive type, const MeshVertex* vertices, const uint32_t* indices, size_t indexCount,
                          uint32_t least, uint32_t greatest)
{
    PrepareDraw();
    UseArrays(Arrays::Mesh, vertices);
    if (!colourWhite_) glColor4f(1, 1, 1, 1);
    colourWhite_ = true;
    glDrawRangeElements(GlPrimitive(type), least, greatest, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT,
                        indices);
}

// The rectangle counts from the top left and is cut to the back buffer, and the result has the
// size of what is left: x -10 and w 30 give rows of 20 pixels, not 30. Nothing left gives an empty
// vector. Call it before the buffers are swapped, after which the back buffer's contents are
// undefined.
std::vector<Color> Device::ReadPixels(int x, int y, int w, int h) const
{
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    const int x1 = std::clamp(x + w, 0, width_), y1 = std::clamp(y + h, 0, height_);
    const int cw = x1 - x0, ch = y1 - y0;
    std::vector<Color> out;
    if (cw <= 0 || ch <= 0) return out;
    std::vector<Color> raw(static_cast<size_t>(cw) * ch);
    // Other code may have changed how rows are packed; raw needs them without gaps.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    // The lowest row wanted comes first: with a height of 100 and rows 10 to 30 asked for, reading
    // starts at OpenGL row 70.
    glReadPixels(x0, height_ - y1, cw, ch, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
    out.resize(raw.size());
    for (int row = 0; row < ch; ++row) // OpenGL's rows run from the bottom
        std::copy_n(&raw[static_cast<size_t>(ch - 1 - row) * cw], cw, &out[static_cast<size_t>(row) * cw]);
    return out;
}

} // namespace gfx
