// Game-data files: the sample file, edge cases and malformed files.
#include <gtest/gtest.h>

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
    std::string why;
    const auto land = LoadGameData(std::string(SANDBOX_RESOURCES_DIR) + "/Courses.kxg", &why);
    ASSERT_TRUE(land.has_value()) << why;
    EXPECT_EQ(*land, "Land.x");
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
    ASSERT_EQ(ReadGameData("GAME 1.0 Land.x\n" + Course("Old", kEndPoint) + "\"END\"").value_or(""), "Land.x");
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "Old");
    ASSERT_EQ(ReadGameData("GAME 1.0\r\nMy.x\r\n\"END\"\r\n").value_or(""), "My.x");
    EXPECT_EQ(g_aGameCourses[1].m_nCount, 0);
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "");

    // A first entry at -9999 closes at once; flags 2 and -1 count as 1; names keep blanks and
    // commas; blanks around commas are fine; CRLF reads like LF.
    const std::string text = "GAME 1.0\r\nLand.x\r\n\"Hill, the long way\" 5 , 6,7,180\r\n2,-1,0,0,0,1,0,9\r\n3.5\r\n" +
                             kEndPoint + Course("B", "1,2,3, 4,5,6, 7\r\n8,9,10,0,0,0,2\r\n" + kEndPoint) + "\"END\"";
    ASSERT_EQ(ReadGameData(text).value_or(""), "Land.x");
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
    ASSERT_EQ(ReadGameData(many + "\"END\"").value_or(""), "Land.x");
    EXPECT_EQ(std::string(g_aGameCourses[1].m_szName), std::string(127, 'N'));
    EXPECT_STREQ(g_aGameCourses[9].m_szName, "C9");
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
        std::string why;
        EXPECT_EQ(ReadGameData(text, &why), std::nullopt) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
    // A course read in full before the break is kept.
    EXPECT_EQ(ReadGameData(head + Course("Kept", kEndPoint) + Course("Cut", "1,2")), std::nullopt);
    EXPECT_STREQ(g_aGameCourses[1].m_szName, "Kept");
    EXPECT_EQ(g_aGameCourses[2].m_nCount, 0);
    EXPECT_EQ(LoadGameData("/nonexistent/game.kxg"), std::nullopt);
    EXPECT_EQ(g_nGameByteSum, 0);
}
