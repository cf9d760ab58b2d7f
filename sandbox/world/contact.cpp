// Contact generation between chips, balls and the land, and the response that turns one
// body's contacts into impulses on that body.
#include "world/contact.h"

#include <cmath>
#include <utility>

#include "platform/random.h"
#include "world/chip_rules.h"
#include "world/lane_math.h"
#include "world/particle_pool.h"
#include "world/wide_lanes.h"
#include "world/world.h"

namespace world {

namespace {

using namespace lanes;

} // namespace

// The first draw is made on each call and the second only after the gate passes, so the shared
// random sequence depends on which contacts slide and in what order they are resolved.
void SlidingContactDust(const CChip& body, const CVector3& at, const CVector3& t, float jm, float dm)
{
    const int draw = platform::Rand() % 100;
    // The draw is 0 to 99 against the speed cut to a whole number: at speed 25.7 about one call in
    // four passes, and from speed 100 up the draw no longer holds dust back.
    if (!(draw < static_cast<int>(body.m_vVel.Length()) && dm > 30.0f)) return;
    const int b = platform::Rand() % 100;
    // With b 50 and dm 80 this gives 0.01 + 0.5 - 0.01 = 0.5. Just above dm 30 a small b makes it
    // negative, hence the lower clamp.
    float life = static_cast<float>(b) * 0.0002f + (dm - 30.0f) * 0.01f - 0.01f;
    life = life < 0.0f ? 0.0f : (life > 1.0f ? 1.0f : life);
    CVector3 vel = t * jm * (1.0f / 5.0f) + CVector3(0, 0.03f, 0);
    if (vel.Length() > 0.1f) vel = vel.Normalize() * 0.1f;
    // The pool is tested after both draws, so the random sequence is the same with or without one.
    if (g_pDustPool) g_pDustPool->Emit(at, vel, {}, 0.08f, life, 0.04f, 1, 1, 1);
}

namespace {

// The contacts of the chip's active points with the land, swept by s; whether any touched.
bool LandPointContacts(const CLand& land, CChip& chip, const CVector3& s, CChip* landChip)
{
    static_assert(CLandPointHits::kPoints >= kMaxCollisionPoints, "room for every point");
    return wide::Chosen().placedPointContacts(land, chip, s, landChip);
}

// The depth sum of the body's contacts; the body's push-out from its deepest contact (halved but
// for balls) taken off.
float PushOut(CChip& body)
{
    // Depths are negative inside, so starting dmin at 0 lets only a real penetration become the
    // deepest; of equal depths the first one stays.
    float sum = 0.0f;
    float dmin = 0.0f;
    int deepest = -1; // no normal: a zero push-out
    for (int k = 0; k < body.m_nContacts; ++k) {
        const CContact& c = body.m_aContacts[k];
        sum += c.m_fDepth;
        const bool deeper = c.m_fDepth < dmin;
        deepest = deeper ? k : deepest;
        dmin = deeper ? c.m_fDepth : dmin;
    }
    const CVector3 nmin = deepest < 0 ? CVector3() : body.m_aContacts[deepest].m_vNormal;
    if (body.m_pTop->m_nShape != kShapeEllipsoid) dmin *= 0.5f;
    // dmin is zero or negative and the normal points towards the body, so subtracting moves it
    // outwards: a deepest depth of -0.2 in a tree topped by a box is halved and adds 0.1 along the
    // normal.
    body.m_vPushOut -= nmin * dmin;
    return sum;
}

// Whether every contact of the body is with the land chip.
bool OnLand(const CChip& body, const CChip* land)
{
#pragma GCC unroll 4
    // A body without contacts would pass as well, so ResolveChipContacts checks the count first.
    for (int k = 0; k < body.m_nContacts; ++k)
        if (body.m_aContacts[k].m_pOther != land) return false;
    return true;
}

} // namespace

// A cowl ends the walk at once, so nothing joined below it meets the land through here. A chip
// with collisions off is skipped itself but still hands the land on to its children. Against
// anything but land only this one chip is tested, without its children.
void CWorld::CollideChip(CChip& chip, CChip& other)
{
    if (chip.IsCowl()) return;
    const bool land = other.m_nShape == kShapeLand;
    if (chip.m_nNoCollision || other.m_nNoCollision) {
        if (land) chip.ForEachChild([&](CChip& child) { CollideChip(child, other); });
        return;
    }
    if (land) {
        CollideWithLand(chip);
        chip.ForEachChild([&](CChip& child) { CollideChip(child, other); });
        return;
    }
    CollideWithBody(chip, other);
}

void CWorld::CollideTreeWithLand(CChip& top)
{
    CChip& land = *m_pLandChip;
    // A lone box: CollideChip's walk and CollideWithLand's choice come down to its points.
    if (top.m_nJoints == 0 && top.m_nShape == kShapeBox && m_pLand != nullptr && land.m_nShape == kShapeLand &&
        !top.IsCowl() && !top.m_nNoCollision && !land.m_nNoCollision) {
        // The sweep of 20 and the single hit count must match the box case of CollideWithLand, or
        // a lone box would behave differently from a jointed one.
        if (LandPointContacts(*m_pLand, top, top.m_vVel * (m_fDt * 20.0f), &land)) ++top.m_anHits[kHitLand];
        return;
    }
    CollideChip(top, land);
}

// Boxes are tested by their active points, cylinders by one rim point per nearby face and then
// their points, and ellipsoids by their sphere against each nearby face. However many contacts
// result, the chip counts one land hit.
void CWorld::CollideWithLand(CChip& chip)
{
    if (m_pLand == nullptr) return;
    CLand& land = *m_pLand;
    const float dt = m_fDt;
    bool touched = false;

    // The reach scales the sweep: at speed 4 and a dt of 0.005 a box's points sweep 0.4 and a
    // cylinder's 0.2.
    auto points = [&](float reach) { touched |= LandPointContacts(land, chip, chip.m_vVel * (dt * reach), m_pLandChip); };
    // The touch counts even when AppendContact yields no record. The face's factors are copied
    // because the response sees only the contact, not the face.
    auto faceContact = [&](const CLandFace& face, int point, const CVector3& p, const CVector3& n, float d) {
        touched = true;
        if (CContact* c = chip.AppendContact(point, p, n, d, m_pLandChip)) {
            c->m_fDFactor = face.m_fDFactor;
            c->m_fCFactor = face.m_fCFactor;
            c->m_fRollLoss = face.m_fRollLoss;
        }
    };

    switch (chip.m_nShape) {
    case kShapeBox:
        points(20.0f);
        break;
    case kShapeCylinder: {
        const float u = 0.5f * m_vGravity.Length() * dt;
        chip.UpdateMatrices();
        land.FilterFaces(chip.m_vPos, u + chip.m_fRadius);
        const CVector3 axle = chip.ShapeAxis();
        const CVector3 s = chip.m_vVel * (dt * 10.0f);
        for (int k = 0; k < land.m_nFilteredCount; ++k) {
            const CLandFace& face = land.m_pFaces[land.m_anFilteredList[k]];
            // The rim point of the wheel's plane that lies deepest towards the face.
            CVector3 dir = face.m_vNormal.Cross(axle).Cross(axle).Normalized();
            // The double cross equals axle (n.axle) - n (axle.axle), which already points against
            // the normal: n (0, 1, 0) and axle (1, 0, 0) give (0, -1, 0). The flip guards against
            // a result on the wrong side.
            if (dir.Dot(face.m_vNormal) > 0.0f) dir = -dir;
            const CVector3 rim = chip.m_vPos + dir * chip.m_fRadius;
            CVector3 n;
            const float d = land.PointFaceContact(face, rim, s, &n);
            if (d < 0.0f) faceContact(face, -1, rim, n, d);
        }
        points(10.0f);
        break;
    }
    case kShapeEllipsoid: {
        const float u = 0.5f * m_vGravity.Length() * dt;
        chip.UpdateMatrices();
        land.FilterFaces(chip.m_vPos, u + chip.m_fRadius);
        for (int k = 0; k < land.m_nFilteredCount; ++k) {
            const CLandFace& face = land.m_pFaces[land.m_anFilteredList[k]];
            CVector3 x;
            const float d = land.EdgeContact(face, chip.m_vPos, chip.m_fRadius, &x);
            // A depth of exactly 0 is recorded and counts as a hit here, unlike for the rim, but
            // ResolveResponse passes over it.
            if (d <= 0.0f) faceContact(face, -1, x, (chip.m_vPos - x).Normalized(), d);
        }
        break;
    }
    default:
        break;
    }
    if (touched) ++chip.m_anHits[kHitLand];
}

// The other body is taken as a sphere of its radius whatever its shape. Each touch is recorded on
// both bodies with opposite normals, so each can respond in its own turn.
void CWorld::CollideWithBody(CChip& chip, CChip& other)
{
    bool touched = false;
    if (chip.m_nShape == kShapeBox || chip.m_nShape == kShapeCylinder) {
        for (int i = 0; i < chip.m_ActivePoints.m_nCount; ++i) {
            const CVector3 p = chip.WorldPoint(chip.m_ActivePoints.m_aPoints[i]);
            const float d = (p - other.m_vPos).Length() - other.m_fRadius;
            if (d > 0.0f) continue;
            const CVector3 n = (p - other.m_vPos).Normalized();
            chip.AppendContact(i, p, n, d, &other);
            other.AppendContact(-1, p, -n, d, &chip);
            // This counts once per touching point, whereas the object hits below count once per
            // pair.
            ++other.m_anHits[kHitChip];
            touched = true;
        }
    } else if (chip.m_nShape == kShapeEllipsoid && other.m_nShape == kShapeEllipsoid) {
        const CVector3 between = chip.m_vPos - other.m_vPos;
        // Each ball takes half the overlap: radii 1 and 1 with centres 1.6 apart give a depth of
        // -0.2 on both.
        const float d = (between.Length() - (chip.m_fRadius + other.m_fRadius)) * 0.5f;
        if (d < 0.0f) {
            const CVector3 n = between.Normalized();
            const CVector3 p = chip.m_vPos - n * chip.m_fRadius;
            chip.AppendContact(0, p, n, d, &other);
            other.AppendContact(0, p, -n, d, &chip);
            touched = true;
        }
    }
    if (touched) {
        ++chip.m_anHits[kHitObject];
        ++other.m_anHits[kHitObject];
    }
}

void CWorld::ResolveContacts(CChip& body)
{
    if (body.IsCowl()) return;
    // A fixed body takes no impulse, but its world matrix is rebuilt here whether or not it has
    // contacts.
    if (body.m_bFixed) {
        body.m_mWorld = body.m_mRot;
        body.m_mWorld.Translate(body.m_vPos);
        return;
    }
    if (body.m_nContacts == 0) return;

    const float sum = PushOut(body);
    if (sum != 0.0f) ResolveResponse(body, sum);
}

// Contacts are worked through in order, with impulses gathered in motion and written to the body
// at the end. Only this body changes; the other one is just read. The caller ensures that sum is
// not zero.
void CWorld::ResolveResponse(CChip& body, float sum)
{
    CChip& top = *body.m_pTop;
    const bool wheel = IsWheelType(body.m_nType);
    // Position, velocity and spin are read once, so each contact's approach speed is measured from
    // the state before this response.
    const Vec3<float> pos = Lanes1(body.m_vPos), vel = Lanes1(body.m_vVel), turn = Lanes1(body.m_vAngVel);
    const Mat3<float> invInertia = Lanes1(body.m_mInvInertia);
    Momenta<float> motion = MomentaOf(body);
    for (int k = 0; k < body.m_nContacts; ++k) {
        CContact& c = body.m_aContacts[k];
        if (c.m_fDepth >= 0.0f) continue;
        const CChip& o = *c.m_pOther;
        const Vec3<float> p = Lanes1(c.m_vPoint), n = Lanes1(c.m_vNormal);
        const Vec3<float> r = p - pos;
        Vec3<float> vr = vel + Cross(turn, r);
        Vec3<float> r2{};
        // A fixed other body counts as standing still and immovable: neither its velocity nor its
        // inverse mass enters.
        if (!o.m_bFixed) {
            r2 = p - Lanes1(o.m_vPos);
            vr = vr - (Lanes1(o.m_vVel) + Cross(Lanes1(o.m_vAngVel), r2));
        }
        const float vn = Dot(vr, n);
        // Only an approaching contact gets an impulse; one that already separates is left alone.
        if (!(vn < 0.0f)) continue;

        float b = body.m_fInvMass + TurnShare(invInertia, r, n);
        if (!o.m_bFixed) b += o.m_fInvMass + TurnShare(Lanes1(o.m_mInvInertia), r2, n);
        const NormalTerms<float> normal = NormalImpulse(n, vn, c.m_fDepth, sum, b, body.m_fE * o.m_fE);
        c.m_vImpulse = Vector(normal.jn);
        motion.Apply(normal.jn, r);
        if (std::fabs(normal.a) > top.m_fMaxImpact) top.m_fMaxImpact = std::fabs(normal.a);

        // A land mark above 1 would reverse or grow the spin: the loss is at most all of it.
        if (wheel && c.m_fRollLoss > 0.0f) {
            const float loss = c.m_fRollLoss < 1.0f ? c.m_fRollLoss : 1.0f;
            // The momenta gathered so far must be in the body before the torque acts on them, and
            // be read back afterwards, or the final store would overwrite the roll loss.
            StoreMomenta(motion, body);
            body.ApplyTorque(body.m_vAngMomentum * (-loss / m_fDt));
            motion = MomentaOf(body);
        }

        const bool land = o.m_nShape == kShapeLand;
        const float mu = land ? body.m_fC * c.m_fCFactor : body.m_fC * o.m_fC;
        const float rho = land ? body.m_fD * c.m_fDFactor : body.m_fD * o.m_fD;
        const FrictionTerms<float> friction = Friction(motion, true, r, vr, n, normal, mu, rho);
        if (friction.slid) SlidingContactDust(body, c.m_vPoint, Vector(friction.t), friction.jm, friction.dm);
        // The test is on the contact's index, so when contact 0 is skipped no other contact takes
        // over its running sum.
        if (k == 0)
            c.m_vFriction += Vector(friction.record);
        else
            c.m_vFriction = Vector(friction.record);
    }
    StoreMomenta(motion, body);
}

// Chips that touch only land are gathered and solved together, the others one by one. Groups are
// flushed so that the results and random draws follow the shuffled order.
void CWorld::ResolveChipContacts()
{
    CChip* group[wide::kChipsAtOnce];
    int n = 0;
    auto flush = [&] {
        // One chip alone is resolved as any other chip is: the same rules, no lanes to fill.
        if (n == 1) ResolveContacts(*group[0]);
        else if (n > 0) wide::Chosen().resolveLandContacts(group, n, m_pLandChip->m_fE);
        n = 0;
    };
    for (int i = 0; i < m_nChips; ++i) {
        if (i + 3 < m_nChips) {
            // The order is shuffled: fetch a later chip's first contacts ahead of its turn.
            const char* first = reinterpret_cast<const char*>(&OrderedChip(i + 3).m_nContacts);
            for (int b = 0; b < 12 * 64; b += 64) __builtin_prefetch(first + b);
        }
        CChip& c = OrderedChip(i);
        const bool responds = !c.IsCowl() && !c.m_bFixed && c.m_nContacts > 0;
        if (responds && m_bWideSolving && !IsWheelType(c.m_nType) && OnLand(c, m_pLandChip)) {
            // Its push-out and response wait for the group's: they touch only the chip.
            group[n++] = &c;
            if (n == wide::kChipsAtOnce) flush();
            continue;
        }
        // Chips that do not respond make no draws: the group need not be resolved before them.
        if (responds) flush();
        // Chips that do not respond still come through here, since fixed ones need their world
        // matrix rebuilt.
        ResolveContacts(c);
    }
    flush();
}

} // namespace world
