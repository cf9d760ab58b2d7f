#pragma once
// Animated models sampled once at whole frame numbers, each frame expanded to one position (and
// one smoothed normal) per triangle corner, ready to draw.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/i3d/animated_model.h"
#include "qel/i3d/corner_normals.h"

namespace qel {

class ICachedAnimatedModel {
public:
    virtual ~ICachedAnimatedModel() = default;
    virtual bool load(const std::string& file_name) = 0;
    virtual void draw(const std::string& animation, int frame) = 0;
    virtual bool hasAnimation(const std::string& name) const = 0;
    // The animation's first and last frame numbers; 0 when it is absent.
    virtual int firstFrame(const std::string& name) const = 0;
    virtual int lastFrame(const std::string& name) const = 0;
    virtual const BoundingSphere& boundingSphere() const = 0;
    virtual const BoundingBox& boundingBox() const = 0;
};

// One animation sampled at first_frame, first_frame + 1, ... last_frame - 1 (at least once).
struct CachedAnimation {
    int first_frame = 0;
    int last_frame = 0;
    std::vector<std::vector<float3>> frames;        // corner positions per frame
    std::vector<std::vector<float3>> frame_normals; // corner normals per frame, when used

    // The frame shown for a frame number: the first up to first_frame, the last from
    // last_frame on. Only for records with frames.
    std::size_t frameIndex(int frame) const;
};

class CachedAnimatedModel : public ICachedAnimatedModel {
public:
    // Reads the file as an animated model and samples every animation; false, with the model
    // unchanged, when the file does not load or its frames would cost more than the budget
    // below. A successful load replaces every earlier animation.
    bool load(const std::string& file_name) override;
    void draw(const std::string& animation, int frame) override;
    bool hasAnimation(const std::string& name) const override { return animations.count(name) != 0; }
    int firstFrame(const std::string& name) const override;
    int lastFrame(const std::string& name) const override;
    const BoundingSphere& boundingSphere() const override { return sphere; }
    const BoundingBox& boundingBox() const override { return box; }

    // Draws one frame of the record (which may be null); this kind draws nothing.
    virtual void drawFrame(const CachedAnimation* record, int frame);
    // Bounds of frame 0 of the first animation by name; unchanged when there is none.
    virtual void computeBounds();

    // One smoothed normal per corner of the pose (one position per vertex).
    std::vector<float3> computeFrameNormals(const std::vector<float3>& pose) const;

    // Every frame is made at load, and key times alone decide how many: the work of a load is
    // bounded by what the file holds. A frame costs, in work units, its pose (one position per
    // vertex), its corners, for their smoothed normals the triangles each corner's vertex is
    // shared by (what smoothing compares it with), and the fixed cost of a frame's vectors
    // (kFrameOverhead: their allocations), so that frames of few corners are bounded too. A
    // load may take kBaseWork units and kWorkPerFileByte more for every byte of its file: any
    // model of up to some 400 frames between its keys loads, whatever its size, and a small
    // hostile file stays well within a second. The frames' memory is bounded by kMaxFrameBytes
    // besides.
    static constexpr std::uint64_t kBaseWork = std::uint64_t(1) << 20;
    static constexpr std::uint64_t kWorkPerFileByte = 256;
    static constexpr std::uint64_t kFrameOverhead = 256;
    static constexpr std::uint64_t kMaxFrameBytes = std::uint64_t(1) << 30;

    BoundingBox box;
    BoundingSphere sphere;
    std::map<std::string, CachedAnimation> animations;
    std::vector<float2> tex_coords;
    std::vector<std::uint32_t> corner_indices;
    std::uint32_t vertex_count = 0;
    float smoothing_angle = 60; // degrees
    std::uint8_t use_normals = 1;

private:
    // Samples the animation into the record; an animation without keys gets no frames. The
    // lists are those of corner_indices.
    void sample(const Animation& animation, const VertexTriangles& shared, CachedAnimation& record) const;
};

class VertexArrayCachedAnimatedModel : public CachedAnimatedModel {
public:
    ~VertexArrayCachedAnimatedModel() override = default;
    void drawFrame(const CachedAnimation* record, int frame) override;
};

std::unique_ptr<ICachedAnimatedModel> create_cached_animated_model();

} // namespace qel
