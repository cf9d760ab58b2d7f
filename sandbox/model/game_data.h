#pragma once
// Game-data files (".kxg"): a land and up to nine courses, each with the regulation flags it
// imposes, a start position and heading, and a row of check points.

#include <cstdint>
#include <optional>
#include <string>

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

// Reads the file: the byte sum, then the courses into records 1, 2, ... (every record is
// emptied first). Returns the land's file name; none when the file does not open or is cut
// short or malformed (the reason in *error; the courses read in full before it are kept).
// Courses past the ninth are read and dropped.
std::optional<std::string> LoadGameData(const std::string& path, std::string* error = nullptr);
// The same over the file's bytes.
std::optional<std::string> ReadGameData(const std::string& bytes, std::string* error = nullptr);

} // namespace model
