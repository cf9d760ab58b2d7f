// What the remote drawing makes of the players' records: blend weights, positions and turns,
// meshes and tyres by type, flames, markers and their order.

#include "app/device_objects.h"
#include "app/remote_models.h"
#include "net_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using app::CRemotePlayer;
using app::RemoteChipDraw;
using world::CVector3;

namespace {

// One player's latest record and the one before it, with the draw list planned from them. Planning
// also writes the blend weights and the chip count into cur, which the tests read back.
struct Slot {
    std::unique_ptr<CRemotePlayer> cur = std::make_unique<CRemotePlayer>(), prev = std::make_unique<CRemotePlayer>();
    std::vector<RemoteChipDraw> draws;
    Slot() { cur->m_idPlayer = 5; }
    void Plan(uint32_t now, bool cowls = true, bool ghosts = true) { app::PlanRemoteModel(*cur, *prev, now, cowls, ghosts, draws); }
};

// The translation sits in the fourth row of the matrix, as for row vectors.
CVector3 At(const RemoteChipDraw& d) { return {d.world.m[3][0], d.world.m[3][1], d.world.m[3][2]}; }

// The weight of the newer message is the time since it arrived divided by the interval between the
// two, at most 1: (1300 - 1200) / (1200 - 1000) = 0.5, while at 1450 the 1.25 is cut to 1. Drawing
// thus runs one interval behind. Without an earlier message of the same model, or with no time
// between the two, the newer one counts in full, which also avoids a division by zero.
TEST(RemoteDraw, WeightsBlendOnlyTwoMessagesOfOneModelInTime)
{
    NetMessage m, other;
    m.Header(0, 0, 0, 0).Chip(0, 0);
    // One chip more than m, which is enough to make it another model.
    other.Header(0, 0, 0, 0).Chip(0, 0).Chip(0, 1);
    const struct {
        const char* what;
        const NetMessage* prev;
        uint32_t prevAt, curAt, now;
        float t;
    } cases[] = {
        {"half the last interval", &m, 1000, 1200, 1300, 0.5f},
        {"just arrived", &m, 1000, 1200, 1200, 0.0f},
        {"late", &m, 1000, 1200, 1450, 1.0f},
        {"no time between the two", &m, 1200, 1200, 1200, 1.0f},
        {"another model before", &other, 1000, 1200, 1300, 1.0f},
        {"the first message", nullptr, 0, 1200, 1300, 1.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Slot s;
        if (k.prev != nullptr) StoreInto(*s.prev, *k.prev, k.prevAt);
        StoreInto(*s.cur, m, k.curAt);
        s.Plan(k.now);
        EXPECT_FLOAT_EQ(s.cur->m_fCurWeight, k.t);
        EXPECT_FLOAT_EQ(s.cur->m_fPrevWeight, 1.0f - k.t);
        EXPECT_EQ(s.cur->m_nDrawnChips, 1);
    }
}

TEST(RemoteDraw, HalfWayBetweenTwoMessagesChipsSitAtTheMeanAndTurnHalfWay)
{
    Slot s;
    NetMessage before, after;
    before.Header(0, 0, 0, 0).Chip(0, 0).Chip(0, 1, 0, 0, 300, 0, 0x7FFF, 0, 0, 71, 0, 71); // 90 degrees about y
    after.Header(0, 0, 0, 0).Chip(0, 0).Chip(0, 1, 0, 0, 100, 0);
    StoreInto(*s.prev, before, 1000);
    StoreInto(*s.cur, after, 1200);
    s.Plan(1300);
    ASSERT_EQ(s.draws.size(), 2u);
    // Positions travel in hundredths: the mean of 300 and 100 is 200, drawn at 2.0.
    EXPECT_NEAR(At(s.draws[1]).y, 2.0f, 1e-5);
    // 45 degrees about y, whatever the length of the blend.
    const auto& w = s.draws[1].world.m;
    // The ratio of the two entries gives the angle even if both carry a common scale. 0.7854 is a
    // quarter of pi, and the tolerance of about one degree leaves room for the coarse 71s in the
    // message.
    EXPECT_NEAR(std::atan2(w[2][0], w[0][0]), 0.7854f, 0.02f);
    EXPECT_NEAR(w[1][1], 1.0f, 1e-4);
    // Direction codes turn the chip about y before its pose.
    Slot turned;
    NetMessage d;
    d.Header(0, 0, 0, 0).Chip(0, 1, 0, 0, 0, 0, 0x7FFF, 1);
    StoreInto(*turned.cur, d, 0);
    turned.Plan(0);
    // Code 1 is a quarter turn about y, in the same sense as the blended turn above.
    EXPECT_NEAR(turned.draws[0].world.m[0][2], -1.0f, 1e-5);
    EXPECT_NEAR(turned.draws[0].world.m[2][0], 1.0f, 1e-5);
}

// The upper bits of the type byte are flags, so 4 | 0x40 is still a wheel but takes the fast mesh.
// A wheel's option holds the tyre code in its low two bits and the width above them: 5 is code 1
// with width 1, and 128 is code 0 with width 32. Cowl options without a mesh fall back to cowl 0,
// and unknown types to the plain chip.
TEST(RemoteDraw, MeshesTyresCowlsAndGhostsByType)
{
    struct Case {
        const char* what;
        unsigned type, option;
        bool cowls, ghosts;
        // drawn is the length of the draw list and counted is m_nDrawnChips. They differ for a
        // hidden ghost, which is left out of the list but still counted, whereas a hidden cowl is
        // in neither.
        int drawn, counted, mesh;
        bool tyre;
        CVector3 tyreScale;
    };
    const Case cases[] = {
        {"wheel, tyre code 1", 4, 5, true, true, 1, 1, app::kMeshWheel, true, {0.75f, 1, 0.75f}},
        {"wheel, tyre code 0 of width 1", 4, 4, true, true, 1, 1, app::kMeshWheel, false, {}},
        {"wheel, tyre code 0 of width 32", 4, 128, true, true, 1, 1, app::kMeshWheel, true, {0.51f, 32 * 0.15873016f, 0.51f}},
        {"wheel turning fast", 4 | 0x40, 6, true, true, 1, 1, app::kMeshWheelFast, true, {1, 1, 1}},
        {"rlw turning fast", 5 | 0x40, 0, true, true, 1, 1, app::kMeshRlwFast, false, {}},
        {"cowl of option 3", 9, 3, true, true, 1, 1, app::kMeshCowl3, false, {}},
        {"cowl of option 9", 9, 9, true, true, 1, 1, app::kMeshCowl0, false, {}},
        {"cowls hidden", 9, 3, false, true, 0, 0, 0, false, {}},
        {"ghost frame hidden", 33, 1, true, false, 0, 1, 0, false, {}},
        {"frame that collides", 33, 0, true, false, 1, 1, app::kMeshFrame, false, {}},
        {"ghost trim shown", 35, 1, true, true, 1, 1, app::kMeshTrimF, false, {}},
        {"weight", 8, 0, true, true, 1, 1, app::kMeshWeight, false, {}},
        {"unknown type", 20, 0, true, true, 1, 1, app::kMeshChip, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Slot s;
        NetMessage m;
        m.Header(0, 0, 0, 0).Chip(0, k.type, k.option);
        StoreInto(*s.cur, m, 0);
        s.Plan(0, k.cowls, k.ghosts);
        // Fatal, because draws[0] is read further down.
        ASSERT_EQ(static_cast<int>(s.draws.size()), k.drawn);
        EXPECT_EQ(s.cur->m_nDrawnChips, k.counted);
        if (k.drawn == 0) continue;
        EXPECT_EQ(s.draws[0].mesh, k.mesh);
        EXPECT_EQ(s.draws[0].tyre, k.tyre);
        if (k.tyre) {
            EXPECT_NEAR(s.draws[0].tyreScale.x, k.tyreScale.x, 1e-5);
            EXPECT_NEAR(s.draws[0].tyreScale.y, k.tyreScale.y, 1e-4);
            EXPECT_NEAR(s.draws[0].tyreScale.z, k.tyreScale.z, 1e-5);
        }
    }
}

TEST(RemoteDraw, JetsGetFlamesBalloonsAScaleAndStrayHeadersAreIgnored)
{
    Slot s;
    NetMessage m;
    m.Header(0, 0, 0, 0)
        .Chip(0, 0)
        .Chip(0, 7 | 0x80, 100, 0, 0, 200) // a jet pushing backwards
        .Chip(0, 7 | 0x40, 50)              // a balloon of size 5
        .Header(0x300, 1, 1, 1)             // a top chip beyond the table: ignored
        .Chip(0, 1, 0, 0, 0, 0, 0x7C00);    // red
    StoreInto(*s.cur, m, 0);
    s.Plan(0);
    // The five chip and header entries after the first header give four draws: the stray header
    // adds nothing, and the chip behind it is still read.
    ASSERT_EQ(s.draws.size(), 4u);
    EXPECT_EQ(s.draws[1].mesh, app::kMeshJet);
    EXPECT_EQ(s.draws[2].mesh, app::kMeshBalloon);
    // A balloon's option is its size in tenths, so 50 scales the mesh by 5.
    EXPECT_NEAR(s.draws[2].world.m[0][0], 5.0f, 1e-5);
    // Colours have five bits a channel and are divided by 32, so a full 31 comes out as 0.96875
    // and not 1.
    EXPECT_NEAR(s.draws[3].red, 31.0f / 32.0f, 1e-6);
    EXPECT_EQ(s.draws[3].green, 0.0f);
    std::vector<app::RemoteFlame> flames;
    app::PlanRemoteJetFlames(*s.cur, *s.prev, flames);
    ASSERT_EQ(flames.size(), 1u); // the balloon has none
    EXPECT_FLOAT_EQ(flames[0].power, -2.0f);
    // The flame sits at its jet, whose z of 200 hundredths is 2.0.
    EXPECT_NEAR(flames[0].world.m[3][2], 2.0f, 1e-5);
}

TEST(RemoteDraw, MarkersFloatOverTheModelAndAreDrawnFarFirst)
{
    Slot s;
    NetMessage m;
    m.Header(0, 10, 1, 0);
    // 27 chips make the height easy to follow: the cube root is about 3, a third of it about 1, so
    // the marker floats near 1 + 1 + 1.2 = 3.2.
    for (int i = 0; i < 27; ++i) m.Chip(0, 1);
    StoreInto(*s.cur, m, 0);
    s.Plan(0);
    EXPECT_EQ(s.cur->m_nDrawnChips, 27);
    const app::RemoteMarker far = app::MarkerOf(*s.cur, CVector3(10, 2.2f, -100));
    EXPECT_NEAR(far.pos.y, 1.0f + std::pow(27.0f, 0.333f) / 3.0f + 1.2f, 1e-5);
    // The size is a tenth of the distance to the eye, so about 100 away gives 10 and the marker
    // looks equally large at any range beyond the minimum.
    EXPECT_NEAR(far.size, 10.0f, 0.01f);
    EXPECT_FLOAT_EQ(app::MarkerOf(*s.cur, far.pos).size, 0.1f); // never below a tenth

    app::CNetSession net{[] { return nullptr; }};
    app::CNetPlay play{net};
    const float xs[] = {5, 50, 20};
    for (int slot = 0; slot < 3; ++slot) {
        play.Current(slot).m_vMarkerPos = CVector3(xs[slot], 0, 0);
        // Cancels the 1.2 that markers float above the top. With no chips drawn they lie at height
        // 0, and the distances are just 5, 50 and 20, which puts the slots in the order 1, 2, 0.
        play.Current(slot).m_fTopHeight = -1.2f;
    }
    const auto order = app::MarkerOrder(play, CVector3(0, 0, 0));
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 0);
}

} // namespace
