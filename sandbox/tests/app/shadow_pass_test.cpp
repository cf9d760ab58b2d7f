// The shadow pass: the land faces it works out for each chip, against every face of the frame
// list, on generated lands and chips; and how much work a big model's shadows take.
#include "app/chip_shadows.h"
#include "app/shadow_faces.h"
#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "world/bullet_pool.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using world::CChip;
using world::CVector3;

namespace {

constexpr float kStep = 1.0f / 30.0f;

// A land of cells x cells squares of the given size around (0, 0), two faces each, its heights
// drawn by random with at most rough units of slope per cell (and some cliffs when steep).
world::CLand& GridLand(world::CWorld& w, std::mt19937& random, int cells, float size, float rough, bool steep)
{
    const int side = cells + 1;
    world::CLand& land = *w.CreateLand(side * side, 2 * cells * cells);
    std::uniform_real_distribution<float> height(-rough, rough);
    std::bernoulli_distribution cliff(steep ? 0.1 : 0.0);
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const float h = height(random) + (cliff(random) ? 8.0f * rough : 0.0f);
            land.m_pVertices[z * side + x].m_vPos = {(x - cells / 2.0f) * size, h, (z - cells / 2.0f) * size};
        }
    int f = 0;
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const int a = z * side + x, b = a + 1, c = a + side, d = c + 1;
            // Clockwise seen from above: the faces' normals point up.
            const int32_t corners[2][3] = {{a, c, d}, {a, d, b}};
            for (const auto& t : corners) std::memcpy(land.m_pFaces[f++].m_anIndex, t, sizeof t);
        }
    world::BuildLandFaces(land);
    return land;
}

// Every polygon the pass gives, chip by chip.
struct Recorded : app::ShadowSink {
    struct Shadow {
        const CChip* chip;
        std::vector<float> data; // count, colour, then the points
    };
    void Polygon(const app::ShadowPolygon& p, const CChip& c) override
    {
        Shadow s{&c, {static_cast<float>(p.count), static_cast<float>(p.colour)}};
        for (int i = 0; i < p.count; ++i) s.data.insert(s.data.end(), {p.points[i].x, p.points[i].y, p.points[i].z});
        shadows.push_back(std::move(s));
    }
    std::vector<Shadow> shadows;
};

// The same from every face of the frame list, as the pass would without its index.
std::vector<Recorded::Shadow> EveryFace(const world::CWorld& w)
{
    Recorded all;
    const world::CLand& land = *w.m_pLand;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        CVector3 outline[app::kMaxShadowPoints];
        const int n = app::ShadowOutline(c, outline);
        if (n == 0) continue;
        app::ShadowPolygon p;
        for (int k = 0; k < land.m_nFrameCount; ++k)
            if (app::LandShadow(outline, n, land.m_pFaces[land.m_anFrameList[k]], &p)) all.Polygon(p, c);
        const app::ShadowPolygon water = app::WaterShadow(outline, n, c.m_nShape == world::kShapeCylinder, world::g_fWaterLevel);
        if (water.count > 0) all.Polygon(water, c);
    }
    return all.shadows;
}

} // namespace

TEST(ShadowPass, GivesTheShadowsOfEveryFrameListFaceInItsOrder)
{
    std::mt19937 random(47);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int scene = 0; scene < 40; ++scene) {
        SCOPED_TRACE(scene);
        world::CWorld w(kStep, 10);
        const int cells = 4 + static_cast<int>(unit(random) * 20);
        const float size = 0.3f + unit(random) * 4.0f;
        world::CLand& land = GridLand(w, random, cells, size, unit(random) * 2.0f, scene % 3 == 0);
        // A frame list of some of the faces in a shuffled order.
        std::vector<int32_t> list(static_cast<size_t>(land.m_nFaces));
        for (int32_t i = 0; i < land.m_nFaces; ++i) list[static_cast<size_t>(i)] = i;
        std::shuffle(list.begin(), list.end(), random);
        list.resize(static_cast<size_t>(land.m_nFaces) * (1 + scene % 2) / 2);
        std::copy(list.begin(), list.end(), land.m_anFrameList.get());
        land.m_nFrameCount = static_cast<int32_t>(list.size());
        // Plates and wheels over the land, turned any way, some high, some under it.
        const float reach = cells * size * 0.6f;
        for (int i = 0; i < 30; ++i) {
            const bool wheel = unit(random) < 0.4f;
            CChip& c = *w.AddChip(wheel ? world::kShapeCylinder : world::kShapeBox, false, 0.6f + unit(random) * 3.0f,
                                  0.1f, 0.6f, unit(random) * 360.0f, unit(random) * 360.0f, unit(random) * 360.0f);
            c.m_pTop = &c;
            const float y = unit(random) < 0.2f ? -3.0f + unit(random) * 40.0f : -1.0f + unit(random) * 4.0f;
            c.m_mWorld = world::CMatrix4().RotateX(unit(random) * 6.3f).RotateY(unit(random) * 6.3f) *
                         world::CMatrix4().Translate({(unit(random) * 2 - 1) * reach, y, (unit(random) * 2 - 1) * reach});
        }
        const std::vector<Recorded::Shadow> expected = EveryFace(w);
        Recorded got;
        app::ShadowWork work;
        app::DrawShadows(w, {}, got, &work);
        ASSERT_EQ(got.shadows.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got.shadows[i].chip, expected[i].chip) << i;
            EXPECT_EQ(got.shadows[i].data, expected[i].data) << i;
        }
        EXPECT_EQ(work.polygons, static_cast<int64_t>(expected.size()));
    }
}

TEST(ShadowPass, AnOutlineFarOutIsTestedAgainstEveryFaceOneNotANumberAgainstNone)
{
    world::CWorld w(kStep, 10);
    std::mt19937 random(1);
    world::CLand& land = GridLand(w, random, 4, 1.0f, 0.0f, false);
    for (int32_t i = 0; i < land.m_nFaces; ++i) land.m_anFrameList[i] = i;
    land.m_nFrameCount = land.m_nFaces;
    app::ShadowFaces faces;
    faces.Build(land, land.m_anFrameList.get(), land.m_nFrameCount, app::ShadowLight());
    const CVector3 near[1] = {{0.5f, 1.0f, 0.5f}}, far[1] = {{0.5f, 2e5f, 0.5f}}, beside[1] = {{50.0f, 1.0f, 0.5f}};
    EXPECT_LT(faces.Near(near, 1).size(), 8u);
    EXPECT_EQ(faces.Near(far, 1).size(), static_cast<size_t>(land.m_nFaces));
    EXPECT_TRUE(faces.Near(beside, 1).empty());
    const CVector3 lost[2] = {{0.5f, 1.0f, 0.5f}, {std::nanf(""), 1.0f, 0.5f}};
    EXPECT_TRUE(faces.Near(lost, 2).empty());
}

// A core with four arms of chips on a rough land, stepped once to make its frame list: the
// faces worked out stay within a few for each shadow given. Every candidate face for every chip
// would be a hundred times that.
TEST(ShadowPass, ABigModelsShadowsTestOnlyTheFacesBelowIt)
{
    world::CWorld w(kStep, 10);
    world::g_pWorld = &w;
    world::CreatePools();
    std::mt19937 random(3);
    GridLand(w, random, 80, 2.0f, 0.3f, false);
    std::string arms;
    for (const char* side : {"N", "E", "S", "W"}) {
        for (int i = 0; i < 40; ++i) arms += std::string(side) + ":Chip(){";
        arms += std::string(40, '}');
    }
    const std::string text = "Val{} Key{} Body{ Core(){ N:Wheel(){} " + arms + "} }";
    model::ModelLexer lex(text);
    ASSERT_EQ(model::ReadModel(lex, false), 0);
    model::ResetModelAt(w, 0, 0, 0);
    w.Step(false);
    ASSERT_GT(w.m_pLand->m_nFrameCount, 1000) << "a frame list as wide as the model";

    struct Count : app::ShadowSink {
        void Polygon(const app::ShadowPolygon&, const CChip&) override {}
    } sink;
    app::ShadowWork work;
    app::DrawShadows(w, {}, sink, &work);
    EXPECT_GT(work.polygons, w.m_nChips) << "each chip on the land and on the water";
    EXPECT_LT(work.facesTested, 10 * work.polygons);

    model::ClearModelVariables();
    model::ClearModelKeys();
    model::g_nChips = 0;
    world::FreePools();
    world::g_pWorld = nullptr;
}
