// Two players in one process: the model state one sends, drawn by the other as a remote model,
// against the sender's own drawing of it; and what the remote drawing leaves in shared meshes.
#include "app/app_globals.h"
#include "app/chip_drawing.h"
#include "app/device_objects.h"
#include "app/net_play.h"
#include "app/net_session.h"
#include "app/remote_models.h"
#include "app/remote_models_pass.h"
#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "platform/windowed/app_framework.h"
#include "platform/windowed/mesh.h"
#include "require_display.h"
#include "world/bullet_pool.h"
#include "world/chip.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using world::CChip;
using world::CMatrix4;

namespace {

// The sender: wheels and wheels without power on every side of a core, some with tyres,
// each chip turned some random way (the message carries every chip's own turn).
struct Sender {
    world::CWorld w{1.0f / 30.0f, 10};
    explicit Sender(unsigned seed)
    {
        // The pools and the model reader work on the world in g_pWorld, so it is set before
        // CreatePools and taken back last in the destructor.
        world::g_pWorld = &w;
        world::CreatePools();
        model::ModelLexer lex("Val{} Key{} Body{ Core(){ W:Wheel(effect=3){} E:RLW(option=1){} N:Wheel(){} "
                              "S:Chip(){ W:Wheel(){} E:Wheel(option=2,effect=2){} S:RLW(){} } } }");
        ok = model::ReadModel(lex, false) == 0;
        model::ResetModelAt(w, 0, 0, 0);
        // A fixed seed gives the same turns on each run, so a failure can be repeated from the
        // seed in the trace.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
        for (int i = 0; i < w.m_nChips; ++i) {
            CChip& c = *w.m_apChips[i];
            c.m_mRot = CMatrix4().RotateX(angle(random)).RotateY(angle(random)).RotateZ(angle(random));
            // The matrices derived from m_mRot have to follow the new turn before the chip is
            // encoded or drawn.
            c.UpdateMatrices();
        }
    }
    ~Sender()
    {
        model::ClearModelVariables();
        model::ClearModelKeys();
        model::g_nChips = 0;
        world::FreePools();
        world::g_pWorld = nullptr;
    }
    bool ok = false;
};

// The receiver's slot holding the sender's message as it arrived.
struct Receiver {
    app::CNetSession net{[] { return nullptr; }};
    app::CNetPlay play{net};
    std::vector<app::RemoteChipDraw> draws;
    void Receive(const world::CWorld& from, int slot)
    {
        std::vector<uint8_t> m(app::kMaxModelState);
        const size_t size = app::EncodeModelState(from, m.data());
        app::CRemotePlayer& r = play.Current(slot);
        r.m_idPlayer = 9;
        // The stored message starts at the third byte of the encoded one, while m_nLength below
        // still counts the two bytes left out.
        std::memcpy(r.m_abMessage, m.data() + 2, size - 2);
        r.m_nLength = static_cast<int32_t>(size);
        r.m_nArrivalTime = 1000;
    }
};

bool IsWheelOrAxle(const CChip& c) { return c.m_nType == 3 || c.m_nType == world::kTypeWheel || c.m_nType == world::kTypeRlw; }

} // namespace

TEST(RemoteModels, ARemoteChipIsDrawnWhereItsSenderDrawsIt)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        Sender a(seed);
        ASSERT_TRUE(a.ok);
        Receiver b;
        b.Receive(a.w, 0);
        // The time passed is the arrival time itself, 1000, so no time has gone by since the
        // message came. The previous slot was never filled.
        app::PlanRemoteModel(b.play.Current(0), b.play.Previous(0), 1000, true, true, b.draws);
        ASSERT_EQ(b.draws.size(), static_cast<size_t>(a.w.m_nChips));
        int mounted = 0;
        for (int i = 0; i < a.w.m_nChips; ++i) {
            const CChip& c = *a.w.m_apChips[i];
            // The model text names six such chips, three on the core and three on the chip south
            // of it. Counting them keeps the test from passing on plain chips alone.
            mounted += IsWheelOrAxle(c);
            const CMatrix4 local = app::ChooseChipDraw(c, {}, a.w.m_fStep).world;
            const CMatrix4& remote = b.draws[static_cast<size_t>(i)].world;
            // The turn travels in hundredths, the place in hundredths of a unit.
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(remote.m[r][k], local.m[r][k], r < 3 ? 0.06f : 0.02f) << "chip " << i << " row " << r;
        }
        EXPECT_GE(mounted, 6) << "the wheels and their axles";
    }
}

namespace {

class RemoteModelsDrawn : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        old_ = fs::current_path();
        fs::current_path(SANDBOX_RESOURCES_DIR);
        ASSERT_EQ(window.Create(), 0);
        std::string failed;
        ASSERT_TRUE(app::InitDeviceMeshes(&failed)) << failed;
        ASSERT_TRUE(app::RestoreDeviceState(window.Device(), &failed)) << failed;
    }
    void TearDown() override
    {
        // A test points this at a receiver on its own stack, which is gone by the time TearDown
        // runs.
        app::g_pNetPlay = nullptr;
        // The window is a member of the fixture and outlives TearDown, so the meshes are deleted
        // while it still exists.
        app::DeleteDeviceMeshes();
        fs::current_path(old_);
    }
    struct Window : platform::AppFramework {
        Window()
        {
            creationWidth_ = 160;
            creationHeight_ = 120;
        }
    } window;
    fs::path old_;
};

// Copies three colours for each material until MaterialAt returns null: a mesh with two materials
// gives six entries. Being copies, they keep their values when the mesh is changed later.
std::vector<gfx::ColorValue> Colours(const gfx::Mesh& m)
{
    std::vector<gfx::ColorValue> out;
    for (int i = 0; const gfx::Material* mat = m.MaterialAt(i); ++i)
        out.insert(out.end(), {mat->diffuse, mat->ambient, mat->emissive});
    return out;
}

bool Same(const std::vector<gfx::ColorValue>& a, const std::vector<gfx::ColorValue>& b)
{
    // The sizes are compared first because the loop indexes both lists by the length of the first.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return false;
    return true;
}

} // namespace

TEST_F(RemoteModelsDrawn, OnlyTheChipsOwnMeshTakesThePlayersColour)
{
    Sender a(3);
    ASSERT_TRUE(a.ok);
    // The colour is stored as a number, 0xRRGGBB: 0xFF0000 is 16711680, below 2^24, so a float
    // holds it exactly.
    for (int i = 0; i < a.w.m_nChips; ++i) a.w.m_apChips[i]->m_fColour = static_cast<float>(0xFF0000);
    Receiver b;
    b.Receive(a.w, 4);
    // DrawRemoteModels is given just the device; the players reach it through this global.
    app::g_pNetPlay = &b.play;
    const gfx::Mesh& tyre = *app::g_apMeshes[app::kMeshTyre];
    const std::vector<gfx::ColorValue> before = Colours(tyre);
    app::DrawRemoteModels(window.Device());
    EXPECT_TRUE(Same(Colours(tyre), before)) << "the tyres every wheel shares keep their own material";
    // Read after the drawing: the colour put into the shared wheel mesh is still there, and that
    // is what shows it was used.
    const gfx::Material* wheel = app::g_apMeshes[app::kMeshWheel]->MaterialAt(0);
    ASSERT_NE(wheel, nullptr);
    // Full red, 255, comes out as 31/32 = 0.96875 and not as 1, the top of 32 steps.
    EXPECT_NEAR(wheel->diffuse.r, 31.0f / 32.0f, 1e-5f) << "the remote wheel in its player's red";
    EXPECT_EQ(wheel->diffuse.g, 0.0f);
}
