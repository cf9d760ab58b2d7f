// Game-data files: the sample file, edge cases and malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "model/game_data.h"
#include "world/environment.h"

using namespace model;

namespace {

std::string Course(const std::string& name, const std::string& points)
{
    return "\"" + name + "\"\n0,1,2,90\n1,0,1,0,1,0,1,0\n0\n" + points;
}
const std::string kEndPoint = "-9999,0,0,0,0,0,0\n";

} // namespace

TEST(GameData, TheSampleFile)
{
    const GameDataResult land = LoadGameData(std::string(SANDBOX_RESOURCES_DIR) + "/Courses.kxg");
    ASSERT_TRUE(land.ok()) << land.message;
    EXPECT_EQ(land.value, "Land.x");
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "Road sprint");
    EXPECT_EQ(g_aGameCourses[1].m_nCount, 5);
    EXPECT_EQ(g_aGameCourses[1].m_afStart[2], -60.0f);
    EXPECT_EQ(g_aGameCourses[1].m_afRadius[3], 8.0f);
    EXPECT_STREQ(g_aGameCourses[2].m_szName, "Lake run");
    EXPECT_EQ(g_aGameCourses[2].m_avSecond[2].y, 90.0f);
    EXPECT_EQ(g_aGameCourses[2].m_afStart[3], 45.0f);
    EXPECT_EQ(g_aGameCourses[3].m_nCount, 0);
    EXPECT_NE(g_nGameByteSum, 0);
}

TEST(GameData, EdgeCases)
{
    // Header, land and "END" only: no course; the courses of an earlier file are gone.
    ASSERT_EQ(ReadGameData("GAME 1.0 Land.x\n" + Course("Old", kEndPoint) + "\"END\"").value, "Land.x");
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "Old");
    ASSERT_EQ(ReadGameData("GAME 1.0\r\nMy.x\r\n\"END\"\r\n").value, "My.x");
    EXPECT_EQ(g_aGameCourses[1].m_nCount, 0);
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "");

    // A first entry at -9999 closes at once; flags 2 and -1 count as 1; names keep blanks and
    // commas; blanks around commas are fine; CRLF reads like LF.
    const std::string text = "GAME 1.0\r\nLand.x\r\n\"Hill, the long way\" 5 , 6,7,180\r\n2,-1,0,0,0,1,0,9\r\n3.5\r\n" +
                             kEndPoint + Course("B", "1,2,3, 4,5,6, 7\r\n8,9,10,0,0,0,2\r\n" + kEndPoint) + "\"END\"";
    ASSERT_EQ(ReadGameData(text).value, "Land.x");
    const CGameCourse& a = g_aGameCourses[1];
    EXPECT_STREQ(a.m_szName, "Hill, the long way");
    EXPECT_EQ(a.m_nCount, 1);
    EXPECT_EQ(a.m_afStart[0], 5.0f);
    EXPECT_EQ(a.m_afStart[3], 180.0f);
    const uint8_t flags[7] = {1, 1, 0, 0, 0, 1, 0};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(a.m_abFlags[k], flags[k]) << k;
    const CGameCourse& b = g_aGameCourses[2];
    EXPECT_EQ(b.m_nCount, 3);
    EXPECT_EQ(b.m_avPoints[1], world::CVector3(8, 9, 10));
    EXPECT_EQ(b.m_avSecond[0], world::CVector3(4, 5, 6));
    EXPECT_EQ(b.m_afRadius[0], 7.0f);

    // Flags reach the regulation table by letter: the course's C and S swap places there.
    uint8_t reg[world::kRegulationCount] = {};
    a.ImposeFlags(reg);
    EXPECT_EQ(reg[world::kRegCamera], 1);
    EXPECT_EQ(reg[world::kRegScript], 0);
    EXPECT_EQ(reg[world::kRegAir], 1);

    // Long names are cut; courses past the ninth are read and dropped.
    std::string many = "GAME 1.0 Land.x\n" + Course(std::string(200, 'N'), kEndPoint);
    for (int i = 2; i <= 11; ++i) many += Course("C" + std::to_string(i), kEndPoint);
    ASSERT_EQ(ReadGameData(many + "\"END\"").value, "Land.x");
    EXPECT_EQ(std::string(g_aGameCourses[1].m_szName), std::string(127, 'N'));
    EXPECT_STREQ(g_aGameCourses[9].m_szName, "C9");
}

TEST(GameData, NumbersReadAsTheLibraryReadsThemWithOrWithoutAnExponent)
{
    // Random values written in the forms a C program's output takes; each reads back as the
    // library's reading of its text.
    const char* forms[] = {"%f", "%g", "%e", "%E", "%.3e", "%+g", "%.9g", "%.0f"};
    std::mt19937 rng(5);
    for (int run = 0; run < 200; ++run) {
        std::string texts[11];
        for (int k = 0; k < 11; ++k) {
            const double mag = std::pow(10.0, static_cast<int>(rng() % 21) - 10);
            const double v = (static_cast<int>(rng() % 2000001) - 1000000) / 1000.0 * mag;
            char b[64];
            // The check point's first x stays above the closing -9999.
            std::snprintf(b, sizeof b, forms[rng() % std::size(forms)], k == 4 ? std::fabs(v) : v);
            texts[k] = b;
        }
        const std::string text = "GAME 1.0\nLand.x\n\"R\"\n" + texts[0] + "," + texts[1] + "," + texts[2] + "," + texts[3] +
                                 "\n1,1,1,1,0,1,0,0\n0\n" + texts[4] + "," + texts[5] + "," + texts[6] + "," + texts[7] + "," +
                                 texts[8] + "," + texts[9] + "," + texts[10] + "\n" + kEndPoint + "\"END\"\n";
        SCOPED_TRACE(text);
        ASSERT_EQ(ReadGameData(text).value, "Land.x");
        const CGameCourse& c = g_aGameCourses[1];
        ASSERT_EQ(c.m_nCount, 2);
        const float got[11] = {c.m_afStart[0],     c.m_afStart[1],     c.m_afStart[2],     c.m_afStart[3],
                               c.m_avPoints[0].x, c.m_avPoints[0].y, c.m_avPoints[0].z, c.m_avSecond[0].x,
                               c.m_avSecond[0].y, c.m_avSecond[0].z, c.m_afRadius[0]};
        for (int k = 0; k < 11; ++k) EXPECT_EQ(got[k], std::strtof(texts[k].c_str(), nullptr)) << texts[k];
    }
    // Beyond a float's range: the largest float, or zero; "1e" alone is the number 1 and a letter.
    ASSERT_EQ(ReadGameData("GAME 1.0 L.x \"R\" 1e39,-2E+40,1e-60,-1e-999\n1,1,1,1,0,1,0,0\n0\n" + kEndPoint + "\"END\"")
                  .value,
              "L.x");
    const float big = std::numeric_limits<float>::max();
    EXPECT_EQ(g_aGameCourses[1].m_afStart[0], big);
    EXPECT_EQ(g_aGameCourses[1].m_afStart[1], -big);
    EXPECT_EQ(g_aGameCourses[1].m_afStart[2], 0.0f);
    EXPECT_EQ(g_aGameCourses[1].m_afStart[3], 0.0f);
    EXPECT_FALSE(ReadGameData("GAME 1.0 L.x \"R\" 1e,0,0,0\n1,1,1,1,0,1,0,0\n0\n" + kEndPoint + "\"END\"").ok());
}

TEST(GameData, MalformedFilesStop)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "1,1,1,0,0,0,1\n";
    const std::string head = "GAME 1.0 Land.x\n";
    const std::string cases[] = {
        "",
        "GAME",
        "GAME 1.0",
        head,                                          // no "END"
        head + "\"Unclosed",                           // a name without its closing quote
        head + Course("A", "1,2,3,4,5,6,7\n"),         // check points without a closing entry
        head + Course("A", hundred + kEndPoint) + "\"END\"", // more than 100 entries
        head + "\"A\"\n0,1,2\n",                        // start cut short
        head + "\"A\"\n0,1,2,3\n1,1,1\n",               // flags cut short
        head + "\"A\"\n0,1,2,3\n1,1,1,1,1,1,1,1\nx\n", // value missing
        head + Course("A", "1,2,3 4,5,6,7\n") + "\"END\"", // a comma missing
    };
    for (const std::string& text : cases) {
        const GameDataResult read = ReadGameData(text);
        EXPECT_FALSE(read.ok()) << text;
        EXPECT_FALSE(read.message.empty()) << text;
    }
    // A course read in full before the break is kept.
    EXPECT_FALSE(ReadGameData(head + Course("Kept", kEndPoint) + Course("Cut", "1,2")).ok());
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "Kept");
    EXPECT_EQ(g_aGameCourses[2].m_nCount, 0);
    EXPECT_FALSE(LoadGameData("/nonexistent/game.kxg").ok());
    EXPECT_EQ(g_nGameByteSum, 0);
}
