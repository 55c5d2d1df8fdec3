/*
 * Gathers the program's trace calls and pumps messages for nested waits. The variadic methods pack
 * their arguments and pass them with a kind to the virtual traceSink(), where a subclass can
 * decide what is shown; the sink here formats and drops the text. Status texts reach the screen
 * through showStatusText() and the installed hook.
 */
#include "shell/trace.h"

#include <atomic>
#include <cstdio>

#include "shell/appcontext.h"

namespace {
std::atomic<StatusTextHook> statusHook{nullptr};
}  // namespace

void setStatusTextHook(StatusTextHook hook) { statusHook = hook; }

// Also null when the running application is not a CTraceApp.
CTraceApp* traceApp() { return dynamic_cast<CTraceApp*>(AfxGetApp()); }

CTraceApp::~CTraceApp() { delete context_; }

BOOL CTraceApp::InitInstance() {
  if (context_) return FALSE;
  return CBaseApp::InitInstance();
}

BOOL CTraceApp::pumpMessages(BOOL all) {
  BOOL handled = FALSE;
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // For the loop that runs the program: the wait that pumps here ends
      // first, and the quit must still be there then.
      ::PostQuitMessage(int(msg.wParam));
      quitSeen_ = TRUE;
      break;
    }
    // Counts even when PreTranslateMessage consumes the message. A quit leaves the loop earlier,
    // so a quit met first yields FALSE.
    handled = TRUE;
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    if (!all) break;
  }
  return handled;
}

void CTraceApp::formatTrace(char (&buffer)[kTraceBufferSize], LPCSTR format, va_list args) {
  buffer[0] = '\0';
  if (!format) return;
  // vsnprintf stops at the buffer's end: a longer text is cut, never overrun.
  vsnprintf(buffer, sizeof buffer, format, args);
}

void CTraceApp::showStatusText(LPCSTR format, va_list args) {
  char text[kTraceBufferSize];
  formatTrace(text, format, args);
  // Loaded once, so the pointer tested is the one called even if the hook is changed meanwhile.
  if (StatusTextHook hook = statusHook.load()) hook(text);
}

void CTraceApp::traceSink(LPCSTR format, va_list args, int, UINT, UINT, CObject*) {
  char text[kTraceBufferSize];
  formatTrace(text, format, args);
}

void CTraceApp::trace(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  traceSink(format, args, kTraceAlways, 0, 0, nullptr);
  va_end(args);
}

// The arguments must match the placeholders of the table string; the compiler cannot check them
// here.
void CTraceApp::traceMsgId(UINT stringId, ...) {
  CString format;
  if (!format.LoadString(stringId)) {
    trace("Load string failed for msgID %d", int(stringId));
    return;
  }
  // A string-table format is cut like any other trace format.
  if (format.GetLength() >= kTraceBufferSize) format = format.Left(kTraceBufferSize - 1);
  va_list args;
  va_start(args, stringId);
  traceSink(format, args, kTraceAlways, 0, 0, nullptr);
  va_end(args);
}

void CTraceApp::traceKind2(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  traceSink(format, args, kTraceStatus, 0, 0, nullptr);
  va_end(args);
}

void CTraceApp::traceIf(UINT level, UINT category, LPCSTR format, ...) {
  // Both filters must share a bit with the call: level 2 passes a level filter of 3, not one of 4.
  // With filters at 0 nothing passes.
  if (!passes(level, category)) return;
  va_list args;
  va_start(args, format);
  traceSink(format, args, kTraceFiltered, level, category, nullptr);
  va_end(args);
}

void CTraceApp::traceIfFor(UINT level, UINT category, CObject* context, LPCSTR format, ...) {
  if (!passes(level, category)) return;
  va_list args;
  va_start(args, format);
  traceSink(format, args, kTraceFiltered, level, category, context);
  va_end(args);
}
