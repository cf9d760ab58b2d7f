// The sandbox program itself, started from a clean folder that holds only the program and its
// start-up files, and closed as when its window is closed.
#include "require_display.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"
#include "wait_until.h"
#include "x_keys.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(SandboxProgram, StartsFromACleanFolderRunsAndWritesItsSettingsWhenClosed)
{
    REQUIRE_DISPLAY();
    TempFolder dir;
    const fs::path root = dir.Path();
    fs::copy_file(SANDBOX_PROGRAM, root / "sandbox");
    fs::copy(SANDBOX_RESOURCES_DIR, root / "Resources", fs::copy_options::recursive);
    fs::create_directory(root / "Data");
    fs::create_directory(root / "elsewhere");
    const std::string config = dir / "config";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Started from another folder: the program finds its files beside itself.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Leaks are the in-process tests' business; the GL driver's thread slots can upset the
        // leak scan at exit.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (chdir((root / "elsewhere").c_str()) != 0) _exit(126);
        const std::string program = (root / "sandbox").string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    const auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    // Up once its window shows; a signal before the window library is up would just end it.
    bool endedEarly = false;
    EXPECT_TRUE(WaitUntil([&] { return (endedEarly = ended()) || window_shown(pid); }, std::chrono::milliseconds(20)));
    EXPECT_FALSE(endedEarly) << "the program ended by itself, status " << status;
    if (!endedEarly) {
        kill(pid, SIGTERM); // what the window system sends when the session closes the window
        if (!WaitUntil(ended, std::chrono::milliseconds(20))) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the program did not close";
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string settings = ReadFile(config + "/Quillmorax3D/Quill.ini");
    EXPECT_NE(settings.find("Width=640\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("CurrWorkDir=" + (root / "Data").string() + "\n"), std::string::npos) << settings;
}
