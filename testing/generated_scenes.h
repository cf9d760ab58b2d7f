#pragma once
// Generated scenes for the physics: a random model written in the model text format (chains,
// stars, long arms, wheels, jets, cowls, weights, frames; joints that may break), dropped at a
// random place of a random bumpy land with water, with air on or off. Each scene is stepped the
// way the application steps a dropped model, its keys pressed and let go at random and its
// wheels, jets and arms driven by them, once through the one-chip path and once through every
// lane set the processor has; the runs must give the same bits and stay finite.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/actuators.h"
#include "model/model_keys.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "state_hash.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/wide_solver.h"
#include "world/world.h"

namespace generated {

// A small generator of our own, so that scenes do not depend on the shared sequence.
class Dice {
public:
    explicit Dice(uint32_t seed) : s_(seed * 2654435761u + 0x9e3779b9u) {}
    uint32_t Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
    float Real(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() % 100001) / 100000.0f; }
    bool Chance(int percent) { return Int(0, 99) < percent; }

private:
    uint32_t s_;
};

enum Shape { kChain, kStar, kArms, kWheels, kMixed, kShapes };
inline const char* ShapeName(int s)
{
    static const char* names[] = {"chain", "star", "arms", "wheels", "mixed"};
    return names[s];
}

struct Scene {
    uint32_t seed = 0;
    int shape = kMixed;
    std::string model; // model text
    int chips = 0;     // chips the text asks for (the world holds at most 512)
    float x = 0, z = 0, heading = 0;
    bool air = true;
    bool breaking = false;
    int frames = 0;
};

// Writes the model text of a tree of chips.
class ModelWriter {
public:
    ModelWriter(Dice& d, int budget) : d_(d), budget_(budget) {}

    std::string Text(int shape)
    {
        std::string body;
        Open(body, 1, "", "Core", "");
        Actuators(body);
        switch (shape) {
        case kChain: Chain(body, 2, Side(), budget_, false); break;
        case kStar: Star(body, 2); break;
        case kArms: Arms(body); break;
        case kWheels: Wheels(body); break;
        default: Mixed(body, 2, 0); break;
        }
        if (made_ < 8) Chain(body, 2, 'S', 8 - made_, false);
        Close(body, 1);
        // The variables drive wheels, jets and arms; the keys move them, and they relax back to
        // their defaults when let go. Each number drawn in turn.
        const auto draw = [this](int lo, int hi) { return std::to_string(d_.Int(lo, hi)); };
        std::string text = "Val {\n\tPOWER(default=" + draw(-900, 1800);
        text += ", min=-2000, max=2000, step=" + draw(10, 200);
        text += ")\n\tJET(default=" + draw(0, 20000);
        text += ", max=40000, step=" + draw(100, 2000);
        text += ")\n\tARM(default=0, max=60000, step=" + draw(1000, 8000);
        text += ")\n}\nKey {\n\t0:POWER(step=" + draw(20, 300);
        text += ")\n\t1:POWER(step=-" + draw(20, 300);
        text += ")\n\t2:JET(step=" + draw(200, 3000);
        text += "),JET(step=1)\n\t3:ARM(step=" + draw(2000, 20000);
        text += ")\n\t4:POWER(step=500),JET(step=-1000)\n}\nBody {\n";
        return text + body + "}\n";
    }
    int Made() const { return made_; }

private:
    static std::string Tabs(int depth) { return std::string(static_cast<size_t>(depth), '\t'); }
    char Side() { return "NESW"[d_.Int(0, 3)]; }

    void Open(std::string& out, int depth, const char* side, const char* type, const std::string& params)
    {
        out += Tabs(depth) + side + (side[0] ? ":" : "") + type + "(" + params + ") {\n";
        made_ += std::strcmp(type, "Wheel") == 0 || std::strcmp(type, "RLW") == 0 ? 2 : 1;
    }
    void Close(std::string& out, int depth) { out += Tabs(depth) + "}\n"; }
    bool Room(int need = 1) const { return made_ + need <= budget_; }

    // Hinge parameters of a jointed chip, some of them soft, stiff, bent or loose.
    std::string Joint()
    {
        std::string p;
        if (d_.Chance(50)) p += "angle=" + std::to_string(d_.Int(-90, 90));
        if (d_.Chance(40)) p += std::string(p.empty() ? "" : ",") + "spring=" + Number(d_.Real(0.0f, 2.0f));
        if (d_.Chance(40)) p += std::string(p.empty() ? "" : ",") + "damper=" + Number(d_.Real(0.0f, 1.5f));
        return p;
    }
    static std::string Number(float v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
        return text;
    }

    // One chip of a random kind on a side, with its subtree when depth allows.
    void Leaf(std::string& out, int depth, char side)
    {
        const char s[2] = {side, 0};
        const int kind = d_.Int(0, 9);
        if (kind <= 1 && Room(2)) {
            // Drawn one statement at a time: the order of a call's arguments is the compiler's.
            const std::string brake = d_.Chance(50) ? ",brake=" + Number(d_.Real(0, 200)) : "";
            const std::string power = "power=" + std::string(d_.Chance(50) ? "POWER" : "-POWER") + brake;
            Open(out, depth, s, d_.Chance(70) ? "Wheel" : "RLW", power);
        } else if (kind == 2) {
            // A jet, now and then a balloon.
            const int option = d_.Int(0, 3);
            Open(out, depth, s, "Jet", "power=JET" + (option > 0 && option < 3 ? ",option=" + std::to_string(option) : ""));
        } else if (kind == 3) {
            Open(out, depth, s, "Cowl", d_.Chance(50) ? "angle=" + std::to_string(d_.Int(-60, 60)) : "");
            // Cowls carry cowls only.
            if (d_.Chance(50) && Room()) {
                Open(out, depth + 1, "N", "Cowl", "");
                Close(out, depth + 1);
            }
            Close(out, depth);
            return;
        } else {
            static const char* types[] = {"Chip", "Frame", "Weight", "Rudder", "Trim", "Arm", "RudderF", "TrimF"};
            const char* type = types[d_.Int(0, 7)];
            std::string p = Joint();
            // An arm fires when its charge and its power reach its cap.
            if (std::strcmp(type, "Arm") == 0)
                p += std::string(p.empty() ? "" : ",") + "power=ARM,option=" + std::to_string(d_.Int(5000, 40000));
            // Frames that collide with nothing.
            if (std::strncmp(type, "Frame", 5) == 0 && d_.Chance(30)) p += std::string(p.empty() ? "" : ",") + "option=1";
            Open(out, depth, s, type, p);
        }
        Close(out, depth);
    }

    // Whatever the shape, the core carries a wheel on each side, a jet and an arm.
    void Actuators(std::string& out)
    {
        for (const char* side : {"W", "E"}) {
            Open(out, 2, side, d_.Chance(70) ? "Wheel" : "RLW", side[0] == 'W' ? "power=POWER" : "power=-POWER");
            Close(out, 2);
        }
        Open(out, 2, "S", "Jet", "power=JET");
        Close(out, 2);
        Open(out, 2, "N", "Arm", "power=ARM,option=" + std::to_string(d_.Int(5000, 40000)));
        Close(out, 2);
        coreJoints_ = 4;
    }

    // A straight run of n chips on the side, each on the one before (the frames of an arm).
    void Chain(std::string& out, int depth, char side, int n, bool frames)
    {
        const char s[2] = {side, 0};
        int opened = 0;
        for (int k = 0; k < n && Room(); ++k, ++opened)
            Open(out, depth + k, s, frames ? "Frame" : (d_.Chance(70) ? "Chip" : "Frame"), frames ? "" : Joint());
        for (int k = opened - 1; k >= 0; --k) Close(out, depth + k);
    }

    // Up to twelve children on the core, each with a short subtree.
    void Star(std::string& out, int depth)
    {
        const int children = d_.Int(4, world::kMaxJoints - 1 - coreJoints_); // one left for the closing chain
        for (int c = 0; c < children && Room(); ++c) {
            const char side = "NESW"[c % 4];
            const char s[2] = {side, 0};
            Open(out, depth, s, d_.Chance(50) ? "Chip" : "Frame", Joint());
            const int sub = d_.Int(0, 3);
            for (int k = 0; k < sub && Room(); ++k) Leaf(out, depth + 1, Side());
            Close(out, depth);
        }
    }

    // Two to four long straight arms of frames, 8 to 30 each.
    void Arms(std::string& out)
    {
        const int arms = d_.Int(2, 4);
        const int length = d_.Int(8, 30);
        for (int a = 0; a < arms && Room(); ++a) Chain(out, 2, "NESW"[a], length, d_.Chance(70));
    }

    // A body of chips with wheels on the sides and a jet.
    void Wheels(std::string& out)
    {
        const int rows = d_.Int(1, 6);
        int depth = 2;
        for (int r = 0; r < rows && Room(3); ++r) {
            Open(out, depth, "N", "Chip", "");
            for (char side : {'W', 'E'})
                if (Room(2)) {
                    const char s[2] = {side, 0};
                    Open(out, depth + 1, s, d_.Chance(80) ? "Wheel" : "RLW", std::string("power=") + (side == 'W' ? "POWER" : "-POWER"));
                    Close(out, depth + 1);
                }
            ++depth;
        }
        if (Room()) Leaf(out, depth, 'N');
        for (int r = depth - 1; r >= 2; --r) Close(out, r);
    }

    // Random subtrees: chains, branches and leaves of every kind.
    void Mixed(std::string& out, int depth, int level)
    {
        const int children = level == 0 ? d_.Int(1, 4) : d_.Int(0, 3);
        for (int c = 0; c < children && Room(); ++c) {
            const char side = "NESW"[(c + level) % 4];
            if (level < 6 && d_.Chance(60)) {
                const char s[2] = {side, 0};
                Open(out, depth, s, d_.Chance(60) ? "Chip" : "Frame", Joint());
                if (d_.Chance(30)) Chain(out, depth + 1, side, d_.Int(2, 12), false);
                else Mixed(out, depth + 1, level + 1);
                Close(out, depth);
            } else {
                Leaf(out, depth, side);
            }
        }
    }

    Dice& d_;
    int budget_;
    int made_ = 0;
    int coreJoints_ = 0; // the core's children before the shape's
};

// Sizes from 8 to 600 chips, most of them small: the sanitizer build steps them too.
inline Scene MakeScene(uint32_t seed)
{
    Dice d(seed);
    Scene s;
    s.seed = seed;
    s.shape = static_cast<int>(seed % kShapes);
    const int roll = d.Int(0, 99);
    const int budget = roll < 70 ? d.Int(8, 60) : roll < 92 ? d.Int(61, 200) : d.Int(201, 600);
    ModelWriter w(d, budget);
    s.model = w.Text(s.shape);
    s.chips = w.Made();
    s.x = d.Real(-60.0f, 60.0f);
    s.z = d.Real(-60.0f, 60.0f);
    s.heading = d.Real(-3.1f, 3.1f);
    s.air = d.Chance(75);
    s.breaking = d.Chance(40);
    // Fewer frames for big models, a few hundred for small ones.
    s.frames = s.chips <= 60 ? 120 : s.chips <= 200 ? 45 : 16;
    return s;
}

// A square land of cells x cells quads, 4 m each, of bumps and hollows; the hollows lie under
// the water. A few faces are slippery, sticky or rolling-lossy.
inline void BumpyLand(world::CWorld& w, uint32_t seed, int cells = 40)
{
    Dice d(seed ^ 0x51ed27u);
    const int n = cells + 1;
    const float size = 4.0f, half = cells * size / 2;
    world::CLand* land = w.CreateLand(n * n, 2 * cells * cells);
    const float a = d.Real(0.5f, 3.0f), b = d.Real(0.5f, 3.0f), fx = d.Real(0.03f, 0.2f), fz = d.Real(0.03f, 0.2f);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const float px = x * size - half, pz = z * size - half;
            const float h = a * std::sin(px * fx) + b * std::cos(pz * fz) + d.Real(-0.4f, 0.4f) - 0.5f;
            land->m_pVertices[z * n + x].m_vPos = {px, h, pz};
        }
    int f = 0;
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const int p = z * n + x, q = p + 1, r = p + n, t = r + 1;
            const int32_t tri[2][3] = {{p, r, q}, {q, r, t}};
            for (const auto& i : tri) {
                world::CLandFace& face = land->m_pFaces[f++];
                std::memcpy(face.m_anIndex, i, sizeof i);
                face.m_fDFactor = face.m_fCFactor = 1.0f;
                const int mark = d.Int(0, 99);
                if (mark < 4) face.m_fCFactor = d.Real(0.0f, 3.0f);
                else if (mark < 8) face.m_fDFactor = d.Real(0.0f, 3.0f);
                else if (mark < 10) face.m_fRollLoss = d.Real(0.0f, 0.5f);
            }
        }
    world::BuildLandFaces(*land);
    w.m_nFrame = -1;
}

// Whether every float of a chip's moving state, its factors and its radius is a number.
inline bool Finite(const world::CChip& c) { return c.IsFinite() && std::isfinite(c.m_fRadius); }

// The world's chips and the shared sequence after a frame.
inline uint64_t FrameHash(const world::CWorld& w)
{
    StateHash h;
    for (int i = 0; i < w.m_nChips; ++i) {
        const world::CChip& c = *w.m_apChips[i];
        h.Mix(c.m_vPos);
        h.Mix(c.m_mRot);
        h.Mix(c.m_qRot);
        h.Mix(c.m_vMomentum);
        h.Mix(c.m_vAngMomentum);
        h.Mix(c.m_fStress);
        h.Mix(c.m_nState);
        h.Mix(c.m_pParent != nullptr);
    }
    h.Mix(platform::RandState());
    return h.Value();
}

// The world matrices of the world's chips and balls after a frame.
inline uint64_t WorldMatrixHash(const world::CWorld& w)
{
    StateHash h;
    for (int i = 0; i < w.m_nChips; ++i) h.Mix(w.m_apChips[i]->m_mWorld);
    for (int i = 0; i < w.m_nBalls; ++i) h.Mix(w.m_apBalls[i]->m_mWorld);
    return h.Value();
}

// Whether a body's world matrix holds the bits of its turn moved to its position now.
inline bool WorldMatrixMadeFromState(const world::CChip& c)
{
    world::CMatrix4 made = c.m_mRot;
    made.Translate(c.m_vPos);
    return std::memcmp(&made, &c.m_mWorld, sizeof made) == 0;
}

// The first chip (then ball, numbered after the chips) whose world matrix is not the one its
// state makes, or -1. A cowl's follows its joint and a fixed chip's its last move: only the
// bodies the integrations move are asked.
inline int FirstStaleWorldMatrix(const world::CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        const world::CChip& c = *w.m_apChips[i];
        if (!c.IsCowl() && !c.m_bFixed && !WorldMatrixMadeFromState(c)) return i;
    }
    for (int i = 0; i < w.m_nBalls; ++i)
        if (!w.m_apBalls[i]->m_bFixed && !WorldMatrixMadeFromState(*w.m_apBalls[i])) return w.m_nChips + i;
    return -1;
}

// The keys the generated models bind.
constexpr int kDrivenKeys = 5;

// How a run steps: through the one-chip path, or the lanes of one set; the one-chip path too
// takes the set's one-lane rules.
struct Path {
    const char* name;
    bool wide;
    world::CWideSolver::ESet set;
};
inline std::vector<Path> Paths()
{
    using world::CWideSolver;
    std::vector<Path> p = {{"one chip", false, CWideSolver::kAnySet}, {"plain", true, CWideSolver::kAnySet}};
    if (CWideSolver::Widest() >= CWideSolver::kAvx2) {
        p.push_back({"one chip, avx2", false, CWideSolver::kAvx2});
        p.push_back({"avx2", true, CWideSolver::kAvx2});
    }
    if (CWideSolver::Widest() >= CWideSolver::kAvx512) {
        p.push_back({"one chip, avx512", false, CWideSolver::kAvx512});
        p.push_back({"avx512", true, CWideSolver::kAvx512});
    }
    return p;
}

struct Run {
    std::vector<uint64_t> hashes;      // one a frame
    std::vector<uint64_t> worldHashes; // the world matrices, one a frame
    int firstNonFinite = -1;           // frame, or -1
    int firstStaleWorld = -1;          // the first frame a moved body's world matrix was not its state's, or -1
    int chips = 0;
    int wideSubsteps = 0;
    int substeps = 0;
    int tops = 0; // trees at the end
};

// Loads the scene's model into the world (which must be world::g_pWorld) as a dropped file is
// loaded, puts it on the land and steps it along the path.
inline Run Step(world::CWorld& w, const Scene& s, const Path& path, int frames = -1)
{
    Run r;
    world::g_abRegulation[world::kRegAir] = s.air ? 1 : 0;
    world::CWideSolver::UseSet(path.set);
    w.m_bWideSolving = path.wide ? 1 : 0;
    model::ModelLexer lex(s.model);
    if (model::ReadModel(lex, false) != 0) return r;
    r.chips = w.m_nChips;
    model::ResetModelAt(w, s.x, s.z, s.heading);
    model::ResetModelFull(w, s.heading, true);
    const uint32_t wideBefore = w.m_nWideSubsteps;
    const int n = frames >= 0 ? frames : s.frames;
    // The keys are pressed and let go at random, the same for every path.
    Dice keys(s.seed ^ 0x2c1b3c6du);
    uint8_t held[model::kModelKeys] = {};
    for (int f = 0; f < n; ++f) {
        // Breaking comes on after the reset's quiet frames, as the application switches it.
        w.m_bBreaking = s.breaking && f >= 30 ? 1 : 0;
        // The model's keys, its variables and its actuators, in the frame's order.
        for (int k = 0; k < kDrivenKeys; ++k)
            if (keys.Chance(12)) held[k] = held[k] ? 0 : 1;
        model::StepModelKeys(held);
        model::RelaxModelVariables();
        model::DriveActuators(w);
        w.Step();
        model::ClearVariableChangedFlags();
        r.hashes.push_back(FrameHash(w));
        r.worldHashes.push_back(WorldMatrixHash(w));
        if (r.firstStaleWorld < 0 && FirstStaleWorldMatrix(w) >= 0) r.firstStaleWorld = f;
        if (r.firstNonFinite < 0)
            for (int i = 0; i < w.m_nChips; ++i)
                if (!Finite(*w.m_apChips[i])) {
                    r.firstNonFinite = f;
                    break;
                }
    }
    r.wideSubsteps = static_cast<int>(w.m_nWideSubsteps - wideBefore);
    r.substeps = n * w.m_nSubsteps;
    for (int i = 0; i < w.m_nChips; ++i) r.tops += w.m_apChips[i]->IsTop() ? 1 : 0;
    world::g_abRegulation[world::kRegAir] = 1;
    world::CWideSolver::UseSet(world::CWideSolver::Widest());
    return r;
}

} // namespace generated
