// The big resting scenes of physics_scenes_bench (512 plates as trees of eight hinged plates and
// as loose plates, on a flat land and on a land of 5 m cells) stepped by two general physics
// libraries, as anchors for our world's time: ODE (double precision, as Debian builds it) and
// Bullet (single precision). Each scene is built in our world first and copied from it, so the
// plates, hinges, land faces, step, substeps and joint rounds are our world's own:
// - a frame of 1/30 s is ten steps of 1/300 s, each solving the constraints in eight rounds
//   (ODE's quick stepper, dWorldQuickStep, with eight iterations; Bullet's sequential impulse
//   solver with eight iterations);
// - plates are boxes of their size and mass; a hinge is a hinge joint at the same point and axis
//   with both stops at its angle (ours holds that angle with its strongest spring);
// - grip 0.3 and bounce 0.2 on the land, gravity -9.807; nothing sleeps (ours never does);
// - the flat land is the library's plane (and, in ODE's *_flat_mesh cases, a triangle mesh of
//   its two faces, as our world takes it), the land of cells a triangle mesh of the same faces;
// - plates collide with the land and with each other (jointed plates not with each other); the
//   Bullet "ground" variant filters plate pairs out, as our world has no plate-plate contacts.
// Counters: the contacts of the frame's last step (each library's own count: ODE's contact
// joints, Bullet's manifold points; ours, in physics_scenes_bench, one a plate point near the
// land) and the plates' mean height (0.05 when they lie flat on the land; our plates touch it
// with points of their middle plane and lie about 0).
// Built with WITH_BENCH when both libraries are installed: apt-get install libode-dev libbullet-dev
// (bench only: the programs never link them).
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "scene_chips.h"
#include "world/joint.h"
#include "world/world.h"

using namespace world;

namespace {

enum Scene { kTrees, kLoose };
// The land as the library's plane (flat land only) or as a triangle mesh of our land's faces.
enum Ground { kPlane, kMesh };

constexpr float kRadiansADegree = 0.017453292f;

// Our world with the scene built and not stepped: the source the libraries' scenes copy.
std::unique_ptr<CWorld> SourceScene(Scene scene, int chips, int landCells, float cellSize)
{
    auto w = std::make_unique<CWorld>(1.0f / 30, 10);
    GridLand(*w, landCells, cellSize);
    if (scene == kTrees) PlateTrees(*w, chips / 8);
    else LoosePlates(*w, chips);
    return w;
}

// Calls f(parent, joint, child) for every joint of the world.
template <typename F>
void ForEachJoint(const CWorld& w, F&& f)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& parent = *w.m_apChips[i];
        for (int j = 0; j < parent.m_nJoints; ++j)
            if (const CChip* child = parent.m_aJoints[j].m_pChild) f(parent, parent.m_aJoints[j], *child);
    }
}

// The land's faces as the libraries' triangle meshes take them.
struct Land {
    std::vector<float> vertices; // x, y, z a vertex
    std::vector<int> indices;    // three a face
};
Land LandOf(const CWorld& w)
{
    Land land;
    const CLand& l = *w.m_pLand;
    for (int i = 0; i < l.m_nVertices; ++i) {
        const CVector3& p = l.m_pVertices[i].m_vPos;
        land.vertices.insert(land.vertices.end(), {p.x, p.y, p.z});
    }
    for (int f = 0; f < l.m_nFaces; ++f)
        land.indices.insert(land.indices.end(), l.m_pFaces[f].m_anIndex, l.m_pFaces[f].m_anIndex + 3);
    return land;
}

float MeanHeight(const std::vector<float>& heights)
{
    double sum = 0;
    for (float h : heights) sum += h;
    return heights.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(heights.size()));
}

// ---- ODE ----

class OdeScene {
public:
    // plane: the flat land as ODE's plane at height 0, else its faces as a triangle mesh.
    OdeScene(const CWorld& w, bool plane) : land_(LandOf(w))
    {
        static const bool initialised = dInitODE2(0) != 0; // for the program's life
        (void)initialised;
        world_ = dWorldCreate();
        space_ = dHashSpaceCreate(nullptr);
        contactGroup_ = dJointGroupCreate(0);
        dWorldSetGravity(world_, w.m_vGravity.x, w.m_vGravity.y, w.m_vGravity.z);
        dWorldSetQuickStepNumIterations(world_, g_nJointIterations);
        dWorldSetAutoDisableFlag(world_, 0);
        step_ = w.m_fStep / static_cast<float>(w.m_nSubsteps);
        steps_ = w.m_nSubsteps;
        if (plane) {
            ground_ = dCreatePlane(space_, 0, 1, 0, 0);
        } else {
            mesh_ = dGeomTriMeshDataCreate();
            dGeomTriMeshDataBuildSingle(mesh_, land_.vertices.data(), 3 * sizeof(float),
                                        static_cast<int>(land_.vertices.size() / 3), land_.indices.data(),
                                        static_cast<int>(land_.indices.size()), 3 * sizeof(int));
            ground_ = dCreateTriMesh(space_, mesh_, nullptr, nullptr, nullptr);
        }
        bodies_.reserve(static_cast<size_t>(w.m_nChips));
        for (int i = 0; i < w.m_nChips; ++i) {
            const CChip& c = *w.m_apChips[i];
            dBodyID b = dBodyCreate(world_);
            dMass m;
            dMassSetBoxTotal(&m, c.m_fMass, c.m_vSize.x, c.m_vSize.y, c.m_vSize.z);
            dBodySetMass(b, &m);
            dBodySetPosition(b, c.m_vPos.x, c.m_vPos.y, c.m_vPos.z);
            dMatrix3 r; // columns are the chip's axes, which are the rows of its turn
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 4; ++col) r[row * 4 + col] = col < 3 ? c.m_mRot.m[col][row] : 0;
            dBodySetRotation(b, r);
            dGeomID g = dCreateBox(space_, c.m_vSize.x, c.m_vSize.y, c.m_vSize.z);
            dGeomSetBody(g, b);
            bodies_.push_back(b);
        }
        grip_ = w.m_apChips[0]->m_fC * w.m_pLandChip->m_fC;
        bounce_ = w.m_apChips[0]->m_fE * w.m_pLandChip->m_fE;
        ForEachJoint(w, [this](const CChip& parent, const CJoint& j, const CChip& child) {
            const CVector3 at = parent.WorldPoint(j.m_vParentPoint);
            const CVector3 axis = parent.WorldVector(j.m_vAxis);
            dJointID h = dJointCreateHinge(world_, nullptr);
            dJointAttach(h, bodies_[static_cast<size_t>(parent.m_nSlot)], bodies_[static_cast<size_t>(child.m_nSlot)]);
            dJointSetHingeAnchor(h, at.x, at.y, at.z);
            dJointSetHingeAxis(h, axis.x, axis.y, axis.z);
            const dReal angle = j.m_fAngle * kRadiansADegree;
            dJointSetHingeParam(h, dParamLoStop, angle);
            dJointSetHingeParam(h, dParamHiStop, angle);
        });
    }
    ~OdeScene()
    {
        dJointGroupDestroy(contactGroup_);
        dSpaceDestroy(space_); // and its geoms
        if (mesh_) dGeomTriMeshDataDestroy(mesh_);
        dWorldDestroy(world_);
    }
    OdeScene(const OdeScene&) = delete;
    OdeScene& operator=(const OdeScene&) = delete;

    void Frame()
    {
        for (int s = 0; s < steps_; ++s) {
            contacts_ = 0;
            dSpaceCollide(space_, this, &OdeScene::Near);
            dWorldQuickStep(world_, step_);
            dJointGroupEmpty(contactGroup_);
        }
    }
    int Contacts() const { return contacts_; }
    float Height() const
    {
        std::vector<float> h;
        for (dBodyID b : bodies_) h.push_back(static_cast<float>(dBodyGetPosition(b)[1]));
        return MeanHeight(h);
    }

private:
    static constexpr int kPairContacts = 8;

    static void Near(void* data, dGeomID a, dGeomID b)
    {
        auto& s = *static_cast<OdeScene*>(data);
        dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
        if (ba && bb && dAreConnectedExcluding(ba, bb, dJointTypeContact)) return;
        dContact c[kPairContacts];
        const int n = dCollide(a, b, kPairContacts, &c[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i) {
            c[i].surface.mode = dContactBounce | dContactApprox1;
            c[i].surface.mu = s.grip_;
            c[i].surface.bounce = s.bounce_;
            c[i].surface.bounce_vel = 0.1;
            dJointID j = dJointCreateContact(s.world_, s.contactGroup_, &c[i]);
            dJointAttach(j, ba, bb);
        }
        s.contacts_ += n;
    }

    Land land_;
    dWorldID world_ = nullptr;
    dSpaceID space_ = nullptr;
    dJointGroupID contactGroup_ = nullptr;
    dTriMeshDataID mesh_ = nullptr;
    dGeomID ground_ = nullptr;
    std::vector<dBodyID> bodies_;
    dReal step_ = 0;
    int steps_ = 0;
    dReal grip_ = 0, bounce_ = 0;
    int contacts_ = 0;
};

// ---- Bullet ----

class BulletScene {
public:
    // plane as OdeScene's; groundOnly: plates touch the land alone.
    BulletScene(const CWorld& w, bool plane, bool groundOnly) : land_(LandOf(w))
    {
        world_.setGravity({w.m_vGravity.x, w.m_vGravity.y, w.m_vGravity.z});
        world_.getSolverInfo().m_numIterations = g_nJointIterations;
        step_ = w.m_fStep / static_cast<float>(w.m_nSubsteps);
        steps_ = w.m_nSubsteps;
        if (plane) {
            groundShape_ = std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), 0);
        } else {
            mesh_ = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(land_.indices.size() / 3), land_.indices.data(), static_cast<int>(3 * sizeof(int)),
                static_cast<int>(land_.vertices.size() / 3), land_.vertices.data(), static_cast<int>(3 * sizeof(float)));
            groundShape_ = std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
        }
        const int plates = groundOnly ? kPlateGroup : btBroadphaseProxy::DefaultFilter;
        const int plateMask = groundOnly ? kGroundGroup : btBroadphaseProxy::AllFilter;
        const int groundGroup = groundOnly ? kGroundGroup : btBroadphaseProxy::StaticFilter;
        const int groundMask = groundOnly ? kPlateGroup : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
        ground_ = std::make_unique<btRigidBody>(0.0f, nullptr, groundShape_.get());
        ground_->setFriction(w.m_pLandChip->m_fC);
        ground_->setRestitution(w.m_pLandChip->m_fE);
        world_.addRigidBody(ground_.get(), groundGroup, groundMask);
        for (int i = 0; i < w.m_nChips; ++i) {
            const CChip& c = *w.m_apChips[i];
            shapes_.push_back(std::make_unique<btBoxShape>(btVector3(c.m_vSize.x, c.m_vSize.y, c.m_vSize.z) * 0.5f));
            btVector3 inertia;
            shapes_.back()->calculateLocalInertia(c.m_fMass, inertia);
            const CMatrix4& r = c.m_mRot; // rows are the chip's axes: the basis's columns
            const btMatrix3x3 basis(r.m[0][0], r.m[1][0], r.m[2][0], r.m[0][1], r.m[1][1], r.m[2][1], r.m[0][2],
                                    r.m[1][2], r.m[2][2]);
            btRigidBody::btRigidBodyConstructionInfo info(c.m_fMass, nullptr, shapes_.back().get(), inertia);
            info.m_startWorldTransform = btTransform(basis, {c.m_vPos.x, c.m_vPos.y, c.m_vPos.z});
            info.m_friction = c.m_fC;
            info.m_restitution = c.m_fE;
            bodies_.push_back(std::make_unique<btRigidBody>(info));
            bodies_.back()->setActivationState(DISABLE_DEACTIVATION);
            world_.addRigidBody(bodies_.back().get(), plates, plateMask);
        }
        ForEachJoint(w, [this](const CChip& parent, const CJoint& j, const CChip& child) {
            const btVector3 axis(j.m_vAxis.x, j.m_vAxis.y, j.m_vAxis.z);
            // The child's own coordinates of the parent's axis, through the world.
            const CVector3 a = parent.WorldVector(j.m_vAxis);
            const CMatrix4& r = child.m_mRot;
            const btVector3 childAxis(a.x * r.m[0][0] + a.y * r.m[0][1] + a.z * r.m[0][2],
                                      a.x * r.m[1][0] + a.y * r.m[1][1] + a.z * r.m[1][2],
                                      a.x * r.m[2][0] + a.y * r.m[2][1] + a.z * r.m[2][2]);
            auto h = std::make_unique<btHingeConstraint>(
                *bodies_[static_cast<size_t>(parent.m_nSlot)], *bodies_[static_cast<size_t>(child.m_nSlot)],
                btVector3(j.m_vParentPoint.x, j.m_vParentPoint.y, j.m_vParentPoint.z),
                btVector3(j.m_vChildPoint.x, j.m_vChildPoint.y, j.m_vChildPoint.z), axis, childAxis);
            const float angle = j.m_fAngle * kRadiansADegree;
            h->setLimit(angle, angle);
            world_.addConstraint(h.get(), true);
            hinges_.push_back(std::move(h));
        });
    }
    ~BulletScene()
    {
        for (auto& h : hinges_) world_.removeConstraint(h.get());
        for (auto& b : bodies_) world_.removeRigidBody(b.get());
        world_.removeRigidBody(ground_.get());
    }
    BulletScene(const BulletScene&) = delete;
    BulletScene& operator=(const BulletScene&) = delete;

    void Frame()
    {
        // No substeps of Bullet's own: each call steps exactly step_.
        for (int s = 0; s < steps_; ++s) world_.stepSimulation(step_, 0);
    }
    int Contacts()
    {
        int n = 0;
        for (int i = 0; i < dispatcher_.getNumManifolds(); ++i) n += dispatcher_.getManifoldByIndexInternal(i)->getNumContacts();
        return n;
    }
    float Height() const
    {
        std::vector<float> h;
        for (const auto& b : bodies_) h.push_back(b->getCenterOfMassPosition().y());
        return MeanHeight(h);
    }

private:
    static constexpr int kGroundGroup = 1 << 6, kPlateGroup = 1 << 7;

    Land land_;
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};
    std::unique_ptr<btTriangleIndexVertexArray> mesh_;
    std::unique_ptr<btCollisionShape> groundShape_;
    std::unique_ptr<btRigidBody> ground_;
    std::vector<std::unique_ptr<btBoxShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<btHingeConstraint>> hinges_;
    float step_ = 0;
    int steps_ = 0;
};

template <typename S>
void Run(benchmark::State& state, S& s, int chips)
{
    for (int f = 0; f < 30; ++f) s.Frame(); // settled on the land, as physics_scenes_bench
    for (auto _ : state) s.Frame();
    state.counters["chips"] = chips;
    state.counters["contacts"] = s.Contacts();
    state.counters["height"] = s.Height();
}

void Ode(benchmark::State& state, Scene scene, int landCells, float cellSize, Ground ground)
{
    const int chips = static_cast<int>(state.range(0));
    const auto w = SourceScene(scene, chips, landCells, cellSize);
    OdeScene s(*w, ground == kPlane);
    Run(state, s, chips);
}

void BulletFrames(benchmark::State& state, Scene scene, int landCells, float cellSize, Ground ground,
                  bool groundOnly)
{
    const int chips = static_cast<int>(state.range(0));
    const auto w = SourceScene(scene, chips, landCells, cellSize);
    BulletScene s(*w, ground == kPlane, groundOnly);
    Run(state, s, chips);
}
void Bullet(benchmark::State& state, Scene scene, int landCells, float cellSize, Ground ground)
{
    BulletFrames(state, scene, landCells, cellSize, ground, false);
}
void BulletGround(benchmark::State& state, Scene scene, int landCells, float cellSize, Ground ground)
{
    BulletFrames(state, scene, landCells, cellSize, ground, true);
}

} // namespace

// The scenes and sizes of physics_scenes_bench's Frames.
#define ANCHOR_SCENES(name)                                                                                          \
    BENCHMARK_CAPTURE(name, trees_flat, kTrees, 1, 640.0f, kPlane)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(name, trees_cells, kTrees, 64, 5.0f, kMesh)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);         \
    BENCHMARK_CAPTURE(name, loose_flat, kLoose, 1, 640.0f, kPlane)->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(name, loose_cells, kLoose, 64, 5.0f, kMesh)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)

ANCHOR_SCENES(Ode);
ANCHOR_SCENES(Bullet);
ANCHOR_SCENES(BulletGround);
// The flat land's two faces as a mesh, as our world takes them. Only in ODE: Bullet's box and
// triangle test loses the plates through triangles of 640 m (their mean height falls below -3 m).
BENCHMARK_CAPTURE(Ode, trees_flat_mesh, kTrees, 1, 640.0f, kMesh)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ode, loose_flat_mesh, kLoose, 1, 640.0f, kMesh)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
