// The user's own message channel: messages in order, malformed datagrams dropped, and folders
// that others may open (or that are not the user's) refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/user_channel.h"
#include "temp_folder.h"

using platform::ChannelMessage;
using platform::UserChannel;

namespace {

// A runtime folder of the test's own.
class UserChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setenv may invalidate the pointer from getenv, so the text is copied before the change.
        // hadOld_ tells an unset variable from one set to empty, which TearDown must restore
        // differently.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }
    TempFolder dir_;
    std::string old_;
    bool hadOld_ = false;
};

// Puts any bytes on the channel's socket as a single datagram, which UserChannel::Send cannot do
// because it takes ChannelMessage values.
void SendRaw(const std::string& path, const void* bytes, size_t size)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    close(fd);
}

} // namespace

TEST_F(UserChannelTest, MessagesArriveInOrderAndMalformedOnesAreDropped)
{
    UserChannel channel;
    const platform::ChannelResult opened = channel.Open("App", "editor");
    ASSERT_TRUE(opened) << opened.message;
    EXPECT_EQ(channel.Path(), dir_ / "App/editor");
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "App").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(channel.Take().empty());
    ASSERT_TRUE(UserChannel::Send(channel.Path(), {{0, 0}, {1, 0x4241}}));
    SendRaw(channel.Path(), "12345", 5); // not whole messages
    ASSERT_TRUE(UserChannel::Send(channel.Path(), {{2, 0xFFFFFFFFu}}));
    // One Take must gather the messages of both good datagrams in sending order, with the five bad
    // bytes between them costing neither neighbour.
    const std::vector<ChannelMessage> got = channel.Take();
    EXPECT_EQ(got, (std::vector<ChannelMessage>{{0, 0}, {1, 0x4241}, {2, 0xFFFFFFFFu}}));
    EXPECT_FALSE(UserChannel::Send(channel.Path(), std::vector<ChannelMessage>(platform::kMaxChannelMessages + 1)));

    // A second channel replaces the socket that an earlier run left; closing removes it.
    UserChannel again;
    // The first channel is still open here, so its socket file already stands at this path, and a
    // plain bind would fail with EADDRINUSE.
    const platform::ChannelResult reopened = again.Open("App", "editor");
    ASSERT_TRUE(reopened) << reopened.message;
    again.Close();
    EXPECT_NE(access((dir_ / "App/editor").c_str(), F_OK), 0);
    EXPECT_FALSE(UserChannel::Send(dir_ / "App/editor", {{0, 0}})) << "no one listens";
}

TEST_F(UserChannelTest, FoldersThatOthersMayOpenAreRefused)
{
    mkdir((dir_ / "Open").c_str(), 0755);
    // The umask cuts mkdir's mode: under 077 the folder would come out as 0700, closed to others.
    // chmod sets 0755 whatever the umask.
    chmod((dir_ / "Open").c_str(), 0755);
    mkdir((dir_ / "Real").c_str(), 0700);
    // Real itself is private and the user's own, so the link is the one reason left to refuse
    // Link.
    symlink((dir_ / "Real").c_str(), (dir_ / "Link").c_str());
    std::vector<std::string> refused = {"Open", "Link"};
    mkdir((dir_ / "Theirs").c_str(), 0700);
    // Giving a folder away needs privileges, so this case joins the list just when chown succeeds;
    // a group of -1 leaves the group as it is.
    if (chown((dir_ / "Theirs").c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0) refused.push_back("Theirs");
    for (const std::string& folder : refused) {
        UserChannel channel;
        const platform::ChannelResult opened = channel.Open(folder, "editor");
        EXPECT_FALSE(opened) << folder;
        EXPECT_FALSE(opened.message.empty()) << folder;
        EXPECT_FALSE(channel.IsOpen()) << folder;
        // For Link this looks through the link into Real, so a socket made there would show too.
        EXPECT_NE(access((dir_ / folder + "/editor").c_str(), F_OK), 0) << folder << ": no socket made";
    }
    unsetenv("XDG_RUNTIME_DIR");
    UserChannel channel;
    EXPECT_FALSE(channel.Open("App", "editor"));
    EXPECT_EQ(UserChannel::SocketPath("App", "editor"), "");
}
