#pragma once
// Key-frame animated triangle models read from ".avx" files: named animations of keys, each a
// time and one position per vertex, posed between keys by linear interpolation.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/i3d/bounds.h"

namespace qel {

class IAnimatedModel {
public:
    virtual ~IAnimatedModel() = default;
    virtual bool load(const std::string& file_name) = 0;
    virtual void draw(const std::string& animation, float time) = 0;
    virtual bool hasAnimation(const std::string& name) const = 0;
    // Smallest and largest key time of the animation; 0 when it is absent or has no keys.
    virtual float firstKeyTime(const std::string& name) const = 0;
    virtual float lastKeyTime(const std::string& name) const = 0;
    virtual const BoundingSphere& boundingSphere() const = 0;
    virtual const BoundingBox& boundingBox() const = 0;
};

// The keys of one animation by time.
struct Animation {
    std::map<float, std::vector<float3>> keys;

    // One position per vertex at time t: the first key's up to its time, the last key's from
    // its time on, a key's own at its exact time, linear between the two keys around t
    // otherwise. Empty when there are no keys.
    std::vector<float3> sample(float t) const;
};

class AnimatedModel : public IAnimatedModel {
public:
    // Empties the model, then reads the file: true only for a name ending in ".avx" whose file
    // opens, has version 100 and holds everything its counts promise with every corner index
    // below the vertex count. Records of the same name merge; a repeated key time keeps the
    // positions read last. The model is empty after a failure.
    bool load(const std::string& file_name) override;
    void draw(const std::string& animation, float time) override;
    bool hasAnimation(const std::string& name) const override;
    float firstKeyTime(const std::string& name) const override;
    float lastKeyTime(const std::string& name) const override;
    const BoundingSphere& boundingSphere() const override { return sphere; }
    const BoundingBox& boundingBox() const override { return box; }

    void reset();
    // Bounds of the first key of the first animation by name; unchanged when there is none.
    void computeBounds();

    BoundingBox box;
    BoundingSphere sphere;
    std::map<std::string, Animation> animations;
    std::vector<float2> tex_coords;           // one per triangle corner
    std::vector<std::uint32_t> corner_indices; // the vertex of each corner, three per triangle
    std::uint32_t vertex_count = 0;

private:
    bool read(const std::vector<std::uint8_t>& bytes);
};

class VertexArrayAnimatedModel : public AnimatedModel {
public:
    ~VertexArrayAnimatedModel() override = default;
};

std::unique_ptr<IAnimatedModel> create_animated_model();

} // namespace qel
