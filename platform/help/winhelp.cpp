#include "platform/help/winhelp.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace {

std::mutex helpMutex;

std::vector<HelpCall>& calls() {
  static auto* v = new std::vector<HelpCall>;
  return *v;
}

bool takesText(UINT command) {
  return command == HELP_KEY || command == HELP_PARTIALKEY || command == HELP_COMMAND;
}

}  // namespace

BOOL WinHelpA(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  HelpCall c{hwnd, helpFile ? helpFile : "", command, data, std::string()};
  // Keep the text itself: the caller's buffer is gone by the time anyone
  // looks.
  if (takesText(command) && data) c.key = reinterpret_cast<const char*>(data);
  std::lock_guard<std::mutex> g(helpMutex);
  calls().push_back(std::move(c));
  return TRUE;
}

const std::vector<HelpCall>& platformHelpCalls() { return calls(); }

void platformClearHelpCalls() {
  std::lock_guard<std::mutex> g(helpMutex);
  calls().clear();
}

std::string platformDefaultHelpFile() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string p = n > 0 ? std::string(path, size_t(n)) : std::string("tesmarin");
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
  return p + ".HLP";
}
