#pragma once
// Course timing: chip 0 passes the selected course's check points in order; passing the first
// imposes the course's regulation flags, holds the model for a countdown, then a frame counter
// times the race up to the second-to-last check point.

#include <cstdint>

#include "world/world.h"

namespace model {

constexpr int32_t kCourseCountdown = 90;

struct CCourseState {
    int32_t m_nCourse = 0;     // index into g_aGameCourses; 0: none
    int32_t m_nNext = 0;       // check point to reach next
    int32_t m_nTimer = -1;     // frames since the start; -1 before it
    int32_t m_nCountdown = 0;  // frames left of the start countdown
    // Proof of the finished race (0 while none), and whether it was taken for this race.
    uint32_t m_nResultCode = 0;
};

extern CCourseState g_CourseState;

// Applies the regulation flags to the world (gravity, breaking); the application replaces it
// with its own, which also sets the menu's marks.
extern void (*g_pfnApplyRegulation)();

// The per-frame rule, run while the world is neither paused nor stopped. logActive: a log is
// being recorded or played (the course's flags are then left alone).
void UpdateCourse(const world::CWorld& world, bool logActive);
// A fresh state: no course, nothing saved.
void ResetCourseState();
// The result code of a finished race: mixes the finish time, the race's counters and the
// game-data file's byte sum.
uint32_t CourseResultCode(int32_t course, int32_t timer, int32_t checkPoints, int32_t byteSum);

} // namespace model
