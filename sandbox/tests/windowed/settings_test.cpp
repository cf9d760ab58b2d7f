/*
 * Checks how the settings are loaded from and saved to a small text file of name=value lines. Each
 * test works in its own temporary folder: it writes a file or leaves it out, loads it over a
 * Settings object that already holds defaults, and compares fields, the saved text or the file
 * itself. Loading replaces just the values it can use, so what the object held before matters.
 * Several tests save and load again to show that nothing is lost on the way, and others pin down
 * the failures and the reasons reported for them.
 */
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using app::Settings;

namespace {

// Every field of a, compared with b.
void ExpectSame(const Settings& a, const Settings& b)
{
    // The fields are compared one by one, so a field added to Settings goes unchecked in the tests
    // that use this function until it gets a line here. EXPECT lets one run report every field
    // that differs.
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.Sound, b.Sound);
    EXPECT_EQ(a.ShowMeter, b.ShowMeter);
    EXPECT_EQ(a.ShowRegulation, b.ShowRegulation);
    EXPECT_EQ(a.ShowShadowFlag, b.ShowShadowFlag);
    EXPECT_EQ(a.ShowMessage, b.ShowMessage);
    EXPECT_EQ(a.ShowVariable, b.ShowVariable);
    EXPECT_EQ(a.ShowCowl, b.ShowCowl);
    EXPECT_EQ(a.ShowGhost, b.ShowGhost);
    EXPECT_EQ(a.LimidFPS, b.LimidFPS);
    EXPECT_EQ(a.TextureAlpha, b.TextureAlpha);
    EXPECT_EQ(a.BackFaces, b.BackFaces);
    EXPECT_EQ(a.ShowDustFlag, b.ShowDustFlag);
    EXPECT_EQ(a.DitherFlag, b.DitherFlag);
    EXPECT_EQ(a.FogLevel, b.FogLevel);
    EXPECT_EQ(a.CurrWorkDir, b.CurrWorkDir);
    EXPECT_EQ(a.SessionName, b.SessionName);
    EXPECT_EQ(a.PlayerName, b.PlayerName);
    EXPECT_EQ(a.HostName, b.HostName);
    EXPECT_EQ(a.PortNo, b.PortNo);
    EXPECT_EQ(a.CodePage, b.CodePage);
    EXPECT_EQ(a.InputMap, b.InputMap);
}

} // namespace

TEST(Settings, FreshUserGetsTheDefaultsAndTheFileAtSave)
{
    TempFolder dir;
    const std::string path = dir / "Quillmorax3D/Quill.ini";
    Settings s;
    // Set by the caller before loading; a file without this value must leave it alone.
    s.CurrWorkDir = "/data";
    // A missing file counts as success, unlike a path that cannot be read.
    ASSERT_TRUE(app::LoadSettings(path, s));
    EXPECT_EQ(s.Width, 640u);
    EXPECT_EQ(s.Height, 480u);
    EXPECT_EQ(s.Sound, 1u);
    EXPECT_EQ(s.LimidFPS, 33u);
    EXPECT_EQ(s.FogLevel, 600.0f);
    EXPECT_EQ(s.ShowGhost, 0u);
    EXPECT_EQ(s.BackFaces, 0u);
    EXPECT_EQ(s.CurrWorkDir, "/data");
    EXPECT_EQ(s.SessionName, "Quillmorax");
    EXPECT_EQ(s.PlayerName, "Player");
    // Filled in from the machine during loading.
    EXPECT_EQ(s.HostName, platform::MachineName());
    EXPECT_EQ(s.PortNo, 2345u);
    // The word struct is needed, because stat is also the name of the function called below.
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0) << "nothing is written before the save";

    // The folder in the path does not exist yet either, so saving has to create it.
    ASSERT_TRUE(app::SaveSettings(path, s));
    const std::string text = ReadFile(path);
    // HostName is left out because its value depends on the machine. The fog level, though a
    // float, is written without decimals.
    for (const char* line : {"Width=640\n", "Height=480\n", "Sound=1\n", "ShowMeter=1\n", "ShowRegulation=1\n",
                             "ShowShadowFlag=1\n", "ShowMessage=1\n", "ShowVariable=1\n", "ShowCowl=1\n",
                             "ShowGhost=0\n", "LimidFPS=33\n", "TextureAlpha=1\n", "BackFaces=0\n",
                             "ShowDustFlag=1\n", "DitherFlag=1\n", "FogLevel=600\n", "CurrWorkDir=/data\n",
                             "SessionName=Quillmorax\n", "PlayerName=Player\n", "PortNo=2345\n", "CodePage=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(Settings, RoundTripOfEveryValue)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    Settings a;
    // A field left at its default would compare equal even if it were not saved at all, so a new
    // field needs some other value here.
    a.Width = 1024;
    a.Height = 768;
    a.Sound = 0;
    a.ShowMeter = 0;
    a.ShowRegulation = 0;
    a.ShowShadowFlag = 0;
    a.ShowMessage = 0;
    a.ShowVariable = 0;
    a.ShowCowl = 0;
    a.ShowGhost = 1;
    // Zero is a real value for the limit and must not be taken for a missing one.
    a.LimidFPS = 0;
    a.TextureAlpha = 0;
    a.BackFaces = 1;
    a.ShowDustFlag = 0;
    a.DitherFlag = 0;
    a.FogLevel = 2400;
    a.CurrWorkDir = "/home/user/My Models";
    a.SessionName = "Friday race";
    // The "#" belongs to the value and must not cut it off as the start of a note.
    a.PlayerName = "A rather long player#FF8000"; // 27 characters with the colour
    a.HostName = "host.example";
    // Above 32767, so a signed 16-bit number on the way would spoil it.
    a.PortNo = 40000;
    a.CodePage = 932;
    a.InputMap = "21:K82 21:B3 1:A4";
    ASSERT_TRUE(app::SaveSettings(path, a));
    Settings b;
    ASSERT_TRUE(app::LoadSettings(path, b));
    ExpectSame(a, b);
}

TEST(Settings, MissingMalformedAndWronglyTypedValuesKeepTheirDefaults)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    // Each line fails in its own way: words, a minus sign, nothing after the sign, a fraction,
    // hexadecimal digits, a number over 32 bits, a port of zero, and lines without a sign or a
    // name. A bad line costs just its own value, and the load still succeeds.
    WriteFile(path, "Width=wide\n"
                    "Height=-5\n"
                    "Sound=\n"
                    "ShowMeter=1.5\n"
                    "ShowGhost=0x1\n"
                    "LimidFPS=99999999999\n"
                    "FogLevel=far\n"
                    "PortNo=0\n"
                    "SessionName=\n"
                    "PlayerName=\n"
                    "HostName=\n"
                    "this line has no equals sign\n"
                    "=7\n");
    Settings s;
    s.CurrWorkDir = "/data";
    ASSERT_TRUE(app::LoadSettings(path, s));
    // The expected object is built without reading a file, so the machine's name has to be put in
    // by hand.
    Settings d;
    d.CurrWorkDir = "/data";
    d.HostName = platform::MachineName();
    ExpectSame(s, d);
}

TEST(Settings, OutOfRangeValuesAreStoredAsReadAndClampedWhenUsed)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    WriteFile(path, "Width=100\nHeight=20\nLimidFPS=4294967295\nFogLevel=4294967295\n");
    Settings s;
    ASSERT_TRUE(app::LoadSettings(path, s));
    // The size is raised while loading, 100 to 160 and 20 to 120, whereas the frame limit and the
    // fog level keep what was read.
    EXPECT_EQ(s.Width, 160u);
    EXPECT_EQ(s.Height, 120u);
    EXPECT_EQ(s.LimidFPS, 4294967295u);
    ASSERT_TRUE(app::SaveSettings(path, s));
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("LimidFPS=4294967295\n"), std::string::npos);
    // As a float, 4294967295 rounds to 4294967296, which no longer fits in 32 bits, yet the file
    // must get its old number back.
    EXPECT_NE(text.find("FogLevel=4294967295\n"), std::string::npos);

    struct Case {
        uint32_t limit, usableLimit;
        float fog, usableFog;
        uint32_t width, height, usableWidth, usableHeight;
    };
    // Each row pairs a stored value with the one used. The limit is cut to 1000 and may be 0, fog
    // is held within 300 to 4800, width within 160 to 8192 and height within 120 to 8192. The rows
    // include values one step outside, such as 1001, which becomes 1000, and 159, which becomes
    // 160.
    const Case cases[] = {
        {33, 33, 600, 600, 640, 480, 640, 480},
        {0, 0, 1000, 1000, 160, 120, 160, 120},
        {1000, 1000, 4800, 4800, 8192, 8192, 8192, 8192},
        {4294967295u, 1000, 4294967295.0f, 4800, 4294967295u, 100000, 8192, 8192},
        {1001, 1000, 0, 300, 0, 0, 160, 120},
        {50, 50, 1, 300, 159, 119, 160, 120},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::UsableFrameLimit(c.limit), c.usableLimit) << c.limit;
        EXPECT_EQ(app::UsableFogLevel(c.fog), c.usableFog) << c.fog;
        EXPECT_EQ(app::UsableWidth(c.width), c.usableWidth) << c.width;
        EXPECT_EQ(app::UsableHeight(c.height), c.usableHeight) << c.height;
    }
}

TEST(Settings, PlayerNameKeepsItsColourSuffixAndNamesAreCut)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    const std::string name31 = "Twenty-four characters!#00FF00"; // 30 bytes
    const std::string longName = std::string(40, 'n');
    WriteFile(path, "PlayerName=" + name31 + "\nSessionName=" + std::string(300, 's') + "\n");
    Settings s;
    ASSERT_TRUE(app::LoadSettings(path, s));
    // At 30 bytes the name stays under the limit of 31, so its colour suffix survives whole.
    EXPECT_EQ(s.PlayerName, name31);
    // 300 characters are cut to 256, without the load failing.
    EXPECT_EQ(s.SessionName, std::string(256, 's'));
    ASSERT_TRUE(app::SaveSettings(path, s));
    Settings again;
    ASSERT_TRUE(app::LoadSettings(path, again));
    EXPECT_EQ(again.PlayerName, name31);

    WriteFile(path, "PlayerName=" + longName + "\n");
    ASSERT_TRUE(app::LoadSettings(path, s));
    EXPECT_EQ(s.PlayerName, std::string(31, 'n')) << "cut to the 31 characters of its field";
}

TEST(Settings, SaveKeepsTheUsersOtherLinesAndReplacesTheFileAtomically)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    // An unknown name, a line without a sign and a note: none of them means anything to the
    // settings, and all must survive a save.
    const std::string others = "SomethingElse=junk\nno equals sign\n# a note\n";
    WriteFile(path, "Width=800\n" + others);
    Settings s;
    ASSERT_TRUE(app::LoadSettings(path, s));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    s.Width = 900;
    ASSERT_TRUE(app::SaveSettings(path, s));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Writing into the existing file would have kept its inode number.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file is renamed over the old one";
    const std::string text = ReadFile(path);
    // Searching backwards from position 0 finds the text just at the very start, so this asks
    // whether the file begins with it. Width is changed in its place and the other lines keep
    // their order; values the file lacked come after them.
    EXPECT_EQ(text.rfind("Width=900\n" + others, 0), 0u) << text;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename(), "Quill.ini") << "no temporary file is left behind";
}

TEST(Settings, AnOverlongFileIsReadUpToItsLimitAndSavedWithinIt)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    // Junk lines, each of them holding an "=", up to four times the limit; Width in the part read,
    // Height after it.
    std::string text = "Width=1000\n";
    while (text.size() < 4 * platform::SettingsStore::kMaxFileBytes) text += "junk" + std::to_string(text.size()) + "=x\n";
    text += "Height=999\n";
    WriteFile(path, text);
    Settings s;
    std::string why;
    // The overlong file still loads; the reason serves here as a warning beside a true result.
    ASSERT_TRUE(app::LoadSettings(path, s, &why));
    EXPECT_EQ(why, path + " is longer than 64 KiB: only its start is read");
    EXPECT_EQ(s.Width, 1000u);
    // The Height line lies beyond the part that is read, so the default stays.
    EXPECT_EQ(s.Height, 480u);
    s.Height = 700;
    ASSERT_TRUE(app::SaveSettings(path, s));
    // The saved file has to fit the limit, or the next load would lose values from its end.
    EXPECT_LE(ReadFile(path).size(), platform::SettingsStore::kMaxFileBytes);
    // Emptied so that the old warning cannot be mistaken for a new one.
    why.clear();
    Settings again;
    ASSERT_TRUE(app::LoadSettings(path, again, &why));
    EXPECT_EQ(why, "");
    ExpectSame(again, s);
}

TEST(Settings, ALinkedFileIsWrittenThroughItsLink)
{
    TempFolder dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "dotfiles"));
    WriteFile(dir / "dotfiles/Quill.ini", "Width=800\n");
    // The target is relative and is resolved from the link's own folder, not from the current one.
    std::filesystem::create_symlink("dotfiles/Quill.ini", dir / "Quill.ini");
    Settings s;
    ASSERT_TRUE(app::LoadSettings(dir / "Quill.ini", s));
    EXPECT_EQ(s.Width, 800u);
    s.Width = 1200;
    ASSERT_TRUE(app::SaveSettings(dir / "Quill.ini", s));
    // A new file renamed over the link would have replaced it with a plain file and left the
    // target at 800.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Quill.ini"));
    EXPECT_NE(ReadFile(dir / "dotfiles/Quill.ini").find("Width=1200\n"), std::string::npos);
}

TEST(Settings, AFileThatCannotBeReadOrWrittenIsNamedWithTheReason)
{
    TempFolder dir;
    const std::string folder = dir / "Quill.ini";
    // A folder under the file's name can be neither read nor replaced as a file.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string readOnly = dir / "ReadOnly.ini";
    WriteFile(readOnly, "Width=800\n");
    // Leaves just the owner's right to read; the other rights are taken away.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    Settings s;
    std::string why;
    EXPECT_FALSE(app::LoadSettings(folder, s, &why));
    EXPECT_EQ(why, "cannot open " + folder + ": " + std::strerror(EISDIR));
    EXPECT_FALSE(app::SaveSettings(folder, s, &why));
    EXPECT_EQ(why, "cannot write " + folder + ": " + std::strerror(EISDIR));
    // Renaming a new file over this one would need rights on the folder alone, so the save has to
    // respect the file's own protection.
    EXPECT_FALSE(app::SaveSettings(readOnly, s, &why));
    EXPECT_EQ(why, "cannot write " + readOnly + ": " + std::strerror(EACCES));
    EXPECT_EQ(ReadFile(readOnly), "Width=800\n");
}

TEST(Settings, UnreadableFolderKeepsDefaultsAndSavesNothing)
{
    TempFolder dir;
    WriteFile(dir / "file", "x");
    // This differs from a missing file, which loads as success: here the path itself cannot be
    // followed.
    const std::string path = dir / "file/Quill.ini"; // its folder is a file
    Settings s;
    // Neither a default nor a value from a file, so it shows that a failed load leaves the object
    // as it was.
    s.Width = 321;
    EXPECT_FALSE(app::LoadSettings(path, s));
    EXPECT_EQ(s.Width, 321u);
    EXPECT_FALSE(app::SaveSettings(path, s));
}
