/*
 * Builds a model file in memory: the constructor lays down the fixed part, each record() call
 * appends one animation and counts it in the header, and the public byte vector is the finished
 * file. sheet_avx drives the class to make a whole model with one record. Nothing compares a
 * pose's length with the header's vertex count, so callers must keep the two equal.
 */
#pragma once
// Writes ".avx" key-frame model files for the tests: the program itself only reads them.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qel/i3d/bounds.h"

// Writes ".avx" bytes: header, corners, then animation records.
class Avx {
public:
    Avx(std::vector<std::uint32_t> corners, std::uint32_t vertices, std::uint32_t version = 100)
    {
        u32(version);
        u32(static_cast<std::uint32_t>(corners.size()));
        u32(vertices);
        // Offset 12, after three 4-byte numbers; record() raises the 0 written here.
        records_at_ = bytes.size();
        u32(0);
        for (std::uint32_t c : corners) u32(c);
        for (std::size_t k = 0; k < corners.size(); ++k) {
            f32(0.1f * float(k));
            f32(0.5f);
        }
    }
    // A record: name, then keys of (time, positions).
    Avx& record(const std::string& name, const std::vector<std::pair<float, std::vector<qel::float3>>>& keys)
    {
        // Raises just the low byte of the count, which holds for up to 255 records.
        ++bytes[records_at_];
        u32(static_cast<std::uint32_t>(keys.size()));
        u32(static_cast<std::uint32_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        for (const auto& [time, positions] : keys) {
            f32(time);
            for (const qel::float3& p : positions) f32(p[0]), f32(p[1]), f32(p[2]);
        }
        return *this;
    }
    void u32(std::uint32_t v)
    {
        // Lowest byte first: 100 becomes 0x64, 0, 0, 0.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void set_u32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::vector<std::uint8_t> bytes;

private:
    std::size_t records_at_ = 0;
};

// A rippling sheet of w x h quads (2wh triangles) with a key at each of the times.
inline Avx sheet_avx(std::uint32_t w, std::uint32_t h, const std::vector<float>& times)
{
    std::vector<std::uint32_t> corners;
    // Row by row, w + 1 vertices to a row; a 1 x 1 sheet gets the corners 0, 1, 3 and 0, 3, 2.
    auto at = [&](std::uint32_t x, std::uint32_t y) { return y * (w + 1) + x; };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t k : {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)})
                corners.push_back(k);
    Avx avx(corners, (w + 1) * (h + 1));
    std::vector<std::pair<float, std::vector<qel::float3>>> keys;
    for (const float t : times) {
        std::vector<qel::float3> pose;
        // Positions must follow the numbering of at(): x runs fastest, and both ends are included.
        for (std::uint32_t y = 0; y <= h; ++y)
            for (std::uint32_t x = 0; x <= w; ++x) pose.push_back({float(x), float(y), std::sin(0.3f * float(x) + 0.1f * t)});
        keys.emplace_back(t, std::move(pose));
    }
    avx.record("walk", keys);
    return avx;
}
