// The records of the network segment: who holds a name, and when a holder
// no longer does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/winsock/segment.h"
#include "tests/support/temp_home.h"

namespace {

class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tmtest::makeTempDir("segment");
    setenv("TESMARIN_NET_SEGMENT", folder_.c_str(), 1);
  }
  void TearDown() override { tmtest::removeTree(folder_); }
  void record(const std::string& key, const std::string& text) {
    int fd = ::open((folder_ + "/" + key).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), (ssize_t)text.size());
    ::close(fd);
  }
  std::string folder_;
};

TEST_F(SegmentTest, ANameIsHeldOnlyWhileItsHolderRuns) {
  // A live holder keeps its name, also against itself.
  ASSERT_TRUE(segment::claim("nb-held", 1000));
  EXPECT_FALSE(segment::claim("nb-held", 1001));
  uint16_t port = 0;
  EXPECT_TRUE(segment::lookup("nb-held", &port));
  EXPECT_EQ(port, 1000);

  // A holder that was killed and not yet collected by its parent.
  pid_t child = fork();
  if (child == 0) {
    segment::claim("nb-killed", 2000);
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  for (int i = 0; i < 1000 && !segment::lookup("nb-killed", &port); i++) usleep(10000);
  ASSERT_TRUE(segment::lookup("nb-killed", &port));
  kill(child, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, (id_t)child, &info, WEXITED | WNOWAIT), 0);  // ended, still there
  EXPECT_TRUE(segment::claim("nb-killed", 2001));
  waitpid(child, nullptr, 0);

  // A record whose process number names another process now: the start
  // time it keeps is not that process's. A record without one, as written
  // before, still counts for a live process.
  record("vn-name-reused", std::to_string(::getpid()) + " 3000 1\n");
  EXPECT_TRUE(segment::claim("vn-name-reused", 3001));
  record("vn-name-old", std::to_string(::getpid()) + " 4000\n");
  EXPECT_FALSE(segment::claim("vn-name-old", 4001));
}

}  // namespace
