// The application's trace operations. Every one ends in traceSink, which
// decides what becomes visible: only status texts (kind 2) are shown, in the
// first pane of the main frame's status bar.
#pragma once

#include <cstdarg>

#include "platform/mfc/winapp.h"

// Shows a status text in the main frame's first status-bar pane and repaints
// it at once. The main frame installs it; without one status texts are
// dropped.
typedef void (*StatusTextHook)(LPCSTR text);
void setStatusTextHook(StatusTextHook hook);

class CAppContext;

// The root of the program's application classes.
class CBaseApp : public CWinApp {
 public:
  explicit CBaseApp(LPCSTR appName = nullptr) : CWinApp(appName) {}
};

class CTraceApp : public CBaseApp {
 public:
  // The longest formatted text; longer texts are cut.
  static constexpr int kTraceBufferSize = 256;
  enum TraceKind { kTraceAlways = 0, kTraceFiltered = 1, kTraceStatus = 2 };

  explicit CTraceApp(LPCSTR appName = nullptr) : CBaseApp(appName) {}
  // Deletes the application context.
  ~CTraceApp() override;

  // With a context attached it does nothing and answers FALSE: the trace
  // options are never read, so the filters stay 0.
  BOOL InitInstance() override;

  // Handles waiting messages of this thread (one, or all with all = TRUE):
  // PreTranslateMessage first, then translate and dispatch. TRUE when at
  // least one was handled. Every nested wait of the program pumps here.
  BOOL pumpMessages(BOOL all);
  // A quit came while messages were pumped: it waits again in the queue,
  // and waits that pump here should end.
  BOOL quitSeen() const { return quitSeen_; }

  CAppContext* context() const { return context_; }
  void setContext(CAppContext* context) { context_ = context; }

  void trace(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  void traceMsgId(UINT stringId, ...);
  void traceKind2(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  // Only when the level bits meet the level filter and the category bits
  // meet the mask filter; otherwise nothing is formatted.
  void traceIf(UINT level, UINT category, LPCSTR format, ...) __attribute__((format(printf, 4, 5)));
  void traceIfFor(UINT level, UINT category, CObject* context, LPCSTR format, ...)
      __attribute__((format(printf, 5, 6)));

  // Formats into a buffer of kTraceBufferSize and drops the text.
  virtual void traceSink(LPCSTR format, va_list args, int kind, UINT level, UINT category, CObject* context);

  BYTE levelFilter() const { return levelFilter_; }
  BYTE maskFilter() const { return maskFilter_; }

  // Formats a status text (cut to the buffer) and hands it to the hook: the
  // program's sink sends kind 2 here.
  static void showStatusText(LPCSTR format, va_list args);

 protected:
  // Formats at most kTraceBufferSize - 1 characters into buffer.
  static void formatTrace(char (&buffer)[kTraceBufferSize], LPCSTR format, va_list args);

  CAppContext* context_ = nullptr;
  BYTE levelFilter_ = 0;
  BYTE maskFilter_ = 0;
  BOOL quitSeen_ = FALSE;

 private:
  BOOL passes(UINT level, UINT category) const {
    return (level & 0xFF & levelFilter_) != 0 && (category & 0xFF & maskFilter_) != 0;
  }
};

// The running application's trace object, or null when there is none.
CTraceApp* traceApp();
