// Private state of the window manager: windows, classes, the queue, timers.
// Only platform/ui's own sources include this.
#pragma once

#include <cairo.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace tmui {

struct Wnd;
struct DC;

struct WndClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  bool system = false;  // registered by the platform, kept across resets
  std::map<int, LONG_PTR> extra;
};

struct ScrollBarState {
  int minPos = 0, maxPos = 100, pos = 0;
  UINT page = 0;
  bool shown = true;
  bool disabled = false;
  // While the thumb is dragged: where it is (all 32 bits, which the
  // messages cannot carry).
  bool tracking = false;
  int trackPos = 0;
};

// The backing store of a top-level window: the whole window rectangle,
// frame included. Children draw into their top-level's surface.
struct Backing {
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
};

struct Wnd {
  HWND handle = nullptr;
  WndClass* cls = nullptr;
  WNDPROC proc = nullptr;
  Wnd* parent = nullptr;  // null for top-level windows
  Wnd* owner = nullptr;
  std::vector<Wnd*> children;  // z-order, front first
  RECT rect{};                 // window rect: parent's client coords, or screen for top-level
  RECT inset{};                // frame thickness on each side (client = rect less inset)
  int menuRows = 1;            // lines of the menu bar in the frame as last laid out
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT_PTR id = 0;  // child id; menu handle for top-level windows
  HINSTANCE instance = nullptr;
  std::string text;
  std::map<int, LONG_PTR> extra;
  LONG_PTR userData = 0;
  std::vector<std::pair<std::string, HANDLE>> props;
  enum class State { Creating, Alive, Destroying } state = State::Creating;
  bool destroySent = false;
  // Its deletion waits for the window procedure running at this index of
  // Ui::calls (a handler of its family that runs a nested loop); none: SIZE_MAX.
  size_t heldBy = SIZE_MAX;
  // painting
  cairo_region_t* update = nullptr;  // client coordinates; null when empty
  bool erasePending = false;
  bool ncPaintPending = false;
  bool internalPaint = false;
  bool inPaintQueue = false;
  bool captionActive = false;  // a child's caption as WM_NCACTIVATE last set it (MDI children)
  // top-level only
  Backing backing;
  void* display = nullptr;  // X window state when shown on a display
  bool displayDirty = false;
  Wnd* lastActivePopup = nullptr;
  HWND lastFocus = nullptr;  // focus to restore when reactivated
  RECT normalRect{};         // restored position for placement
  ScrollBarState hscroll, vscroll;
  DWORD lastClickTime = 0;
  UINT lastClickMsg = 0;
  POINT lastClickPt{};
  DWORD threadId = 0;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;
  bool ready = false;
  std::multimap<uint64_t, Timer*>::iterator dueIt;
  bool inDue = false;
};

struct SentItem {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  bool replied = false;
};

struct Hook {
  int kind;
  HOOKPROC proc;
  bool dead = false;
};

struct FdWatch {
  int id;
  int fd;
  short events;
  PlatformFdCallback callback;
  void* context;
  // Its callback serves calls from outside (platformWatchFdForCalls).
  bool calls = false;
};

// A loop that takes the user's input (platformEnterInputLoop), with the
// depth of handlers it runs at.
struct InputLoop {
  int depth;
  bool own;
};

struct Ui {
  // --- shared with other threads (queueMutex) ---
  std::mutex queueMutex;
  std::condition_variable sentCv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentItem>> sent;
  size_t postLimit = 10000;
  std::atomic<uint64_t> generation{0};
  std::atomic<bool> uiWaiting{false};
  int eventFd = -1;

  std::mutex handleMutex;
  std::unordered_map<uintptr_t, Wnd*> handles;
  uintptr_t nextHandle = 0x10010;

  // --- UI thread only ---
  DWORD uiThread = 0;
  std::vector<std::unique_ptr<WndClass>> classes;
  std::vector<Wnd*> topLevels;  // z-order, front first
  std::deque<MSG> input;
  // Characters of key-downs the display typed through its input method,
  // taken by TranslateMessage; oldest first.
  std::deque<std::pair<MSG, std::string>> keyTexts;
  bool quitPending = false;
  int quitCode = 0;
  uint64_t lastSeenGeneration = 0;
  // Handlers run from inside a wait rather than from the queue (descriptor
  // callbacks, messages sent from other threads): a wait that sleeps on the
  // queue ends after one, since it may have changed what the wait is for.
  uint64_t handlerRuns = 0;
  // Whom the work running now is for (platformSetCaller).
  PlatformCaller* caller = nullptr;
  // Handlers running now, one inside the other, that a loop entered: a
  // dispatched message, a send from another thread, a descriptor's callback.
  int handlerDepth = 0;
  // The loops that take input, innermost last.
  std::vector<InputLoop> inputLoops;
  int paintPending = 0;  // windows with something to paint
  std::multimap<uint64_t, Timer*> due;  // timers by the time they come due
  UINT_PTR nextThreadTimerId = 0x7000;
  std::vector<std::unique_ptr<Hook>> hooks;
  int hookDepth = 0;
  size_t runningHook = SIZE_MAX;  // index of the hook procedure being called
  std::vector<FdWatch> fdWatches;
  int nextFdId = 1;
  HWND focus = nullptr, active = nullptr, capture = nullptr;
  BYTE keyState[256] = {};
  BYTE asyncKeyState[256] = {};
  POINT cursorPos{};
  HCURSOR cursor = nullptr;
  int cursorShowCount = 0;
  DWORD msgTime = 0;
  POINT msgPos{};
  int inSendDepth = 0;
  // Nested loops running now: every look at the queue, every dispatch, every
  // modal box, dialog and menu (LoopScope).
  int loopDepth = 0;
  // The handlers running now (window procedures and HandlerCall),
  // outermost first, each with the loop depth it began at: one that began
  // below the depth now has a nested loop running inside it.
  struct Call {
    HWND hwnd;
    int depth;
    // Waits it runs now (platformBeginWait).
    int waits = 0;
  };
  std::vector<Call> calls;
  // What runs once the procedure at index (and every one inside it) has
  // returned: the deletion of objects of windows destroyed under it.
  struct AfterHandlers {
    size_t index;
    void (*fn)(void*);
    void* context;
  };
  std::vector<AfterHandlers> afterHandlers;
  // The hold of the destruction running now, which the windows it takes
  // along (its owned windows) share.
  size_t destroyHold = SIZE_MAX;
  std::shared_ptr<SentItem> currentSent;
  PlatformMessageSpy spy = nullptr;
  void* spyContext = nullptr;
  int screenW = 1024, screenH = 768;
  bool screenSizeSet = false;
  uint64_t clockOffset = 0;
  std::map<std::string, UINT> registered;
  UINT nextRegistered = 0xC000;
};

Ui& ui();
// Makes the calling thread the UI thread when none is set yet.
void ensureUiThread();
bool onUiThread();

Wnd* wndFromHandle(HWND hwnd);  // null for a stale or bad handle
inline Wnd* W(HWND h) { return wndFromHandle(h); }

// Milliseconds of the message clock (monotonic, plus the test offset).
uint64_t nowMs();
DWORD messageTime();

// A nested loop runs while this lives (see Ui::loopDepth).
struct LoopScope {
  LoopScope();
  ~LoopScope();
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;
};

// A handler that is no window procedure (a timer's procedure, a
// descriptor's callback) while this lives (see Ui::calls).
void enterHandler(HWND hwnd);
void leaveHandler();
struct HandlerCall {
  explicit HandlerCall(HWND hwnd) { enterHandler(hwnd); }
  ~HandlerCall() { leaveHandler(); }
  HandlerCall(const HandlerCall&) = delete;
  HandlerCall& operator=(const HandlerCall&) = delete;
};

// Fibers (fiber.cpp): a handler ran on the thread's own stack; what
// sleeping fibers keep for their handlers is dropped for context; the
// sleeping fibers whose wait may be over are resumed (from the waits that
// serve calls); how long until one is due (-1: none sleeps, 0: one is).
void noteHandlerRan();
void forgetFibersAfterHandlers(void* context);
void resumeReadyFibers();
int64_t msToNextFiber();

// Sends a message to a window on the UI thread (spy, then the procedure).
LRESULT sendTo(Wnd* w, UINT msg, WPARAM wParam, LPARAM lParam,
               PlatformMsgKind kind = kMsgSent);
LRESULT callProc(HWND hwnd, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam,
                 PlatformMsgKind kind);
// Wakes the UI thread's wait from any thread.
void wakeUi();
// Bumps the queue generation (something new for WaitMessage to see).
void queueChanged();

// Geometry helpers (all in screen coordinates unless stated).
RECT clientRectScreen(Wnd* w);
RECT windowRectScreen(Wnd* w);
Wnd* topLevelOf(Wnd* w);
bool isVisible(Wnd* w);  // WS_VISIBLE on it and every ancestor
void computeInset(Wnd* w);
// Offset of the window's client origin (or window origin) within its
// top-level's backing surface.
POINT clientOffsetInTop(Wnd* w);
POINT windowOffsetInTop(Wnd* w);
// The region of the window's backing surface its DC may draw on, in
// backing coordinates (children and siblings clipped as their styles say).
cairo_region_t* visibleRegion(Wnd* w, bool client);
void ensureBacking(Wnd* top);

// Painting bookkeeping (paint.cpp).
void invalidate(Wnd* w, const cairo_region_t* rgn, bool erase, bool children);
// The region of w and of every window inside it, also where a window clips
// its children out: what was under a window that moved away or went.
void invalidateThrough(Wnd* w, const cairo_region_t* rgn, bool erase);
void invalidateAll(Wnd* w, bool erase);
void validate(Wnd* w, const cairo_region_t* rgn);
void clearUpdate(Wnd* w);
Wnd* findPaintWindow(HWND filter);
void notePaintState(Wnd* w);
void markDisplayDirty(Wnd* w);
void defaultNcPaint(Wnd* w, HDC hdc);

// The frame the user handles (nctrack.cpp): caption buttons, sizing edges,
// moving and sizing by mouse and keys, minimized children as icons.
enum FramePicture { kPicSystem, kPicMinimize, kPicMaximize, kPicRestore, kPicClose };
const int kIconWidth = 160;
void drawFramePicture(HDC hdc, FramePicture which, RECT r, bool pressed, bool disabled = false);
RECT captionRectInWindow(Wnd* w);
bool captionButtonRect(Wnd* w, int hit, RECT* out);  // window coordinates
LRESULT frameHitTest(Wnd* w, POINT screen);          // HTNOWHERE: not a button or edge
void drawCaptionButtons(Wnd* w, HDC hdc, int pressedHit);
bool ncButtonDown(HWND h, int hit);
bool ncDoubleClick(HWND h, int hit);
bool sysMoveSize(HWND h, WPARAM cmd);
RECT iconSlotRect(Wnd* parent, int slot);
int freeIconSlot(Wnd* parent, Wnd* except);
UINT arrangeIcons(HWND parent);

// Timers (queue.cpp).
void killWindowTimers(HWND hwnd);

// Input (input.cpp).
void updateKeyStateFromMessage(const MSG& m);
// A key went down (menu_track.cpp): Alt alone no longer opens the menu bar.
void keyTakenForAltMenu(WPARAM vk);
LRESULT defaultSetCursor(Wnd* w, WPARAM wParam, LPARAM lParam);
void queueInput(const MSG& m);
// Marks a key message whose characters come from keyTexts (a bit Windows
// leaves reserved).
constexpr LPARAM kKeyHasText = LPARAM(1) << 25;

// Window functions used across files (window.cpp).
void destroyAllWindows();
void activateWindow(Wnd* w, int how, bool setFocus);
// A click on a top-level window that a modal dialog or box disabled
// activates that dialog instead, with a beep; false when top is enabled.
bool activateEnabledPopup(Wnd* top);
void moveWindowInternal(Wnd* w, int x, int y, int cx, int cy, UINT flags);
// The window at a screen point inside the top-level window the display says
// is under the pointer (its order among the others may differ from ours: a
// window manager raised it, or another client); WindowFromPoint's answer
// when top is null or does not hold the point.
HWND windowFromPointIn(Wnd* top, POINT pt);
// Mouse input as the display delivers it: over its top-level window shown
// (null: none of ours), at a screen point.
void injectMouseOver(Wnd* shown, UINT msg, int x, int y);
void injectWheelOver(Wnd* shown, int delta, int x, int y);

// Hooks.
LRESULT callHooks(int kind, int code, WPARAM wParam, LPARAM lParam, bool* handled);
bool hasHook(int kind);

// Display (display_x11.cpp): all no-ops without a display.
bool displayActive();
void displayShow(Wnd* top, bool show);
void displayMoved(Wnd* top);
void displayDestroyed(Wnd* top);
void displayFlushDirty();
int displayFd();
// Events the display connection has already read into its own queue: the
// descriptor no longer shows them, so the wait must not sleep on it.
bool displayHasQueued();
void displayProcessEvents();
void displaySetCursor(HCURSOR cursor);
void displayTitle(Wnd* top);
bool displayAutoOpen();

// Palette (gdi) and cursor helpers.
COLORREF sysColor(int index);

}  // namespace tmui
