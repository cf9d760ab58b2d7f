/*
 * Times chip 0 over the check points of the selected course. UpdateCourse moves the check point,
 * timer and result code on in g_CourseState; passing point 0 writes the course's flags into the
 * shared regulation table and applies them through g_pfnApplyRegulation, unless a log is active.
 * CourseResultCode mixes the finish into one number.
 */
#include "model/course.h"

#include "model/game_data.h"
#include "model/log.h"
#include "world/environment.h"

namespace model {

CCourseState g_CourseState;

namespace {

// Reads the regulation table as it stands, so the flags must be written first; the breaking switch
// is the unbreakable flag inverted.
void ApplyRegulationToWorld()
{
    world::CWorld* w = world::g_pWorld;
    if (w == nullptr) return;
    w->m_vGravity = world::g_abRegulation[world::kRegGravity] ? world::CVector3(0.0f, -9.807f, 0.0f) : world::CVector3();
    w->m_bBreaking = world::g_abRegulation[world::kRegUnbreakable] ? 0 : 1;
}

} // namespace

void (*g_pfnApplyRegulation)() = ApplyRegulationToWorld;

void ResetCourseState() { g_CourseState = CCourseState(); }

uint32_t CourseResultCode(int32_t course, int32_t timer, int32_t checkPoints, int32_t byteSum)
{
    // FNV-1a over the four values, so that changing any of them changes the code.
    uint32_t h = 2166136261u;
    for (int32_t v : {course, timer, checkPoints, byteSum}) {
        for (int b = 0; b < 4; ++b) {
            // Low byte first; the unsigned cast turns -1 into four bytes of 0xFF.
            h ^= (static_cast<uint32_t>(v) >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    }
    return h;
}

void UpdateCourse(const world::CWorld& world, bool logActive)
{
    CCourseState& s = g_CourseState;
    if (s.m_nCourse < 0 || s.m_nCourse >= kMaxGameCourses) return;
    const CGameCourse& c = g_aGameCourses[s.m_nCourse];
    const int32_t count = c.m_nCount < kMaxCheckPoints ? c.m_nCount : kMaxCheckPoints;
    if (s.m_nNext < count) {
        if (s.m_nNext < 0) {
            s.m_nTimer = -1;
        } else if (world.m_nChips > 0 &&
                   (world.m_apChips[0]->m_vPos - c.m_avPoints[s.m_nNext]).Length() < c.m_afRadius[s.m_nNext]) {
            if (s.m_nNext == 0 && s.m_nCountdown <= 0) {
                if (!logActive) {
                    c.ImposeFlags(world::g_abRegulation);
                    g_pfnApplyRegulation();
                    g_Log.m_Start.m_nNext = 0;
                }
                s.m_nTimer = 0;
                s.m_nCountdown = kCourseCountdown;
                s.m_nResultCode = 0;
            }
            ++s.m_nNext;
        }
    }
    if (s.m_nNext <= 0) {
        s.m_nTimer = -1;
    } else if (s.m_nNext < count - 1) {
        // The closing entry is counted too: with count 4 the clock runs while m_nNext is 1 or 2
        // and stops once point 2 is passed.
        ++s.m_nTimer;
    } else if (s.m_nResultCode == 0 && s.m_nTimer >= 0) {
        s.m_nResultCode = CourseResultCode(s.m_nCourse, s.m_nTimer, count, g_nGameByteSum);
    }
}

} // namespace model
