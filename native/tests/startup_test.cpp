// Deep-link selection and the single-instance hand-off.
#include "startup.hpp"
#include "single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vhx {
namespace {

// Checks how a start is interpreted and passed on: which arguments count as deep links, how the
// QuickChat window is configured, and how a second process hands its arguments to the first. A
// hand-off encodes an InstanceMessage, sends it over a Unix socket under XDG_RUNTIME_DIR and waits
// for an answer. The first instance receives it on the default main context, so the socket tests
// fork a child as the second start while the parent iterates that context with pump().
TEST(DeepLink, SchemePrefixByteForByte) {
  struct Case {
    std::string arg;
    bool link;
  } cases[] = {
      {"tolmar-vhx://", true},
      {"tolmar-vhx://oauth/callback?code=x&state=y", true},
      {"tolmar-vhx:/", false},
      {"TOLMAR-VHX://oauth/callback", false},
      {" tolmar-vhx://oauth/callback", false},
      {"/usr/bin/vhx", false},
      {"", false},
      {std::string("tolmar-vhx://\xff\xfe"), false},  // not valid UTF-8: never a deep link
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(is_deep_link(c.arg), c.link);
  }
}

TEST(QuickChatWindow, Attributes) {
  WindowConfig q = quickchat_window_config();
  EXPECT_EQ(q.label, "quickchat");
  EXPECT_EQ(q.url, "/quickchat");
  EXPECT_EQ(q.title, "QuickChat");
  // it opens no smaller than it may be made
  ASSERT_TRUE(q.min_width && q.min_height);
  EXPECT_GE(q.width, *q.min_width);
  EXPECT_GE(q.height, *q.min_height);
  EXPECT_TRUE(q.center && q.always_on_top && !q.decorations && q.skip_taskbar && q.resizable);
  EXPECT_FALSE(q.minimizable || q.maximizable);
  EXPECT_TRUE(q.visible && q.closable);
}

TEST(InstanceMessage, RoundTripKeepsRawBytes) {
  // The third argument is given its length explicitly, because it contains a zero byte at which a
  // plain C string would end. The empty argument checks that it is not dropped.
  InstanceMessage m{{"/usr/bin/vhx", "tolmar-vhx://a", std::string("\xff\x00z", 3), ""}, "/home/u"};
  InstanceMessage back;
  std::string wire = encode_instance_message(m);
  // The decoder takes the message without the first four bytes of the encoded form.
  ASSERT_TRUE(decode_instance_message(wire.substr(4), back));
  EXPECT_EQ(back.args, m.args);
  EXPECT_EQ(back.cwd, m.cwd);
  // Starting at 4 and taking size - 5 bytes cuts off just the last byte, and a message that is
  // short by one byte is refused.
  EXPECT_FALSE(decode_instance_message(wire.substr(4, wire.size() - 5), back));
  EXPECT_FALSE(decode_instance_message(std::string("\xff\xff\xff\xff", 4), back));
}

class SingleInstance : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart. Group and others may pass through the directory,
  // which the test with another user needs to reach the socket. The variable has to be set before
  // a socket path is asked for.
  void SetUp() override {
    runtime_ = std::filesystem::temp_directory_path() / ("vhx-si-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                               std::filesystem::perms::group_exec);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(runtime_); }

  // Runs the main loop until `done` or a few seconds have passed.
  static void pump(const std::function<bool()>& done) {
    // At most 300 rounds of 10 ms, about 3 seconds plus the time the handlers take. The condition
    // is tested before each round, so the loop ends soon after it holds.
    for (int i = 0; i < 300 && !done(); ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {}
      g_usleep(10000);
    }
  }
  std::filesystem::path runtime_;
};

TEST_F(SingleInstance, SecondStartHandsOverItsArgumentsAndStaleSocketsAreTakenOver) {
  const std::string id = "test.vhx.instance";
  // a stale socket file from a crashed run must not block the first start
  std::string path = single_instance_socket_path(id);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    // bind creates the socket file, and closing the descriptor does not remove it, just as after a
    // crash.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);  // bound but never listening: connect is refused
  }
  std::vector<InstanceMessage> received;
  ASSERT_EQ(single_instance_claim(id, {{"first"}, "/"}, [&](InstanceMessage m) { received.push_back(m); }),
            InstanceRole::First);

  // the second start runs in a child process (the claim blocks until the first instance answers)
  pid_t child = ::fork();
  // The child leaves through _exit, so it does not run the exit handlers and buffered output it
  // inherited from the test process. Its status carries the role back to the parent.
  if (child == 0) {
    auto role = single_instance_claim(id, {{"/bin/vhx", "tolmar-vhx://one", "tolmar-vhx://two"}, "/work"}, nullptr);
    ::_exit(role == InstanceRole::HandedOff ? 0 : 1);
  }
  // The loop has to run before waitpid: the child waits for an answer that only this loop can
  // give, so waiting for it first would block both.
  pump([&] { return !received.empty(); });
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Both links arrive in a single message, in their order and together with the program name.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/bin/vhx", "tolmar-vhx://one", "tolmar-vhx://two"}));
  EXPECT_EQ(received[0].cwd, "/work");
}

TEST_F(SingleInstance, AProcessOfAnotherUserInjectsNothing) {
  // Only root may switch to another user id, so the test cannot run otherwise.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string id = "test.vhx.foreign";
  std::vector<InstanceMessage> received;
  ASSERT_EQ(single_instance_claim(id, {{"first"}, "/"}, [&](InstanceMessage m) { received.push_back(m); }),
            InstanceRole::First);
  std::string path = single_instance_socket_path(id);
  // let the other user reach the socket file at all, so only the peer check stands in the way
  std::filesystem::permissions(std::filesystem::path(path).parent_path(), std::filesystem::perms::all);
  std::filesystem::permissions(path, std::filesystem::perms::all);
  pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, because the process may no longer do so once it has given up
    // root. Status 3 marks a failed switch.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto role = single_instance_claim(id, {{"/bin/vhx", "tolmar-vhx://evil"}, "/"}, nullptr);
    ::_exit(role == InstanceRole::HandedOff ? 0 : 1);
  }
  int status = 0;
  bool exited = false;
  // Polls for the child without blocking, so the loop keeps serving the socket while the child
  // tries to connect. A child still running after the limit is waited for below.
  pump([&] {
    if (::waitpid(child, &status, WNOHANG) == child) exited = true;
    return exited;
  });
  if (!exited) ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0) << "a foreign process was told its hand-off succeeded";
  // The condition never holds, so this runs the full 3 seconds and gives a late message time to
  // arrive before the list is checked.
  pump([] { return false; });
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace vhx
