#include "protocol/launchwatch.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "items/filecache.h"
#include "platform/base/kernel.h"
#include "platform/ui/winuser.h"
#include "protocol/documentops.h"
#include "protocol/trace.h"
#include "shell/mainwnd.h"

namespace {

FileOpener opener = nullptr;

struct Watch {
  HANDLE process;
  HANDLE thread;
};

// Handles handed to the main frame and not closed yet, and the running
// watch threads; shared with the watch threads.
std::mutex& watchMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<HANDLE>& handedOver() {
  static auto* v = new std::vector<HANDLE>;
  return *v;
}
std::vector<Watch>& watches() {
  static auto* v = new std::vector<Watch>;
  return *v;
}
// Set at exit: the watches stop waiting.
HANDLE exitEvent() {
  static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

DWORD watchProcess(LPVOID param) {
  HANDLE process = param;
  const HANDLE waits[2] = {process, exitEvent()};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  BOOL posted = FALSE;
  std::lock_guard<std::mutex> g(watchMutex());
  if (woke == WAIT_OBJECT_0) {
    // Handed over before the post, so the handler finds it whenever it runs.
    handedOver().push_back(process);
    HWND frame = mainFrameWindow();
    posted = frame && IsWindow(frame) &&
             PostMessageA(frame, kProcessEndedMessage, reinterpret_cast<WPARAM>(process), 0);
    if (!posted) handedOver().erase(std::remove(handedOver().begin(), handedOver().end(), process), handedOver().end());
  }
  // Nobody will hear of it: the handle is this thread's to close.
  if (!posted) CloseHandle(process);
  return 0;
}

// The finished threads' handles are closed.
void collectFinished() {
  std::lock_guard<std::mutex> g(watchMutex());
  auto& list = watches();
  for (size_t i = 0; i < list.size();) {
    if (WaitForSingleObject(list[i].thread, 0) == WAIT_OBJECT_0) {
      CloseHandle(list[i].thread);
      list.erase(list.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

}  // namespace

void setFileOpener(FileOpener o) { opener = o; }

BOOL launchFileAndWatch(LPCSTR localPath, LPCSTR openText, DWORD launchKey, BOOL forWindow) {
  if (!localPath || !opener) return FALSE;
  HANDLE process = opener(localPath, openText ? openText : "");
  if (!process) return FALSE;
  if (fileCache) {
    if (forWindow) {
      fileCache->addPending(localPath, launchKey, process);
      pendingLaunchStarted(launchKey);
    }
    else
      fileCache->lock(localPath, process);
  }
  collectFinished();
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(endProcessWatches); });
  std::lock_guard<std::mutex> g(watchMutex());
  HANDLE thread = CreateThread(nullptr, 0, watchProcess, process, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    // Unwatched, the cache would hold the file for ever.
    protocolTrace(1, kTraceProtocol, "no watch for the program started on %s", localPath);
    if (fileCache) fileCache->onTransferDone(process);
    CloseHandle(process);
    return FALSE;
  }
  watches().push_back({process, thread});
  ResumeThread(thread);
  return TRUE;
}

void onLaunchedProcessEnded(HANDLE process) {
  fileCacheProcessEnded(process);
  {
    std::lock_guard<std::mutex> g(watchMutex());
    auto& list = handedOver();
    auto it = std::find(list.begin(), list.end(), process);
    if (it == list.end()) return;
    list.erase(it);
  }
  CloseHandle(process);
  collectFinished();
}

int runningProcessWatches() {
  collectFinished();
  std::lock_guard<std::mutex> g(watchMutex());
  return int(watches().size());
}

void endProcessWatches() {
  SetEvent(exitEvent());
  std::vector<Watch> list;
  {
    std::lock_guard<std::mutex> g(watchMutex());
    list.swap(watches());
  }
  for (const Watch& w : list) {
    WaitForSingleObject(w.thread, INFINITE);
    CloseHandle(w.thread);
  }
  std::lock_guard<std::mutex> g(watchMutex());
  // Posted but never handled: the frame is gone.
  for (HANDLE h : handedOver()) CloseHandle(h);
  handedOver().clear();
  ResetEvent(exitEvent());
}
