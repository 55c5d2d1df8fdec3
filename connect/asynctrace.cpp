/*
 * Formats trace lines and sends them to the application's trace or to a log file. The public
 * functions share one object, which the first call of any of them makes from the settings; its
 * mask decides which kinds of line pass. One lock guards making and deleting that object, another
 * the log file.
 */
#include "connect/asynctrace.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "connect/asyncresult.h"
#include "connect/asyncsettings.h"
#include "platform/base/fsname.h"
#include "platform/mfc/file.h"
#include "shell/trace.h"

namespace {

class CAsyncTrace {
 public:
  // Runs while trace() holds objectLock, so nothing called from here may trace: that would lock
  // the same non-recursive mutex twice.
  CAsyncTrace() {
    CAsyncSettings s = CAsyncSettings::read();
    mask_ = WORD(s.traceMask);
    // ModemLogging can only add the modem bit: a mask of 14 becomes 30, but a 0 here does not take
    // the bit out of a mask that has it.
    if (s.modemLogging) mask_ |= kAsyncTraceModem;
    truncate_ = s.truncLogFile;
    dest_ = s.traceDest;
    logFileName_ = s.logFile;
    if (dest_ == kAsyncToLogFile) openLog();
  }
  ~CAsyncTrace() {
    // Abort closes the file without throwing, as a destructor needs.
    if (file_.IsOpen()) file_.Abort();
  }

  unsigned mask() const { return mask_; }
  int dest() const { return dest_; }

  void write(unsigned bit, LPCSTR word, LPCSTR format, va_list args) {
    if (!(mask_ & bit)) return;
    char line[kAsyncTraceLine + 1];
    int n = std::snprintf(line, sizeof line, "ASYNC: %s%s", word ? word : "", word ? ": " : "");
    if (n < 0) n = 0;
    // snprintf returns the length it wanted, which may exceed the buffer; without this test the
    // remaining size would wrap round to a huge number.
    if (n < int(sizeof line)) std::vsnprintf(line + n, sizeof line - size_t(n), format, args);
    switch (dest_) {
      case kAsyncToApp:
        toApp(bit, line);
        break;
      case kAsyncToLogFile: {
        std::lock_guard<std::mutex> hold(lock_);
        // Checked under the lock, because another thread's failed write may have closed the file.
        if (!file_.IsOpen()) break;
        std::string text = std::string(line) + "\r\n";
        try {
          file_.Write(text.data(), UINT(text.size()));
          file_.Flush();
        } catch (CException* e) {
          // A log that cannot be written silences the trace.
          e->Delete();
          file_.Abort();
          dest_ = kAsyncSilenced;
        }
        break;
      }
      default:
        break;
    }
  }

 private:
  void openLog() {
    struct stat st;
    bool exists = fsStat(logFileName_, &st) == 0;
    UINT flags = CFile::modeWrite | CFile::shareDenyWrite;
    // An existing log is emptied when truncation is on; otherwise it is opened as it stands and
    // lines are added at its end.
    if (truncate_ || !exists) flags |= CFile::modeCreate;
    if (!file_.Open(logFileName_, flags)) {
      dest_ = kAsyncSilenced;
      return;
    }
    file_.SeekToEnd();
  }

  static void toApp(unsigned bit, LPCSTR line) {
    CTraceApp* app = traceApp();
    if (!app) return;
    if (bit == kAsyncTraceModem)
      app->traceIf(1, 4, "%s", line);
    else if (bit == kAsyncTraceDebug)
      app->traceIf(4, 4, "%s", line);
    else
      app->trace("%s", line);
  }

  WORD mask_ = 30;
  int truncate_ = 1;
  int dest_ = kAsyncToApp;
  CFile file_;
  CString logFileName_;
  std::mutex lock_;
};

std::mutex objectLock;
CAsyncTrace* theTrace = nullptr;

CAsyncTrace& trace() {
  std::lock_guard<std::mutex> hold(objectLock);
  if (!theTrace) {
    theTrace = new CAsyncTrace;
    // Static, so a trace made again after endAsyncTrace does not register the exit handler a
    // second time.
    static bool atExit = false;
    if (!atExit) {
      atExit = true;
      std::atexit(endAsyncTrace);
    }
  }
  return *theTrace;
}

}  // namespace

// Expects the enclosing function's last named parameter to be called format, and declares args
// there, so it can be used once per function.
#define ASYNC_TRACE(bit, word)       \
  va_list args;                      \
  va_start(args, format);            \
  trace().write(bit, word, format, args); \
  va_end(args)

void asyncTraceError(LPCSTR format, ...) { ASYNC_TRACE(kAsyncTraceError, "ERROR"); }
void asyncTraceWarning(LPCSTR format, ...) { ASYNC_TRACE(kAsyncTraceWarning, "WARNING"); }
void asyncTraceInfo(LPCSTR format, ...) { ASYNC_TRACE(kAsyncTraceInfo, nullptr); }
void asyncTraceModem(LPCSTR format, ...) { ASYNC_TRACE(kAsyncTraceModem, nullptr); }
void asyncTraceDebug(LPCSTR format, ...) { ASYNC_TRACE(kAsyncTraceDebug, nullptr); }

void asyncTraceResult(LPCSTR label, unsigned result) {
  // 0 is kAsyncSuccess; any other number is traced as an error, including ones with no text of
  // their own.
  if (result != 0)
    asyncTraceError("%s: %s", label ? label : "", asyncResultText(result));
  else
    asyncTraceInfo("%s: %s", label ? label : "", asyncResultText(result));
}

unsigned asyncTraceMask() { return trace().mask(); }
int asyncTraceDestination() { return trace().dest(); }

void endAsyncTrace() {
  std::lock_guard<std::mutex> hold(objectLock);
  delete theTrace;
  theTrace = nullptr;
}
