// Textures and models shared by file name.
#include <fstream>

#include <gtest/gtest.h>

#include "src/resource_cache.h"
#include "temp_dir.h"

// Checks that one cache hands out one shared object per file name and remembers a failed load.
// Textures come back empty for the caller to fill, while the cache itself loads models on request.
// The second test works in a temporary folder, so the same names can be missing or broken first
// and valid later.
TEST(ResourceCache, OneNameGivesOneObject)
{
    ResourceCache cache;
    const auto texture = cache.getTexture("a.png");
    EXPECT_EQ(cache.getTexture("a.png"), texture);
    EXPECT_NE(cache.getTexture("b.png"), texture);
    EXPECT_TRUE(texture->empty()) << "the caller loads it";
    const auto model = cache.getPolygonModel("m.obj");
    EXPECT_EQ(cache.getPolygonModel("m.obj"), model);
    EXPECT_EQ(cache.getAnimatedModel("m.avx"), cache.getAnimatedModel("m.avx"));
    EXPECT_EQ(cache.getCachedAnimatedModel("m.avx"), cache.getCachedAnimatedModel("m.avx"));
}

TEST(ResourceCache, AModelThatFailsToLoadStaysEmptyAndIsNotTriedAgain)
{
    TempDir dir;
    ResourceCache cache;
    const std::string obj = dir.file("box.obj");
    const auto missing = cache.getPolygonModel(obj);
    EXPECT_EQ(missing->meshCount(), 0u);
    const std::string avx = dir.file("walk.avx");
    EXPECT_FALSE(cache.getCachedAnimatedModel(avx)->hasAnimation("walk"));

    // Each model that does not load is named on standard error, once.
    const std::string bad = dir.file("bad.avx");
    std::ofstream(bad) << "not a model";
    // Capture starts after the look-ups of the two missing files, so their messages cannot enter
    // the count below.
    testing::internal::CaptureStderr();
    cache.getCachedAnimatedModel(bad);
    cache.getCachedAnimatedModel(bad);
    cache.getAnimatedModel(bad);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"" + bad + "\" not loaded"), std::string::npos) << said;
    std::size_t lines = 0;
    // Counts occurrences of the path, not line breaks. Three requests give two: the repeated
    // cached request is silent, while getAnimatedModel makes its own attempt and reports it.
    for (std::size_t at = said.find(bad); at != std::string::npos; at = said.find(bad, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << "once for each kind of model:\n" << said;

    // The files appear later: the cache does not look again.
    std::ofstream(obj) << "g box\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    EXPECT_EQ(cache.getPolygonModel(obj), missing);
    EXPECT_EQ(missing->meshCount(), 0u);
    ResourceCache fresh;
    EXPECT_EQ(fresh.getPolygonModel(obj)->meshCount(), 1u) << "a new cache loads the file that is there now";
}
