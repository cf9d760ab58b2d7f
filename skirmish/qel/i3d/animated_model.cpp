/*
 * Parses a whole ".avx" file from memory into named animations and works out poses between their
 * keys. A load checks the name, reads the bytes, parses them and then fits the bounds to the first
 * pose. The parser fills the members as it goes, so a failed load has to clear them again.
 */
#include "qel/i3d/animated_model.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "qel/byte_file.h"

namespace qel {

std::vector<float3> Animation::sample(float t) const
{
    if (keys.empty()) return {};
    const auto first = keys.begin();
    if (!(t > first->first)) return first->second; // a time that is not a number too
    const auto last = std::prev(keys.end());
    if (t >= last->first) return last->second;
    // t lies strictly between the first and last key here, so b is neither the first key nor the
    // end, and the key before it exists.
    const auto b = keys.lower_bound(t);
    if (b->first == t) return b->second;
    const auto a = std::prev(b);
    const float ta = a->first, tb = b->first;
    // Keys from one file all have the same number of positions; the minimum covers keys filled in
    // by other code.
    const std::size_t n = std::min(a->second.size(), b->second.size());
    std::vector<float3> out(n);
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const float pa = a->second[i][c], pb = b->second[i][c];
            // Halfway from key 10 to key 20, a coordinate going from 2 to 6 gives 2 + 4 * 5 / 10 =
            // 4. Map keys are distinct, so the divisor is not zero.
            out[i][c] = pa + (pb - pa) * (t - ta) / (tb - ta);
        }
    return out;
}

void AnimatedModel::reset()
{
    animations.clear();
    tex_coords.clear();
    corner_indices.clear();
    vertex_count = 0;
}

bool AnimatedModel::load(const std::string& file_name)
{
    reset();
    const std::string ext = ".avx";
    // The length test comes first because the subtraction would wrap for a shorter name. The
    // comparison is case-sensitive, so ".AVX" is refused.
    if (file_name.size() < ext.size() || file_name.compare(file_name.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(file_name, bytes)) return false;
    if (!read(bytes)) {
        reset();
        return false;
    }
    computeBounds();
    return true;
}

namespace {

// Takes the next 32-bit word as the bits of a float; v keeps its value when the word cannot be
// read.
bool f32(ByteReader& r, float& v)
{
    std::uint32_t bits;
    if (!r.u32(bits)) return false;
    v = std::bit_cast<float>(bits);
    return true;
}

constexpr std::uint32_t kVersion = 100;
constexpr std::size_t kMaxNameBytes = 255;

} // namespace

bool AnimatedModel::read(const std::vector<std::uint8_t>& bytes)
{
    ByteReader r(bytes);
    std::uint32_t version = 0, corners = 0, vertices = 0, records = 0;
    if (!r.u32(version) || version != kVersion) return false;
    if (!(r.u32(corners) && r.u32(vertices) && r.u32(records))) return false;
    // Each corner holds an index and a coordinate pair: 12 bytes.
    if (corners > r.remaining() / 12) return false;
    // The check above bounds this allocation by the file's size and guarantees the bytes for both
    // loops below, which is why they ignore the results of their reads.
    corner_indices.resize(corners);
    for (std::uint32_t& i : corner_indices) {
        r.u32(i);
        if (i >= vertices) return false;
    }
    tex_coords.resize(corners);
    for (float2& uv : tex_coords) f32(r, uv[0]), f32(r, uv[1]);
    vertex_count = vertices;

    for (std::uint32_t a = 0; a < records; ++a) {
        std::uint32_t keys = 0, name_length = 0;
        if (!(r.u32(keys) && r.u32(name_length))) return false;
        // The full stored length is consumed even when the name is cut to 255 bytes, so that the
        // reader stands at the first key.
        const std::uint8_t* name_bytes = r.take(name_length);
        if (name_bytes == nullptr) return false;
        const std::size_t kept = std::min<std::size_t>(name_length, kMaxNameBytes);
        const void* zero = std::memchr(name_bytes, 0, kept);
        // The name ends at its first zero byte: "walk" padded with zeros to 8 bytes gives length
        // 4.
        const std::size_t length = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - name_bytes) : kept;
        // The entry is made even for a record with no keys, so an animation can exist and still be
        // empty; the look-ups below test for that.
        Animation& animation = animations[std::string(reinterpret_cast<const char*>(name_bytes), length)];
        for (std::uint32_t k = 0; k < keys; ++k) {
            float time = 0;
            // A time that is not a number would break the ordering of the map.
            if (!f32(r, time) || !std::isfinite(time)) return false;
            // Checked for every key before allocating, as a position takes 12 bytes and the vertex
            // count is just a number from the file.
            if (vertices > r.remaining() / 12) return false;
            std::vector<float3> positions(vertices);
            for (float3& p : positions) f32(r, p[0]), f32(r, p[1]), f32(r, p[2]);
            animation.keys[time] = std::move(positions);
        }
    }
    return true;
}

// This kind keeps the keys for the cached models and draws nothing.
void AnimatedModel::draw(const std::string&, float) {}

bool AnimatedModel::hasAnimation(const std::string& name) const { return animations.count(name) != 0; }

float AnimatedModel::firstKeyTime(const std::string& name) const
{
    const auto it = animations.find(name);
    return it == animations.end() || it->second.keys.empty() ? 0.0f : it->second.keys.begin()->first;
}

float AnimatedModel::lastKeyTime(const std::string& name) const
{
    const auto it = animations.find(name);
    return it == animations.end() || it->second.keys.empty() ? 0.0f : it->second.keys.rbegin()->first;
}

void AnimatedModel::computeBounds()
{
    if (animations.empty() || animations.begin()->second.keys.empty()) return;
    // Animations are ordered by name and keys by time, so this is the earliest pose of the
    // alphabetically first animation, not of the first one in the file.
    fit_bounds(animations.begin()->second.keys.begin()->second, box, sphere);
}

std::unique_ptr<IAnimatedModel> create_animated_model() { return std::make_unique<VertexArrayAnimatedModel>(); }

} // namespace qel
