// The automation socket served by this process (as the program serves it,
// on the window thread's message wait) against clients in other processes:
// the Python table tests of the members (members_test.py, which runs the
// server double itself and tells this side its port) and the frame abuse
// tests (frames_test.py).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "automation/oleitems.h"
#include "connect/conndef.h"
#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ole/autoserver.h"
#include "platform/ole/dispatch.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/posting.h"
#include "protocol/uploadjob.h"
#include "protocol/strings.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

// Every box shown is also written, one line each, to the file the scripts
// find in AUTOMATION_BOXES: they tell which of their calls showed what.
void noteBox(const char* text) {
  fprintf(stderr, "box: %s\n", text ? text : "");
  const char* path = getenv("AUTOMATION_BOXES");
  if (!path || !*path) return;
  if (FILE* f = fopen(path, "a")) {
    std::string line = text ? text : "";
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}
int answerBox(const MessageBoxRequest& r, void*) {
  noteBox(r.text);
  return IDOK;
}
int answerModal(const PlatformModalRequest& r, void*) {
  if (r.kind == kModalMessageBox) noteBox(r.text);
  return IDCANCEL;
}

// Stands in for the main frame's queue: the serial line's flats arrive one
// posted message each, as they do in the program, and are read by whatever
// loop runs then.
LRESULT CALLBACK frameQueueProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_USER) return DefWindowProcA(w, m, wp, lp);
  auto* holder = reinterpret_cast<CPostedFlat*>(lp);
  holder->deliver();
  delete holder;
  return 0;
}
HWND frameQueue = nullptr;
BOOL postToFrameQueue(CPostedFlat* holder) {
  return frameQueue && PostMessageA(frameQueue, WM_USER, 0, reinterpret_cast<LPARAM>(holder));
}

class AutomationE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("python3 -c 'import sys' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
    platformResetUi();
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    setMessageBoxHandler(answerBox, nullptr);
    platformSetModalHandler(answerModal, nullptr);
    requestTimeoutMs = 10000;
    addProtocolStrings();
    // The program's wiring: posts hand their files to the upload.
    setPostUploadStarter(startPostUploads);
    listOfNetWnds = new CListOfNetWnds;
    runtime = tmtest::makeTempDir("tesmarin-auto-rt");
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("AUTOMATION_BOXES", (runtime + "/boxes").c_str(), 1);
    std::string error;
    ASSERT_TRUE(startAutomationServer(&error)) << error;
  }
  void TearDown() override {
    autoServerStop();
    setPostUploadStarter(nullptr);
    pump(50);
    for (int round = 0; round < 10 && countOpenSessions() > 0; ++round) pump(50);
    deleteClientNetWndSet();
    delete listOfNetWnds;
    listOfNetWnds = nullptr;
    tcpRegistrationValue = kTcpRegistrationValue;
    platformSetModalHandler(nullptr, nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
    if (!runtime.empty()) tmtest::removeTree(runtime);
  }

  static void pump(DWORD ms) {
    DWORD start = GetTickCount();
    MSG m;
    while (DWORD(GetTickCount() - start) < ms) {
      if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
      else
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }

  // Once a script has ended, its connections, its objects and the sessions
  // they opened go in the program's own time, later on a loaded machine:
  // pumps until they are gone, for at most ms.
  static void pumpUntilReleased(DWORD ms = 10000) {
    DWORD start = GetTickCount();
    do pump(20);
    while ((autoServerConnections() > 0 || oleLiveObjects() > 0 || countOpenSessions() > 0) &&
           DWORD(GetTickCount() - start) < ms);
  }

  // Runs a Python script of this folder while this side serves; a line
  // "PORT n" from it points the TCP/IP transport at the double it started
  // (then the file named in AUTOMATION_PORT_TAKEN tells the script so),
  // a line "COMPORT path" the comm port COM1 at a serial line, a line
  // "COMLINES path" COM1's modem lines at the file the line writes them to.
  // Returns the script's exit status; its output goes to *output.
  int runScript(const char* script, std::string* output, DWORD limitMs = 240000) {
    const std::string taken = runtime + "/port-taken";
    unlink(taken.c_str());
    setenv("AUTOMATION_PORT_TAKEN", taken.c_str(), 1);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string path = std::string(AUTOMATION_TESTS_DIR) + "/" + script;
    std::vector<std::string> args = {"python3", path, TESMARIN_PEER_SERVER};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return -1;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string line;
    int status = -1;
    DWORD start = GetTickCount();
    for (;;) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          output->push_back(buffer[i]);
          if (buffer[i] != '\n') {
            line.push_back(buffer[i]);
            continue;
          }
          unsigned port;
          char path[256];
          if (sscanf(line.c_str(), "PORT %u", &port) == 1) {
            tcpRegistrationValue = WORD(port);
            close(open(taken.c_str(), O_CREAT | O_WRONLY, 0600));
          }
          if (sscanf(line.c_str(), "COMPORT %255s", path) == 1)
            WritePrivateProfileStringA("Ports", "COM1", path, "tesmarin.ini");
          if (sscanf(line.c_str(), "COMLINES %255s", path) == 1)
            WritePrivateProfileStringA("Ports", "COM1Lines", path, "tesmarin.ini");
          line.clear();
        }
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (DWORD(GetTickCount() - start) > limitMs) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        output->append("\n[killed: too slow]\n");
        break;
      }
      pump(5);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
    close(fds[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs a script of this folder while this side serves; once it has ended,
  // its objects and the sessions they opened are gone.
  void expectScriptPasses(const char* script) {
    std::string output;
    EXPECT_EQ(runScript(script, &output), 0) << output;
    pumpUntilReleased();
    EXPECT_EQ(oleLiveObjects(), 0);
    EXPECT_EQ(countOpenSessions(), 0);
  }

  std::string runtime;
};

TEST_F(AutomationE2E, FramesAndHandles) {
  std::string output;
  EXPECT_EQ(runScript("frames_test.py", &output), 0) << output;
  // Every connection went with its client, and with it every object.
  pumpUntilReleased();
  EXPECT_EQ(autoServerConnections(), 0);
  EXPECT_EQ(oleLiveObjects(), 0);
}

// Any number of copies of the program may run: a second copy finds the
// first one's socket live, starts without serving and says nothing of it;
// a socket its dead owner left is taken over.
TEST_F(AutomationE2E, ASecondCopyStartsBesideTheOneThatServes) {
  autoServerStop();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = autoSocketPath();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int first = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(first, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(first, 4), 0);
  std::string error;
  EXPECT_TRUE(startAutomationServer(&error)) << error;
  EXPECT_FALSE(autoServerRunning());
  int client = socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "the first copy keeps its socket";
  close(client);
  close(first);
  EXPECT_TRUE(startAutomationServer(&error)) << error;
  EXPECT_TRUE(autoServerRunning());
}

TEST_F(AutomationE2E, MembersAgainstTheDouble) {
  // The sessions automation opened close with their last object.
  expectScriptPasses("members_test.py");
}

}  // namespace

namespace {

// Calls whose waits end without their reply, or run other work first: a
// post over the serial line, a user lookup left unanswered, a user switch
// under held objects.
TEST_F(AutomationE2E, CallsThatOutliveTheirWaits) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = frameQueueProc;
  wc.lpszClassName = "FrameQueue";
  RegisterClassA(&wc);
  frameQueue = CreateWindowExA(0, "FrameQueue", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  setPostedFlatPoster(postToFrameQueue);
  // The program's pause before the call: what the far end still sends of
  // a call the line lost comes in it.
  for (auto [key, value] : {std::pair{"LocalMode", "0"}, {"ProtocolStartupDelay", "1000"}, {"LingerTimeout", "3000"},
                            {"RetrainTimeout", "3000"}, {"InitDelay", "100"}})
    WritePrivateProfileStringA("Async", key, value, "tesmarin.ini");
  std::string output;
  EXPECT_EQ(runScript("waits_test.py", &output), 0) << output;
  pumpUntilReleased();
  EXPECT_EQ(oleLiveObjects(), 0);
  EXPECT_EQ(countOpenSessions(), 0);
  WritePrivateProfileStringA("Ports", nullptr, nullptr, "tesmarin.ini");
  WritePrivateProfileStringA("Async", nullptr, nullptr, "tesmarin.ini");
  setPostedFlatPoster(nullptr);
  DestroyWindow(frameQueue);
  frameQueue = nullptr;
}

// Eight clients on one session at once: posts, replies and walks of the
// same list, the list's replies coming between a post and its answer. The
// wait time is long, so that a call left waiting past its reply shows.
TEST_F(AutomationE2E, EightClientsAtOnce) {
  requestTimeoutMs = 120000;
  expectScriptPasses("interleave_test.py");
}

// Calls run side by side: eight clients post against a slow server and
// each is answered when its own post is; a client that goes holds no one.
TEST_F(AutomationE2E, CallsAnswerInTheirOrder) {
  requestTimeoutMs = 60000;
  expectScriptPasses("order_test.py");
}

// Arguments no request can carry, and answers of another kind than asked:
// refused with their status, the session stays.
TEST_F(AutomationE2E, RefusedArguments) {
  expectScriptPasses("refusals_test.py");
}

// Each wait a call runs, with its client or its session gone meanwhile.
TEST_F(AutomationE2E, WaitsWhoseOwnerGoes) {
  // A wait whose client went runs until the server answers or the wait
  // time passes: kept short here.
  requestTimeoutMs = 3000;
  expectScriptPasses("owners_test.py");
}

// Members that change an item that goes during their wait, or went
// before: the item is not found, and nothing is written to it.
TEST_F(AutomationE2E, ItemsThatGoDuringTheirCalls) {
  expectScriptPasses("gone_test.py");
}

TEST_F(AutomationE2E, CommandLineClient) {
  setenv("TESMARIN_AUTO_BIN", TESMARIN_AUTO_BIN, 1);
  expectScriptPasses("client_test.py");
}

}  // namespace
