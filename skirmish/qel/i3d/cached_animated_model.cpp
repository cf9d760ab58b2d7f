/*
 * Turns key-framed animations into ready-made frames at load, so that drawing only picks a frame
 * and hands its arrays to OpenGL. A load reads into a temporary model, checks the cost of all
 * frames against a budget, and only then takes over the data and samples each animation. Drawing
 * looks the animation up by name and passes its record, or null, to the virtual drawFrame.
 */
#include "qel/i3d/cached_animated_model.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace qel {

namespace {

// Key times truncated toward zero; times beyond any sensible frame number are held at a
// billion, so the conversion stays defined (times are finite once loaded).
int frame_of(float time)
{
    constexpr float kLimit = 1e9f;
    return static_cast<int>(std::clamp(time, -kLimit, kLimit));
}

// How many frames an animation samples to: last - first, at least one; none without keys.
std::uint64_t frames_of(const Animation& animation)
{
    if (animation.keys.empty()) return 0;
    const std::int64_t first = frame_of(animation.keys.begin()->first);
    const std::int64_t last = frame_of(animation.keys.rbegin()->first);
    // Keys at 0 and 10 give 10 frames, numbered 0 to 9; a lone key gives max(1, 0) = 1.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(1, last - first));
}

} // namespace

// With first_frame 5, last_frame 10 and five frames, frame 7 gives index 2 and frame 12 gives 4.
// Without frames, size() - 1 would wrap, so callers test for that first.
std::size_t CachedAnimation::frameIndex(int frame) const
{
    std::size_t i = 0;
    if (frame <= first_frame)
        i = 0;
    else if (frame < last_frame)
        i = static_cast<std::size_t>(std::int64_t(frame) - first_frame);
    else
        i = frames.size() - 1;
    return std::min(i, frames.size() - 1);
}

// Builds the shared-vertex lists anew on each call; load makes them once and reuses them for all
// its frames.
std::vector<float3> CachedAnimatedModel::computeFrameNormals(const std::vector<float3>& pose) const
{
    return smooth_corner_normals(triangle_normals(pose, corner_indices), corner_indices, smoothing_angle);
}

void CachedAnimatedModel::sample(const Animation& animation, const VertexTriangles& shared,
                                 CachedAnimation& record) const
{
    record = CachedAnimation();
    if (animation.keys.empty()) return;
    record.first_frame = frame_of(animation.keys.begin()->first);
    record.last_frame = frame_of(animation.keys.rbegin()->first);
    const std::uint64_t n = frames_of(animation);
    record.frames.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // The first frame number can lie before the first key, as 2.7 truncates to 2; the
        // animation then returns its first key's pose.
        const std::vector<float3> pose = animation.sample(static_cast<float>(record.first_frame + std::int64_t(i)));
        std::vector<float3> corners;
        corners.reserve(corner_indices.size());
        for (std::uint32_t v : corner_indices) corners.push_back(v < pose.size() ? pose[v] : float3{0, 0, 0});
        record.frames.push_back(std::move(corners));
        // Normals come from the pose by vertex, because smoothing finds neighbouring triangles
        // through shared vertex indices, which the expanded corners no longer show.
        if (use_normals)
            record.frame_normals.push_back(
                smooth_corner_normals(triangle_normals(pose, corner_indices), shared, smoothing_angle));
    }
}

bool CachedAnimatedModel::load(const std::string& file_name)
{
    // Loading into a separate model is what leaves this one untouched on each failure return
    // below.
    AnimatedModel source;
    if (!source.load(file_name)) return false;
    std::error_code error;
    const std::uint64_t file_bytes = std::filesystem::file_size(file_name, error);
    if (error) return false;

    // The triangles never change from frame to frame: their shared-vertex lists are made once.
    VertexTriangles shared;
    if (use_normals) shared = VertexTriangles(source.corner_indices);
    const std::uint64_t corners = source.corner_indices.size();
    // With 100 vertices, 300 corners and 600 pairs a frame costs 256 + 100 + 300 + 600 = 1256
    // units. A file of 10000 bytes is allowed 1048576 + 2560000 = 3608576, which is 2873 frames.
    const std::uint64_t work_per_frame =
        kFrameOverhead + source.vertex_count + corners + (use_normals ? shared.pairs() : 0);
    const std::uint64_t bytes_per_frame = (use_normals ? 2 : 1) * (kFrameOverhead + corners * sizeof(float3));
    const std::uint64_t work_allowed = kBaseWork + kWorkPerFileByte * file_bytes;
    std::uint64_t frames = 0;
    for (const auto& [name, animation] : source.animations) {
        frames += frames_of(animation); // at most 2^31 a record
        // Dividing the allowance avoids a product that could overflow, and testing inside the loop
        // stops the sum early. Neither divisor can be zero, as both include kFrameOverhead.
        if (frames > work_allowed / work_per_frame || frames > kMaxFrameBytes / bytes_per_frame) return false;
    }

    // The corner indices must be in place before the sampling below, which expands each pose
    // through this model's own list.
    tex_coords = std::move(source.tex_coords);
    corner_indices = std::move(source.corner_indices);
    vertex_count = source.vertex_count;
    // Records of an earlier load would no longer match the corners: all are rebuilt.
    animations.clear();
    for (const auto& [name, animation] : source.animations) sample(animation, shared, animations[name]);
    // Has to follow the sampling, since the bounds come from the finished frames.
    computeBounds();
    return true;
}

void CachedAnimatedModel::draw(const std::string& animation, int frame)
{
    const auto it = animations.find(animation);
    drawFrame(it == animations.end() ? nullptr : &it->second, frame);
}

int CachedAnimatedModel::firstFrame(const std::string& name) const
{
    const auto it = animations.find(name);
    return it == animations.end() ? 0 : it->second.first_frame;
}

int CachedAnimatedModel::lastFrame(const std::string& name) const
{
    const auto it = animations.find(name);
    return it == animations.end() ? 0 : it->second.last_frame;
}

void CachedAnimatedModel::drawFrame(const CachedAnimation*, int) {}

void CachedAnimatedModel::computeBounds()
{
    if (animations.empty() || animations.begin()->second.frames.empty()) return;
    // Frames hold corner positions, so a vertex that no triangle uses does not count here, unlike
    // in AnimatedModel.
    fit_bounds(animations.begin()->second.frames.front(), box, sphere);
}

void VertexArrayCachedAnimatedModel::drawFrame(const CachedAnimation* record, int frame)
{
    if (record == nullptr || record->frames.empty()) return;
    const std::size_t i = record->frameIndex(frame);
    const std::vector<float3>& positions = record->frames[i];
    // The smaller count keeps glDrawArrays inside both arrays.
    std::size_t corners = std::min(positions.size(), tex_coords.size());
    const std::vector<float3>* normals = nullptr;
    // use_normals is public and may be switched on after a load without normals; the frame is then
    // drawn without them.
    if (use_normals && i < record->frame_normals.size() && record->frame_normals[i].size() >= corners)
        normals = &record->frame_normals[i];
    if (corners == 0) return;

    // These are addresses in client memory, so no buffer may be bound to GL_ARRAY_BUFFER, or
    // OpenGL would take them as offsets into it.
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    if (normals) glNormalPointer(GL_FLOAT, 0, normals->data());
    glTexCoordPointer(2, GL_FLOAT, 0, tex_coords.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    if (normals) glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners));
    // Left enabled, these arrays would also be read by later draws that set no pointers of their
    // own.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (normals) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

std::unique_ptr<ICachedAnimatedModel> create_cached_animated_model()
{
    return std::make_unique<VertexArrayCachedAnimatedModel>();
}

} // namespace qel
