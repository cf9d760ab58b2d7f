/*
 * Drives SettingsStore through real files: a test puts text on disk or writes values through a
 * store, saves with Save or Close, and then reads the result back as bytes or through a second
 * store. Fixed cases cover parsing, cut strings, folders that cannot be used and the default path.
 * The generated round trip builds a file together with the exact text that saving must give. The
 * default path test works on the process environment instead and puts it back afterwards.
 */
#include "platform/settings_store.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"
#include "test_seed.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using platform::SettingsStore;

TEST(SettingsStore, RoundTripOfNumbersAndStrings)
{
    TempFolder dir;
    const std::string path = dir / "Vendor/Quill.ini"; // the folder is made on open
    {
        // This store is closed and destroyed before the second one opens, so what is read below
        // comes from the file and not from memory.
        SettingsStore s;
        ASSERT_TRUE(s.Open(path));
        s.WriteDword("Width", 640);
        // The largest uint32_t, which a signed 32-bit step on the way out or in would spoil.
        s.WriteDword("LimidFPS", 4294967295u);
        s.WriteDword("Zero", 0);
        s.WriteString("CurrWorkDir", "/home/user/My Data\\x");
        s.WriteString("PlayerName", "Player#FF0000");
        // Line ends inside a value and blanks at its ends would be lost in a plain name=value
        // line, so these two check that the store encodes them.
        s.WriteString("Multi", "line one\nline two\r\n");
        s.WriteString("Padded", "  both ends  ");
        s.WriteString("Empty", "");
        ASSERT_TRUE(s.Close());
    }
    SettingsStore s;
    ASSERT_TRUE(s.Open(path));
    // Each read below must change v (1, 640, 4294967295, 0), so a read that leaves it alone is
    // noticed.
    uint32_t v = 1;
    EXPECT_TRUE(s.ReadDword("Width", v));
    EXPECT_EQ(v, 640u);
    EXPECT_TRUE(s.ReadDword("LimidFPS", v));
    EXPECT_EQ(v, 4294967295u);
    EXPECT_TRUE(s.ReadDword("zero", v)); // names ignore case
    EXPECT_EQ(v, 0u);
    const std::pair<const char*, const char*> strings[] = {
        {"CurrWorkDir", "/home/user/My Data\\x"}, {"PlayerName", "Player#FF0000"},
        {"Multi", "line one\nline two\r\n"},       {"Padded", "  both ends  "},
        {"Empty", ""},
    };
    for (const auto& [name, expected] : strings) {
        // Preset so that the stored empty string has to replace it: a value that is present but
        // empty is not the same as a missing one.
        std::string text = "default";
        EXPECT_TRUE(s.ReadString(name, text, 260)) << name;
        EXPECT_EQ(text, expected) << name;
    }
}

TEST(SettingsStore, MissingAndMalformedValuesKeepTheDefault)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    // Each bad number fails in its own way: 4294967296 is one more than a uint32_t holds, and -5
    // would wrap to 4294967291 if the sign were let through. The lines without an equals sign or a
    // name must not disturb their neighbours.
    WriteFile(path, "# comment\n"
                    "Width=abc\n"
                    "Height=-5\n"
                    "Sound=4294967296\n"
                    "FogLevel=12.5\n"
                    "PortNo=\n"
                    "no equals sign here\n"
                    "=nameless\n"
                    "ShowMeter = 0 \r\n"
                    "LimidFPS=33\n"
                    "LimidFPS=0\n"); // the later line wins
    SettingsStore s;
    ASSERT_TRUE(s.Open(path));
    const std::pair<const char*, uint32_t> kept[] = {
        {"Width", 640}, {"Height", 480}, {"Sound", 1}, {"FogLevel", 600}, {"PortNo", 2345}, {"Absent", 7},
    };
    for (const auto& [name, def] : kept) {
        // The caller's default goes in through the same variable that takes the result, so a
        // failed read must return false and also leave v untouched.
        uint32_t v = def;
        EXPECT_FALSE(s.ReadDword(name, v)) << name;
        EXPECT_EQ(v, def) << name;
    }
    uint32_t v = 1;
    // The blanks around the name and the value, and the carriage return, have to be dropped for
    // this to read as 0.
    EXPECT_TRUE(s.ReadDword("ShowMeter", v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(s.ReadDword("LimidFPS", v));
    EXPECT_EQ(v, 0u);
    std::string text = "Player";
    EXPECT_FALSE(s.ReadString("Absent", text, 20));
    EXPECT_EQ(text, "Player");
}

TEST(SettingsStore, StringsAreCutToTheCapacityOnCharacterBoundaries)
{
    TempFolder dir;
    SettingsStore s;
    ASSERT_TRUE(s.Open(dir / "Quill.ini"));
    s.WriteString("Name", "abcdefghijklmnopqrstuvwxyz");
    s.WriteString("Utf8", "ab\xC3\xA9"); // "ab" + e-acute (two bytes)
    std::string text;
    EXPECT_TRUE(s.ReadString("Name", text, 20));
    // The capacity counts bytes of text with none set aside for a terminator: 20 of the 26 letters
    // stay, a to t.
    EXPECT_EQ(text, "abcdefghijklmnopqrst");
    // The value is four bytes long. A limit of 3 falls inside the two-byte character, so the whole
    // character goes and two bytes remain; a limit of 4 keeps it.
    EXPECT_TRUE(s.ReadString("Utf8", text, 3));
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(s.ReadString("Utf8", text, 4));
    EXPECT_EQ(text, "ab\xC3\xA9");
}

TEST(SettingsStore, SaveReplacesTheFileAtomically)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    WriteFile(path, "Other=kept\nWidth=100\n");
    // The inode number tells a replaced file from one rewritten in place, which would keep its
    // number.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    SettingsStore s;
    ASSERT_TRUE(s.Open(path));
    s.WriteDword("Width", 800);
    s.WriteDword("Height", 600);
    ASSERT_TRUE(s.Save());

    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed over the old one
    EXPECT_EQ(ReadFile(path), "Other=kept\nWidth=800\nHeight=600\n");
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename(), "Quill.ini"); // no temporary file left
}

TEST(SettingsStore, UnusableLocationsFailWithoutWriting)
{
    TempFolder dir;
    // A plain file stands where the folder should be, so making the folder fails whatever rights
    // the test runs with.
    WriteFile(dir / "plainfile", "x");
    SettingsStore s;
    EXPECT_FALSE(s.Open(dir / "plainfile/Quill.ini")); // its folder cannot be made
    EXPECT_FALSE(s.IsOpen());
    uint32_t v = 5;
    EXPECT_FALSE(s.ReadDword("Width", v));
    EXPECT_EQ(v, 5u);
    // Writing to a store that is not open must do no harm; the failure is reported by Save.
    s.WriteDword("Width", 1);
    EXPECT_FALSE(s.Save());

    // A store whose folder vanished keeps the values it could not save.
    ASSERT_TRUE(s.Open(dir / "gone/Quill.ini"));
    // Open has already made this folder, so removing it now leaves Save with nowhere to put the
    // file.
    std::filesystem::remove_all(dir / "gone");
    s.WriteDword("Width", 1);
    EXPECT_FALSE(s.Save());
    // v still holds 5 from above and there is no file, so a 1 can only come from the store's
    // memory.
    EXPECT_TRUE(s.ReadDword("Width", v));
    EXPECT_EQ(v, 1u);
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome)
{
    // The values are copied because setenv may invalidate what getenv returned. Afterwards the
    // pointers serve only as flags that tell an unset variable from an empty one.
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_EQ(SettingsStore::DefaultPath("Quillmorax3D", "Quill"), "/xdg/conf/Quillmorax3D/Quill.ini");
    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", "relative/dir", 1); // not absolute: ignored
    EXPECT_EQ(SettingsStore::DefaultPath("Quillmorax3D", "Quill"), "/home/u/.config/Quillmorax3D/Quill.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::DefaultPath("Quillmorax3D", "Quill"), "/home/u/.config/Quillmorax3D/Quill.ini");

    // XDG_CONFIG_HOME was unset just above, so it needs no else branch; HOME still holds the
    // test's value and does.
    if (oldXdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

TEST(SettingsStore, NamesMatchWithoutCaseAndALongFileKeepsItsOrder)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    // A file of many lines (each name once in another case later): the last value of a name
    // wins, in the place the name first stood.
    std::string text;
    constexpr int kLines = 3000; // as many as the longest file read holds
    for (int i = 0; i < kLines; ++i) text += "Name" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    // Steps of 100 repeat 30 names, from 0 to 2900. Name1000 is among them and Name2999 is not, so
    // the reads below see both a replaced value and an untouched one.
    for (int i = 0; i < kLines; i += 100) text += "NAME" + std::to_string(i) + "=changed\n";
    ASSERT_LE(text.size(), SettingsStore::kMaxFileBytes);
    WriteFile(path, text);
    SettingsStore s;
    ASSERT_TRUE(s.Open(path));
    uint32_t v = 0;
    EXPECT_TRUE(s.ReadDword("name2999", v));
    EXPECT_EQ(v, 2999u);
    std::string changed;
    EXPECT_TRUE(s.ReadString("Name1000", changed, 64));
    EXPECT_EQ(changed, "changed");
    // A third spelling of a name that stands in the file twice. The write must land on the first
    // line and keep that line's spelling, Name0.
    s.WriteDword("name0", 7);
    ASSERT_TRUE(s.Save());
    const std::string saved = ReadFile(path);
    // rfind from position 0 matches only at the very start, so this is a test for a prefix.
    EXPECT_EQ(saved.rfind("Name0=7\nName1=1\n", 0), 0u);
    EXPECT_EQ(saved.find("NAME"), std::string::npos);
}

namespace {

// A generated settings file and what saving it must give after some of its values are written.
struct GeneratedSettings {
    struct Write {
        std::string name, value;
        // When set, value stays empty here and the test fills it from the store just before
        // writing it back.
        bool same = false; // the value the file holds, as the store reads it
    };
    std::string file;     // as the user left it
    // Built line by line beside file, so the two differ only where a write must show.
    std::string expected; // after the writes and Save
    std::vector<Write> writes;
};

// Lines of every kind a user may keep: comments, blank lines, lines without a value, values of
// names the program does not know (with blanks, escapes and line ends of their own), and the
// program's own values, some written with a new value, some with the one they hold, and names
// that the file does not hold yet.
GeneratedSettings GenerateSettings(std::mt19937& dice)
{
    // Gives an index from 0 to n - 1; n must not be 0, as n - 1 would wrap.
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(dice); };
    const char* const odd[] = {"# a note", "; another", "  # indented note", "", "   ", "no equals sign",
                               "=nameless", " = blank name", "#Width=1", "\\tab", "[Section]", "\xe9t\xc3\xa9"};
    const char* const values[] = {"1", " 2 ", "a\\b", "a\\", "\\n", "x=y", "", "\xe9\xbe\x8d", "12\t"};
    GeneratedSettings g;
    const size_t lines = 1 + pick(40);
    for (size_t i = 0; i < lines; ++i) {
        const std::string end = pick(4) == 0 ? "\r" : "";
        const std::string number = std::to_string(i);
        std::string line;
        switch (pick(3)) {
        case 0: line = odd[pick(std::size(odd))]; break;
        // These names never enter writes, so their spacing and escapes must survive as they are.
        // The line number in the name keeps names from repeating.
        case 1: line = "Other" + number + (pick(2) ? " = " : "=") + values[pick(std::size(values))]; break;
        default:
            const std::string name = "Known" + number;
            line = name + "=" + values[pick(std::size(values))];
            // 0 writes a new value, 1 writes back the value already held, 2 leaves the line alone.
            const size_t how = pick(3);
            if (how == 0) { // written anew, in its place
                g.writes.push_back({name, "v" + number});
                g.file += line + end + "\n";
                // A rewritten line loses its old blanks and carriage return: "Known5= 2 \r"
                // becomes "Known5=v5". The new values hold nothing that needs escaping, so they
                // can be spelled out here.
                g.expected += name + "=v" + number + "\n";
                continue;
            }
            // Writing an equal value must not reformat the line, so it is expected below just as
            // it was read.
            if (how == 1) g.writes.push_back({name, "", true});
        }
        g.file += line + end + "\n";
        g.expected += line + end + "\n";
    }
    // n is drawn once, in the initialiser; a draw in the condition would change the bound on each
    // pass.
    for (size_t i = 0, n = pick(3); i < n; ++i) {
        const std::string name = "New" + std::to_string(i);
        g.writes.push_back({name, std::to_string(i)});
        g.expected += name + "=" + std::to_string(i) + "\n";
    }
    // New names go to the end in the order they are written; the others may come in any order.
    std::stable_partition(g.writes.begin(), g.writes.end(), [](const auto& w) { return w.name[0] != 'N'; });
    // The first letter is enough to part the two groups, as writes holds only Known and New names.
    const auto firstNew = std::find_if(g.writes.begin(), g.writes.end(), [](const auto& w) { return w.name[0] == 'N'; });
    // Shuffling the known names shows that their place comes from the file and not from the order
    // of the writes.
    std::shuffle(g.writes.begin(), firstNew, dice);
    return g;
}

} // namespace

TEST(SettingsStore, SaveKeepsEveryLineItDoesNotWriteAsReadAndInOrder)
{
    const uint32_t seed = TestSeed(72);
    std::mt19937 dice(seed);
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    for (int round = 0; round < 200; ++round) {
        const GeneratedSettings g = GenerateSettings(dice);
        WriteFile(path, g.file);
        SettingsStore s;
        ASSERT_TRUE(s.Open(path));
        for (const GeneratedSettings::Write& w : g.writes) {
            std::string value = w.value;
            if (w.same) {
                // Reading first gives the value as the store decodes it, which may differ from the
                // raw text in the file.
                ASSERT_TRUE(s.ReadString(w.name, value, 100)) << w.name;
            }
            s.WriteString(w.name, value);
        }
        ASSERT_TRUE(s.Close());
        ASSERT_EQ(ReadFile(path), g.expected) << "seed " << seed << ", round " << round << ", file:\n" << g.file;
    }
}

TEST(SettingsStore, AFileAtTheReadBoundSavesWithinItAndKeepsEveryWrittenValue)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    std::string text = "Width=1\n";
    while (text.size() < SettingsStore::kMaxFileBytes - 20) text += "# note " + std::to_string(text.size()) + "\n";
    // The loop stops at most 20 bytes short of the bound and this line takes 11, so at most 9
    // bytes are left free.
    text += "Other=kept\n";
    ASSERT_LE(text.size(), SettingsStore::kMaxFileBytes);
    WriteFile(path, text);
    {
        SettingsStore s;
        ASSERT_TRUE(s.Open(path));
        EXPECT_EQ(s.Notice(), "");
        // Six bytes more for Width and 610 for the twenty new lines (ten of 30 bytes, ten of 31)
        // cannot fit in that space, so saving has to drop something.
        s.WriteDword("Width", 1000000);
        for (int i = 0; i < 20; ++i) s.WriteString("Added" + std::to_string(i), "a value of the program");
        ASSERT_TRUE(s.Close());
    }
    const std::string saved = ReadFile(path);
    EXPECT_LE(saved.size(), SettingsStore::kMaxFileBytes);
    EXPECT_EQ(saved.rfind("Width=1000000\n# note ", 0), 0u);
    EXPECT_EQ(saved.find("Other=kept"), std::string::npos) << "the last lines not written made room";
    SettingsStore s;
    ASSERT_TRUE(s.Open(path));
    EXPECT_EQ(s.Notice(), "");
    std::string value;
    // The value written last is the one that simply cutting off the end of the file would lose.
    EXPECT_TRUE(s.ReadString("Added19", value, 100));
    EXPECT_EQ(value, "a value of the program");
}
