#pragma once
// Game-data files (".kxg"): a land and up to nine courses, each with the regulation flags it
// imposes, a start position and heading, and a row of check points.

#include <cstdint>
#include <string>

#include "platform/file_result.h"
#include "world/vector3.h"

namespace model {

constexpr int kMaxGameCourses = 10; // record 0 is never filled
constexpr int kMaxCheckPoints = 100;

struct CGameCourse {
    char m_szName[128] = {};
    uint8_t m_abFlags[7] = {}; // G, A, T, J, U, C, S
    float m_afStart[4] = {};   // x, y, z, heading in degrees
    world::CVector3 m_avPoints[kMaxCheckPoints];
    world::CVector3 m_avSecond[kMaxCheckPoints]; // direction angles of the marker, degrees
    float m_afRadius[kMaxCheckPoints] = {};
    int32_t m_nCount = 0; // check points, the closing entry (first x <= -9999) included

    // Copies the flags into the regulation table letter by letter (its order is G, A, T, J,
    // U, S, C).
    void ImposeFlags(uint8_t* regulation) const;
};

extern CGameCourse g_aGameCourses[kMaxGameCourses];
extern int32_t g_nGameByteSum;

// What a game-data read answers; its value is the land's file name.
using GameDataResult = platform::FileResult<platform::ReadError, std::string>;

// Reads the file: the byte sum, then the courses into records 1, 2, ... (every record is
// emptied first). Returns the land's file name; Unreadable when the file does not open,
// Malformed when it is cut short or malformed (the courses read in full before it are kept),
// each with the reason. Courses past the ninth are read and dropped.
GameDataResult LoadGameData(const std::string& path);
// The same over the file's bytes.
GameDataResult ReadGameData(const std::string& bytes);

} // namespace model
