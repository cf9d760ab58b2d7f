/*
 * Turns the state of the world into lists of things to draw, with their transforms, colours and
 * alphas, and sends the dust volume to the MIDI output. The collecting functions append to the
 * caller's list, so a caller that wants a fresh frame clears it first. Particles and bullets
 * become Billboard entries, which BillboardWorld later places with the matrix from
 * ViewRotationInverse. The life that CollectParticles returns is what DustSound::Update expects.
 */
#include "app/effects.h"

#include "model/game_data.h"
#include "platform/windowed/midi_out.h"
#include "script/rings.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"

#include <algorithm>
#include <cmath>

namespace app {

using world::CMatrix4;
using world::CVector3;

DustSound g_DustSound;
int g_nWaterFrame = 0;

namespace {
constexpr float kDegrees = 0.017453292f;
constexpr float kLoudLife = 0.6f;
constexpr uint32_t kDustVolumeMessage = 0x07B1; // controller 7 (volume), channel 2
} // namespace

CVector3 UnderwaterTint(float eyeY)
{
    if (eyeY >= -3.0f) return CVector3(1, 1, 1);
    // At eyeY -103, k is -100 and the tint is 0.8 red, 0.9 green and 0.875 blue; red is the first
    // to reach 0, at k = -500.
    const float k = eyeY + 3.0f;
    const auto factor = [](float f) { return f <= 0.0f ? 0.0f : f; };
    return CVector3(factor(1 + 0.002f * k), factor(1 + 0.001f * k), factor(1 + 0.00125f * k));
}

float SkyShift(float chipY) { return std::clamp(-0.001f * chipY, -0.9f, 0.5f); }

int WaterGrid(float fogLevel) { return static_cast<int>(fogLevel * 0.0016666667f); }

std::vector<CVector3> WaterTiles(float fogLevel, const CVector3& eye, int waterFrame, float waterLevel)
{
    const int n = std::clamp(WaterGrid(fogLevel), 0, kMaxWaterGrid);
    // Truncating to 60-unit cells moves the grid in whole steps with the eye: an eye x of 130
    // gives cell 2, so centre 120.
    const float cx = std::trunc(eye.x * 0.016666668f), cz = std::trunc(eye.z * 0.016666668f);
    const float sway = static_cast<float>(std::sin(waterFrame * 0.03490658503988659));
    std::vector<CVector3> tiles;
    if (n == 0) {
        tiles.emplace_back(60 * cx + sway, waterLevel, 60 * cz);
        return tiles;
    }
    tiles.reserve(static_cast<size_t>(n * n));
    // Scaled tiles are 1200 wide and the grid is centred on the cell: for n = 2 the centres lie at
    // -600 and +600 from it, and the tiles meet edge to edge.
    const float first = 600.0f - 600.0f * static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            tiles.emplace_back(60 * cx + first + 1200.0f * i + sway, waterLevel, 60 * cz + first + 1200.0f * j);
    return tiles;
}

CMatrix4 WaterTileWorld(const CVector3& centre)
{
    CMatrix4 m;
    m.Scale(CVector3(2, 1, 2)).Translate(centre);
    return m;
}

CMatrix4 MarkerWorld(float radius, const float anglesDegrees[3], const CVector3& position)
{
    const float s = 0.2f * radius;
    CMatrix4 m;
    m.Scale(CVector3(s, s, s))
        .RotateX(anglesDegrees[0] * kDegrees)
        .RotateY(anglesDegrees[1] * kDegrees)
        .RotateZ(anglesDegrees[2] * kDegrees)
        .Translate(position);
    return m;
}

void CollectRings(const script::CRing* rings, int count, std::vector<MarkerDraw>& out)
{
    for (int i = 0; i < count; ++i) {
        const script::CRing& r = rings[i];
        if (r.m_nState == 0) continue;
        out.push_back({MarkerWorld(r.m_fRadius, r.m_afAngles, r.m_vPos),
                       {r.m_afColour[0], r.m_afColour[1], r.m_afColour[2], r.m_nState == 1 ? 0.2f : 0.7f}});
    }
}

void CollectCheckPoints(const model::CGameCourse& course, int next, std::vector<MarkerDraw>& out)
{
    const int count = std::clamp(course.m_nCount, 0, model::kMaxCheckPoints);
    for (int i = 0; i < count; ++i) {
        const float angles[3] = {course.m_avSecond[i].x, course.m_avSecond[i].y, course.m_avSecond[i].z};
        MarkerDraw d{MarkerWorld(course.m_afRadius[i], angles, course.m_avPoints[i]), {1, 1, 1, 0.2f}};
        if (i == next) d = {d.world, {0, 0.3f, 1.0f, 0.7f}};
        out.push_back(d);
    }
}

bool BillboardList::Add(const Billboard& b)
{
    if (count_ >= kCapacity) return false;
    items_[static_cast<size_t>(count_++)] = b;
    return true;
}

float CollectParticles(const world::CParticlePool& pool, bool squareLife, BillboardList& out)
{
    float loudest = 0.0f;
    for (int i = 0; i < pool.m_nCapacity; ++i) {
        const world::CParticle& p = pool.m_pItems[i];
        // Written as a negated test so that a NaN life is skipped too.
        if (!(p.m_fLife > 0.0f)) continue;
        if (p.m_fLife > kLoudLife && p.m_fLife > loudest) loudest = p.m_fLife;
        Billboard b;
        b.position = p.m_vPos;
        b.size = p.m_fSize;
        const float life = std::max(p.m_fLife, 0.0f);
        b.alpha = squareLife ? life * life : life;
        std::copy(p.m_afColour, p.m_afColour + 3, b.colour);
        b.index = i;
        if (!out.Add(b)) break;
    }
    return loudest;
}

int TrailPoints(const CVector3& pos, const CVector3& velocity, const CVector3& eye)
{
    const CVector3 middle = pos - velocity * 0.5f;
    // The limit keeps rounding from pushing the cosine above 1. With 60 degrees between the line
    // of sight and the flight, c is 0.5 and the count is 75 + 8 = 83.
    const float c = std::min(std::fabs((middle - eye).Normalized().Dot(velocity.Normalized())), 1.0f);
    return static_cast<int>((1.0f - c * c) * 100.0f) + 8;
}

void CollectBullets(const world::CBulletPool& pool, const CVector3& eye, BillboardList& out)
{
    for (int i = 0; i < pool.m_nCapacity; ++i) {
        const world::CBullet& b = pool.m_pItems[i];
        if (!(b.m_fRange > 0.0f)) continue;
        const int n = TrailPoints(b.m_vPos, b.m_vVel, eye);
        for (int j = 0; j < n; ++j) {
            // The points run from ahead of the bullet to behind it, fading on the way: with n = 8,
            // k goes from -4 to 3, so from half a velocity ahead at alpha 1 to 0.375 behind at
            // alpha 0.125.
            const int k = j - n / 2;
            Billboard e;
            e.position = b.m_vPos - b.m_vVel * (static_cast<float>(k) / static_cast<float>(n));
            e.size = b.m_fSize;
            e.alpha = 1.0f - static_cast<float>(j) / static_cast<float>(n);
            e.index = i;
            if (!out.Add(e)) return;
        }
    }
}

CMatrix4 BillboardWorld(const CVector3& position, float size, float angle, const CMatrix4& viewRotationInverse)
{
    CMatrix4 m;
    // The move comes last, so that neither turning nor scaling shifts the position.
    m.RotateZ(angle).Scale(CVector3(size, size, size));
    m = m * viewRotationInverse;
    m.Translate(position);
    return m;
}

CMatrix4 ViewRotationInverse(const CMatrix4& view)
{
    CMatrix4 v = view;
    v.m[3][0] = v.m[3][1] = v.m[3][2] = 0.0f;
    return v.Inverse();
}

// A life of 1.0 gives 0.4 * 79 = 31.6, cut to 31; 127 is reached at about 2.21.
int DustVolume(float loudest) { return std::clamp(static_cast<int>((loudest - kLoudLife) * 79.0f), 0, 127); }

void DustSound::Update(float loudest, platform::MidiOut* midi)
{
    if (midi == nullptr) return;
    if (loudest > kLoudLife) {
        const int value = DustVolume(loudest);
        if (value != volume_) {
            // The volume is the message's second data byte, bits 16 to 23, hence the factor: 31
            // gives 0x001F07B1.
            midi->ShortMessage(kDustVolumeMessage + static_cast<uint32_t>(value) * 65536u);
            volume_ = value;
        }
    } else {
        midi->ShortMessage(kDustVolumeMessage);
        volume_ = 0;
    }
}

} // namespace app
