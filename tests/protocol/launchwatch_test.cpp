// Programs started on cached files: real helper programs run through the
// opener; the main frame hears of each end once, the cache lets the file go
// then, and without a main frame the watch ends quietly.
#include "protocol/launchwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "items/filecache.h"
#include "platform/base/kernel.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

// The main frame: records the ended handles and passes them on as the real
// frame does.
struct EndedFrame {
  std::vector<HANDLE> ended;
  HWND hwnd = nullptr;
  static LRESULT proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kProcessEndedMessage) {
      auto* self = reinterpret_cast<EndedFrame*>(GetWindowLongPtrA(h, GWLP_USERDATA));
      self->ended.push_back(reinterpret_cast<HANDLE>(w));
      onLaunchedProcessEnded(reinterpret_cast<HANDLE>(w));
      return 0;
    }
    return DefWindowProcA(h, msg, w, l);
  }
  void open() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "endedframe";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "endedframe", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    setMainFrameWindow(hwnd);
  }
};

// The opener starts a helper that runs for the time the open text names.
std::vector<HANDLE> started;
bool refuse = false;
HANDLE openWithSleep(LPCSTR, LPCSTR openText) {
  if (refuse) return nullptr;
  const char* argv[] = {"sleep", openText, nullptr};
  HANDLE h = platformStartProcess(argv, nullptr, nullptr);
  started.push_back(h);
  return h;
}

class LaunchWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    createFileCache();
    setFileOpener(openWithSleep);
    started.clear();
    refuse = false;
  }
  void TearDown() override {
    endProcessWatches();
    setMainFrameWindow(nullptr);
    setFileOpener(nullptr);
    deleteFileCache();
    platformResetUi();
  }
  std::string cached(const char* name, DWORD id) {
    const std::string path = std::string(fileCache->cacheDirectory()) + name;
    writeFile(path, Bytes(10, 1));
    fileCache->add(path.c_str(), name, id, 10);
    fileCache->setStateByPath(path.c_str(), CFileCache::kComplete);
    return path;
  }
  // Runs the queue until the test holds or the rounds (of 10 ms) passed.
  template <class Test>
  bool pumpUntil(Test done, int rounds = 1000) {
    for (int i = 0; i < rounds && !done(); ++i) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  TempHome home;
};

TEST_F(LaunchWatch, EachProgramsEndReachesTheFrameOnceAndFreesTheFile) {
  EndedFrame frame;
  frame.open();
  const std::string a = cached("a.txt", 1), b = cached("b.txt", 2);
  ASSERT_TRUE(launchFileAndWatch(a.c_str(), "0.1", 0, FALSE));
  ASSERT_TRUE(launchFileAndWatch(b.c_str(), "0.3", 0, FALSE));
  EXPECT_EQ(fileCache->lockCount(a.c_str()), 1) << "in use while its program runs";
  EXPECT_EQ(runningProcessWatches(), 2);
  ASSERT_TRUE(pumpUntil([&] { return frame.ended.size() == 2 && runningProcessWatches() == 0; }));
  // Each with its own handle, in the order the programs ended.
  EXPECT_EQ(frame.ended, started);
  EXPECT_EQ(fileCache->lockCount(a.c_str()), 0);
  EXPECT_EQ(fileCache->lockCount(b.c_str()), 0);
  pumpUntil([] { return false; }, 30);  // nothing more comes
  EXPECT_EQ(frame.ended.size(), 2u);
  EXPECT_EQ(platformRunningProcesses(), 0);
}

TEST_F(LaunchWatch, APendingLaunchIsHandedToItsWaiter) {
  EndedFrame frame;
  frame.open();
  static std::vector<std::pair<DWORD, std::string>> told;
  told.clear();
  setPendingLaunchDoneProc([](DWORD key, LPCSTR path) { told.emplace_back(key, std::string(path)); });
  const std::string a = cached("c.txt", 3);
  ASSERT_TRUE(launchFileAndWatch(a.c_str(), "0", 77, TRUE));
  ASSERT_TRUE(pumpUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told[0], std::make_pair(DWORD(77), a));
  EXPECT_EQ(fileCache->pendingCount(), 0);
  setPendingLaunchDoneProc(nullptr);
}

TEST_F(LaunchWatch, NothingStartedNoWatch) {
  refuse = true;
  const std::string a = cached("d.txt", 4);
  EXPECT_FALSE(launchFileAndWatch(a.c_str(), "0", 0, FALSE));
  EXPECT_EQ(runningProcessWatches(), 0);
  EXPECT_EQ(fileCache->lockCount(a.c_str()), 0);
}

TEST_F(LaunchWatch, WithoutAMainFrameTheWatchEndsQuietly) {
  const std::string a = cached("e.txt", 5);
  ASSERT_TRUE(launchFileAndWatch(a.c_str(), "0", 0, FALSE));
  ASSERT_TRUE(pumpUntil([] { return runningProcessWatches() == 0; }));
  EXPECT_EQ(platformRunningProcesses(), 0);
}

TEST_F(LaunchWatch, WatchesEndAtExitWhileProgramsRun) {
  EndedFrame frame;
  frame.open();
  const std::string a = cached("f.txt", 6);
  ASSERT_TRUE(launchFileAndWatch(a.c_str(), "0.5", 0, FALSE));
  endProcessWatches();
  EXPECT_EQ(runningProcessWatches(), 0);
  // The program still ends and is reaped; nobody posts for it any more.
  ASSERT_TRUE(pumpUntil([] { return platformRunningProcesses() == 0; }));
  EXPECT_TRUE(frame.ended.empty());
}

}  // namespace
