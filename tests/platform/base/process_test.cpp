// Programs started from an argument list: no shell, /dev/null on 0-2, no
// other descriptor inherited, the folder given, a waitable handle, and every
// child reaped whatever becomes of its handle.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/base/kernel.h"

namespace {

std::string tempFolder() {
  char name[] = "/tmp/tesmarin-process-XXXXXX";
  return mkdtemp(name) ? name : "";
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell script we wrote ourselves (the program under test is sh).
DWORD run(const std::string& script, LPCSTR folder) {
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  HANDLE p = platformStartProcess(argv, folder, nullptr);
  EXPECT_NE(p, nullptr);
  if (!p) return DWORD(-1);
  EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(p, &code));
  CloseHandle(p);
  return code;
}

TEST(Process, ExitCodesAndWaits) {
  struct {
    const char* script;
    DWORD code;
  } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + 15}};
  for (auto& c : cases) EXPECT_EQ(run(c.script, nullptr), c.code) << c.script;

  const char* sleeper[] = {"sleep", "5", nullptr};
  DWORD pid = 0;
  HANDLE p = platformStartProcess(sleeper, nullptr, &pid);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(pid, 0u);
  EXPECT_EQ(WaitForSingleObject(p, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  kill(pid_t(pid), SIGKILL);
  EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  CloseHandle(p);
}

TEST(Process, TheArgumentsReachTheProgramUnchanged) {
  const std::string folder = tempFolder();
  // Shell syntax in an argument is only text: nothing expands or runs it.
  const std::string odd = "a b;$(touch " + folder + "/ran)`x`*";
  const std::string out = folder + "/args";
  const std::string script = "printf '%s|' \"$@\" > " + out;
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), "sh", odd.c_str(), "", nullptr};
  HANDLE p = platformStartProcess(argv, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  CloseHandle(p);
  EXPECT_EQ(readAll(out), odd + "||");
  EXPECT_NE(access((folder + "/ran").c_str(), F_OK), 0);
}

// The program's arguments and folders are 1252; the program started gets
// them as the file system spells them, in UTF-8.
TEST(Process, ArgumentsAndFolderReachTheProgramInUtf8) {
  const std::string folder = tempFolder();
  ASSERT_EQ(mkdir((folder + "/Zo\xC3\xAB").c_str(), 0700), 0);
  const std::string out = folder + "/args";
  const std::string script = "pwd > " + out + "; printf '%s|' \"$@\" >> " + out;
  const std::string in1252 = folder + "/Zo\xEB";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), "sh", "r\xE9sum\xE9.txt", nullptr};
  HANDLE p = platformStartProcess(argv, in1252.c_str(), nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  CloseHandle(p);
  EXPECT_EQ(readAll(out), folder + "/Zo\xC3\xAB\nr\xC3\xA9sum\xC3\xA9.txt|");
}

TEST(Process, DescriptorsAndFolder) {
  const std::string folder = tempFolder();
  // A descriptor of ours without close-on-exec must still stay behind.
  const int ours = open("/dev/null", O_RDONLY);
  ASSERT_GE(ours, 3);
  const char* argv[] = {"sleep", "5", nullptr};
  DWORD pid = 0;
  HANDLE p = platformStartProcess(argv, folder.c_str(), &pid);
  close(ours);
  ASSERT_NE(p, nullptr);
  const std::string proc = "/proc/" + std::to_string(pid);
  auto link = [](const std::string& path) {
    char buffer[512];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? size_t(n) : 0);
  };
  // The program has replaced the spawned child once its name shows.
  for (int i = 0; i < 500 && readAll(proc + "/comm") != "sleep\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(link(proc + "/cwd"), folder);
  auto openFds = [&] {
    std::vector<std::string> fds;
    if (DIR* d = opendir((proc + "/fd").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') fds.push_back(e->d_name);
      closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    return fds;
  };
  // While the program starts, its own loader and library open files for a
  // moment; a descriptor that was inherited stays for good.
  const std::vector<std::string> onlyStandard{"0", "1", "2"};
  std::vector<std::string> fds = openFds();
  for (int i = 0; i < 300 && fds != onlyStandard; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fds = openFds();
  }
  EXPECT_EQ(fds, onlyStandard);
  for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(link(proc + "/fd/" + fd), "/dev/null") << fd;
  kill(pid_t(pid), SIGKILL);
  EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
  CloseHandle(p);
}

TEST(Process, ProgramsThatCannotStart) {
  struct {
    const char* program;
    DWORD error;
  } cases[] = {
      {"/no/such/program", ERROR_FILE_NOT_FOUND},
      {"tesmarin-no-such-program", ERROR_FILE_NOT_FOUND},
      {"/dev/null", ERROR_ACCESS_DENIED},
  };
  for (auto& c : cases) {
    const char* argv[] = {c.program, nullptr};
    SetLastError(0);
    EXPECT_EQ(platformStartProcess(argv, nullptr, nullptr), nullptr) << c.program;
    EXPECT_EQ(GetLastError(), c.error) << c.program;
  }
  const char* none[] = {nullptr};
  EXPECT_EQ(platformStartProcess(none, nullptr, nullptr), nullptr);
}

TEST(Process, EveryChildIsReaped) {
  const int before = platformRunningProcesses();
  // Handles closed at once: the children are reaped all the same.
  for (int i = 0; i < 5; ++i) {
    const char* argv[] = {"/bin/true", nullptr};
    HANDLE p = platformStartProcess(argv, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    CloseHandle(p);
  }
  for (int i = 0; i < 500 && platformRunningProcesses() > before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(platformRunningProcesses(), before);
  // No child of ours is left to collect: no zombie stays.
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
