/*
 * Checks how keyed vertex animations are sampled, loaded from AVX files and turned into ready
 * frames. Most tests assemble a file in memory, write it to a temporary directory, load it and
 * compare the poses, which a single x offset tells apart. AnimatedModel keeps the keys as read and
 * is left empty by a failed load. CachedAnimatedModel stores a pose and normals for whole frame
 * numbers, and keeps its former content when a load fails.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/i3d/animated_model.h"
#include "qel/i3d/cached_animated_model.h"
#include "avx_writer.h"
#include "temp_dir.h"

using namespace qel;

namespace {

// One triangle of three vertices, moved along x by dx.
std::vector<float3> Triangle(float dx) { return {{dx, 0, 0}, {dx + 1, 0, 0}, {dx, 1, 0}}; }

// Looks at the vertex count and the x of the first two vertices only. The ASSERT guards the
// indexing and leaves just this helper, so the calling test goes on after a wrong count.
void ExpectPose(const std::vector<float3>& pose, float dx, const std::string& what)
{
    ASSERT_EQ(pose.size(), 3u) << what;
    EXPECT_FLOAT_EQ(pose[0][0], dx) << what;
    EXPECT_FLOAT_EQ(pose[1][0], dx + 1) << what;
}

} // namespace

TEST(Animation, SamplesClampExactAndBetweenKeys)
{
    Animation a;
    a.keys[0] = Triangle(0);
    a.keys[10] = Triangle(20);
    // The offset grows by 2 per time unit, so t = 2.5 gives 5. Times outside the keys take the
    // nearest end key, and a time that is not a number takes the first.
    const struct {
        float t, dx;
    } cases[] = {{5, 10}, {-1, 0}, {12, 20}, {10, 20}, {0, 0}, {2.5f, 5}, {std::nanf(""), 0}};
    for (const auto& c : cases) ExpectPose(a.sample(c.t), c.dx, "t = " + std::to_string(c.t));
    a.keys[4] = Triangle(-4);
    ExpectPose(a.sample(4), -4, "exact middle key");
    // Time 7 is halfway from key 4 (offset -4) to key 10 (offset 20), hence -4 + 24 / 2 = 8.
    ExpectPose(a.sample(7), 8, "between the middle and last keys");
    EXPECT_TRUE(Animation().sample(1).empty());
}

TEST(AnimatedModel, LoadsKeysMergesRecordsAndBounds)
{
    TempDir dir;
    Avx file({0, 1, 2}, 3);
    // The two "walk" records share one name and become one animation with the times 1, 2 and 3;
    // time 3 occurs in both.
    file.record("walk", {{1, Triangle(0)}, {3, Triangle(2)}})
        .record("walk", {{2, Triangle(1)}, {3, Triangle(9)}})
        .record("idle", {{-2, Triangle(-5)}});
    AnimatedModel m;
    ASSERT_TRUE(m.load(dir.write("m.avx", file.bytes)));
    EXPECT_EQ(m.vertex_count, 3u);
    EXPECT_EQ(m.corner_indices, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(m.tex_coords.size(), 3u);
    EXPECT_FLOAT_EQ(m.tex_coords[2][0], 0.2f);
    EXPECT_TRUE(m.hasAnimation("walk"));
    EXPECT_FALSE(m.hasAnimation("run"));
    ASSERT_EQ(m.animations.at("walk").keys.size(), 3u);
    ExpectPose(m.animations.at("walk").keys.at(3), 9, "the repeated time keeps the last read");
    EXPECT_EQ(m.firstKeyTime("walk"), 1.0f);
    EXPECT_EQ(m.lastKeyTime("walk"), 3.0f);
    EXPECT_EQ(m.firstKeyTime("run"), 0.0f);
    // Bounds from the first key of "idle", the first name in order.
    EXPECT_EQ(m.boundingBox().box_min, vector4(-5, 0, 0));
    EXPECT_EQ(m.boundingBox().box_max, vector4(-4, 1, 0));
    EXPECT_EQ(m.boundingSphere().centre, vector4(-4.5f, 0.5f, 0));
    m.draw("walk", 1.5f); // keeps the keys only
}

TEST(AnimatedModel, RefusedFilesLeaveItEmpty)
{
    TempDir dir;
    Avx good({0, 1, 2}, 3);
    good.record("a", {{0, Triangle(0)}});
    Avx v101({0, 1, 2}, 3, 101);
    v101.record("a", {{0, Triangle(0)}});
    const struct {
        std::string name;
        const char* why;
    } cases[] = {
        {dir.write("caps.AVX", good.bytes), "capital extension"},
        {dir.write("other.avx2", good.bytes), "other extension"},
        {dir.write("v101.avx", v101.bytes), "version 101"},
        {dir.file("missing.avx"), "missing file"},
    };
    // Each model first loads a good file, so the emptiness checked afterwards comes from the
    // refused load and not from a fresh object.
    for (const auto& c : cases) {
        AnimatedModel m;
        ASSERT_TRUE(m.load(dir.write("ok.avx", good.bytes)));
        EXPECT_FALSE(m.load(c.name)) << c.why;
        EXPECT_TRUE(m.animations.empty() && m.corner_indices.empty() && m.tex_coords.empty()) << c.why;
        EXPECT_EQ(m.vertex_count, 0u) << c.why;
    }
}

TEST(AnimatedModel, HostileFilesFailCleanly)
{
    TempDir dir;
    Avx good({0, 1, 2}, 3);
    good.record("a", {{0, Triangle(0)}, {5, Triangle(1)}});

    // Every cut short of the whole file fails.
    for (std::size_t n = 0; n < good.bytes.size(); ++n) {
        AnimatedModel m;
        const std::vector<std::uint8_t> cut(good.bytes.begin(), good.bytes.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(m.load(dir.write("cut.avx", cut))) << n << " bytes";
        EXPECT_TRUE(m.animations.empty()) << n;
    }

    struct Case {
        const char* why;
        std::size_t at;
        std::uint32_t value;
    };
    // Byte offsets into the good file: three counts, then 12 bytes for each of three corners,
    // which puts the first record at 52. Its key count stands there, the name length at 56, and
    // the first key time at 61, after the one-letter name.
    const std::size_t C = 4, V = 8, A = 12, first_index = 16, keys = 16 + 12 * 3, name_length = keys + 4,
                      first_time = name_length + 4 + 1;
    // Each case overwrites a single field. Index 3 is the smallest invalid one for three vertices,
    // and 0x40000000 vertices of 12 bytes would wrap to a size of 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"corner count beyond the file", C, 0xFFFFFFFFu},
        {"vertex count beyond the file", V, 0x40000000u},
        {"record count beyond the file", A, 1000},
        {"key count beyond the file", keys, 0xFFFFFFFFu},
        {"name length beyond the file", name_length, 0xFFFFFFF0u},
        {"corner index not below the vertex count", first_index, 3},
        {"key time not a number", first_time, 0x7FC00000u},
        {"key time infinite", first_time, 0x7F800000u},
    };
    for (const Case& c : cases) {
        Avx bad = good;
        bad.set_u32(c.at, c.value);
        AnimatedModel m;
        EXPECT_FALSE(m.load(dir.write("bad.avx", bad.bytes))) << c.why;
        EXPECT_TRUE(m.animations.empty()) << c.why;
        CachedAnimatedModel cached;
        EXPECT_FALSE(cached.load(dir.file("bad.avx"))) << c.why;
    }
}

TEST(AnimatedModel, LongNamesAreCutAndNamesEndAtAZero)
{
    TempDir dir;
    Avx file({}, 0);
    // The explicit length 8 carries the zero byte and the letters behind it into the file; a plain
    // literal would already end at "run".
    file.record(std::string(300, 'x'), {{0, {}}}).record(std::string("run\0away", 8), {{1, {}}});
    AnimatedModel m;
    ASSERT_TRUE(m.load(dir.write("names.avx", file.bytes)));
    EXPECT_TRUE(m.hasAnimation(std::string(255, 'x')));
    EXPECT_TRUE(m.hasAnimation("run"));
    EXPECT_EQ(m.animations.size(), 2u);
}

// Key times lose their fraction toward zero: 0.5 becomes 0, 3.7 becomes 3 and -1.5 becomes -1, not
// -2. The frame count is last minus first, but at least one when there is a key.
TEST(CachedAnimatedModel, FramesCoverTheWholeFrameNumbersOfTheKeys)
{
    TempDir dir;
    Avx file({0, 1, 2}, 3);
    file.record("swing", {{0.5f, Triangle(0)}, {3.7f, Triangle(32)}})
        .record("still", {{2.0f, Triangle(7)}})
        .record("back", {{-1.5f, Triangle(-1)}, {1, Triangle(1)}})
        .record("empty", {});
    CachedAnimatedModel m;
    ASSERT_TRUE(m.load(dir.write("c.avx", file.bytes)));

    const CachedAnimation& swing = m.animations.at("swing");
    EXPECT_EQ(m.firstFrame("swing"), 0);
    EXPECT_EQ(m.lastFrame("swing"), 3);
    ASSERT_EQ(swing.frames.size(), 3u);
    // t = 0 is before the first key; t = 1 and 2 lie between the keys.
    const float step = 32 / 3.2f;
    // The offset grows by 32 over 3.2 time units, 10 per unit. Frame 1 is 0.5 past the first key
    // and frame 2 is 1.5 past it, giving 5 and 15.
    const float expected[] = {0, step * 0.5f, step * 1.5f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(swing.frames[i][0][0], expected[i], 1e-4f) << i;
    // The frame shown for a number.
    const struct {
        // Frame numbers are clamped to the stored frames, so even last_frame, 3, shows index 2.
        int frame;
        std::size_t index;
    } shown[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {7, 2}, {std::numeric_limits<int>::max(), 2}};
    for (const auto& s : shown) EXPECT_EQ(swing.frameIndex(s.frame), s.index) << s.frame;

    const CachedAnimation& still = m.animations.at("still");
    EXPECT_EQ(still.first_frame, 2);
    EXPECT_EQ(still.last_frame, 2);
    EXPECT_EQ(still.frames.size(), 1u);
    EXPECT_EQ(m.firstFrame("back"), -1);
    EXPECT_EQ(m.animations.at("back").frames.size(), 2u);
    // An animation without keys has a record without frames.
    ASSERT_TRUE(m.hasAnimation("empty"));
    EXPECT_TRUE(m.animations.at("empty").frames.empty());
    // Neither an animation without frames nor an unknown name may make draw reach for a frame.
    m.draw("empty", 0);
    m.draw("missing", 0);
    EXPECT_EQ(m.firstFrame("missing"), 0);

    // Normals per corner of every frame; bounds from frame 0 of "back", first by name, which
    // lies at t = -1, a fifth of the way to its second key.
    ASSERT_EQ(swing.frame_normals.size(), 3u);
    for (const float3& n : swing.frame_normals[1]) EXPECT_FLOAT_EQ(n[2], 1.0f);
    // At a fifth of the way the offset is -1 + 0.2 * 2 = -0.6, and the triangle is 1 wide, so its
    // centre lies at -0.1.
    EXPECT_NEAR(m.boundingBox().box_min.x, -0.6f, 1e-6f);
    EXPECT_NEAR(m.boundingSphere().centre.x, -0.1f, 1e-6f);
}

TEST(CachedAnimatedModel, NormalsSmoothWithinTheAngle)
{
    // A hinge of two triangles at 90 degrees sharing vertices 0 and 1.
    const std::vector<float3> pose = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CachedAnimatedModel m;
    // The first triangle faces +z and the second -y. With the default angle each corner keeps its
    // own face's normal.
    m.corner_indices = {0, 1, 2, 0, 1, 3};
    const auto sharp = m.computeFrameNormals(pose);
    EXPECT_FLOAT_EQ(sharp[0][2], 1.0f);
    EXPECT_FLOAT_EQ(sharp[3][1], -1.0f);
    // 95 degrees exceeds the hinge's 90, so corners at the shared vertices average both faces to
    // (0, -0.707, 0.707). Vertex 2 belongs to one triangle and keeps +z.
    m.smoothing_angle = 95;
    const auto round = m.computeFrameNormals(pose);
    EXPECT_FLOAT_EQ(round[0][1], -std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(round[0][2], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(round[2][2], 1.0f);
}

TEST(CachedAnimatedModel, FailedLoadKeepsItAndANewLoadReplacesEveryRecord)
{
    TempDir dir;
    Avx first({0, 1, 2}, 3);
    first.record("old", {{0, Triangle(0)}});
    Avx second({0, 1, 2, 0, 2, 1}, 3);
    second.record("new", {{0, Triangle(1)}});
    CachedAnimatedModel m;
    ASSERT_TRUE(m.load(dir.write("first.avx", first.bytes)));
    EXPECT_FALSE(m.load(dir.file("missing.avx")));
    EXPECT_TRUE(m.hasAnimation("old"));
    ASSERT_TRUE(m.load(dir.write("second.avx", second.bytes)));
    EXPECT_FALSE(m.hasAnimation("old"));
    // Frames are stored per corner, not per vertex: three vertices used by six corners give six
    // entries.
    EXPECT_EQ(m.animations.at("new").frames[0].size(), 6u);

    // Key times far apart would make more frames than the model may hold.
    Avx huge({0, 1, 2}, 3);
    huge.record("long", {{-1e9f, Triangle(0)}, {1e9f, Triangle(1)}});
    EXPECT_FALSE(m.load(dir.write("huge.avx", huge.bytes)));
    EXPECT_TRUE(m.hasAnimation("new"));
    // The same file suits the plain model, which holds just the two keys however far apart they
    // are.
    AnimatedModel keys_only;
    EXPECT_TRUE(keys_only.load(dir.file("huge.avx")));
    // Each frame costs its pose and its vectors even with a single corner.
    Avx thin({0}, 1);
    thin.record("long", {{0.0f, {{0, 0, 0}}}, {16777215.0f, {{1, 0, 0}}}});
    EXPECT_FALSE(m.load(dir.write("thin.avx", thin.bytes)));
    // A small model over many frames: its smoothed normals of every frame are the cost.
    std::vector<std::uint32_t> corners;
    // Twelve triangles reuse three vertices, so twelve corners meet at each one. Over 51,015
    // frames that makes 1,836,540 corner normals to smooth.
    for (std::uint32_t k = 0; k < 36; ++k) corners.push_back(k % 3);
    Avx longWalk(corners, 3);
    longWalk.record("walk", {{0.0f, Triangle(0)}, {51015.0f, Triangle(1)}});
    EXPECT_FALSE(m.load(dir.write("walk.avx", longWalk.bytes)));
    EXPECT_TRUE(m.hasAnimation("new"));
}

// The counterpart to the refusals above: a limit on frames must still admit these sizes. A sheet
// of w by h cells has two triangles, or six corners, per cell.
TEST(CachedAnimatedModel, ModelsOfOrdinarySizeLoadWithEveryFrame)
{
    TempDir dir;
    std::vector<float> every_frame;
    for (int t = 0; t <= 60; ++t) every_frame.push_back(float(t));
    const struct {
        const char* what;
        std::uint32_t w, h;
        std::vector<float> times;
    } cases[] = {
        {"2,048 triangles, 60 frames between two keys", 32, 32, {0, 60}},
        {"2,048 triangles, a key every frame", 32, 32, every_frame},
        {"8,192 triangles, 30 frames", 64, 64, {0, 12.5f, 30}},
        {"8 triangles, 400 frames", 2, 2, {0, 400}},
    };
    for (const auto& c : cases) {
        CachedAnimatedModel m;
        ASSERT_TRUE(m.load(dir.write("sheet.avx", sheet_avx(c.w, c.h, c.times).bytes))) << c.what;
        const CachedAnimation& walk = m.animations.at("walk");
        // Holds because the first and last times are whole numbers. The last time gets no frame of
        // its own, so 61 keys from 0 to 60 give 60 frames.
        const std::size_t frames = std::size_t(c.times.back() - c.times.front());
        const std::size_t corners = 6u * c.w * c.h;
        ASSERT_EQ(walk.frames.size(), frames) << c.what;
        ASSERT_EQ(walk.frame_normals.size(), frames) << c.what;
        for (std::size_t f = 0; f < frames; ++f) {
            ASSERT_EQ(walk.frames[f].size(), corners) << c.what;
            ASSERT_EQ(walk.frame_normals[f].size(), corners) << c.what;
        }
        // The normals of a frame are those of its pose smoothed alone.
        const std::size_t f = frames / 2;
        // The lambda returns a model, so it has to use EXPECT_TRUE; a fatal ASSERT works only in
        // functions returning void.
        const AnimatedModel keys = [&] {
            AnimatedModel k;
            EXPECT_TRUE(k.load(dir.file("sheet.avx")));
            return k;
        }();
        // Frame f lies at time f because every case starts at 0. The comparison is exact, without
        // tolerance, so loading and computeFrameNormals must produce the same floats.
        EXPECT_EQ(walk.frame_normals[f], m.computeFrameNormals(keys.animations.at("walk").sample(float(f)))) << c.what;
    }
}
