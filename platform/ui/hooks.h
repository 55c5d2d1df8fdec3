// What the rest of the platform and the tests reach beyond the Win32 shapes:
// file descriptors that wake the message wait (the socket stand-in), the
// display, resource providers, and test hooks (message spy, input, clock,
// pictures of windows).
#pragma once

#include <string>

#include "platform/ui/wingdi.h"

// --- descriptors that wake the wait ------------------------------------------------
// The UI thread's waits (GetMessage, WaitMessage, PeekMessage) poll these
// along with the queue; when one is ready its callback runs on the UI thread
// inside that wait. Poll is level-triggered: a watcher that leaves data
// unread must drop its interest (platformSetFdEvents(id, 0)) until it wants
// to hear again, or the wait would spin.
typedef void (*PlatformFdCallback)(int fd, short revents, void* context);
// Returns an id (> 0), or 0 when fd is negative or callback is null.
int platformWatchFd(int fd, short events, PlatformFdCallback callback, void* context);
// The same for a descriptor whose callback serves calls from someone
// outside the program (an automation client): it is looked at only by the
// waits that take any message (GetMessage, WaitMessage,
// MsgWaitForMultipleObjects, PeekMessage without filter), as such a call
// posted to a window would be, never by a look for some messages only
// (code that tears something down and hands out what was posted for it).
int platformWatchFdForCalls(int fd, short events, PlatformFdCallback callback, void* context);
BOOL platformSetFdEvents(int id, short events);
BOOL platformUnwatchFd(int id);
// How many handlers ran inside the waits so far (descriptor callbacks,
// messages sent from other threads). MsgWaitForMultipleObjects returns after
// one; a caller that peeked first compares the count to see whether one ran
// in its PeekMessage, which then returned FALSE.
uint64_t platformHandlerRuns();

// --- windows destroyed under a handler's loop ------------------------------------------
// Every look at the queue (GetMessage, PeekMessage, WaitMessage,
// MsgWaitForMultipleObjects), every dispatch and every modal loop (a box, a
// dialog, menu tracking) is a nested loop while it runs. A window destroyed
// while any handler runs such a loop, whichever window's it is, goes at
// once (its messages, its handle), but what it owns is deleted only once
// the outermost such handler has returned: asked during the
// window's WM_NCDESTROY, this queues fn(context) to run then and returns
// TRUE; FALSE when nothing holds the window, and the caller goes on now.
BOOL platformAfterHandlers(HWND window, void (*fn)(void*), void* context);
// Drops what was queued for context (its object goes by other means).
void platformForgetAfterHandlers(void* context);
// An object that is no window (a session, with its line, its store and its
// cache) whose last holder lets go while a wait runs (platformBeginWait)
// goes once the outermost handler running a wait has returned: this
// queues fn(context) for then and returns TRUE, so that the wait, and the
// code that waited, still find the object, closed. FALSE when no wait
// runs: the caller deletes it now, and its line and its slot go with it
// (a handler's box or dialog does not keep them).
BOOL platformAfterWaits(void (*fn)(void*), void* context);

// Code the thread's own loops run that is no window's procedure (a timer's
// procedure, a descriptor's callback, the application's start-up, the
// pre-translation of a message) is a handler too while this lives: what is
// destroyed under a nested loop it runs is deleted once it has ended.
struct PlatformHandler {
  PlatformHandler();
  ~PlatformHandler();
  PlatformHandler(const PlatformHandler&) = delete;
  PlatformHandler& operator=(const PlatformHandler&) = delete;
};

// A wait that looks at the queue again and again (for a server's reply)
// is one nested loop from its start to its end, between its looks too:
// what goes while it runs, even by the wait's own doing (its question
// answered, the close it made), is deleted once the handler that waits has
// returned (platformAfterWaits for what is no window). Each begin has its
// end, in the same handler.
void platformBeginWait();
void platformEndWait();

// --- work done for someone who may leave --------------------------------------------
// Work done for someone outside the program (an automation client's call)
// names him while it runs; its waits ask whether he is still there, and end
// when he has gone. What the thread's own loops run (a dispatched message,
// a send from another thread, a descriptor's callback) works for no one
// until it names someone itself.
struct PlatformCaller {
  bool gone = false;
};
// Names the one the work running now is for (null: no one); returns the
// one named before, which the handler names again when it returns.
PlatformCaller* platformSetCaller(PlatformCaller* caller);
// TRUE when the work running now is for someone who has gone.
BOOL platformCallerGone();
// TRUE once WM_QUIT was posted and no loop has taken it yet.
BOOL platformQuitPending();

// --- work on a stack of its own -------------------------------------------------------
// Such work runs on a fiber: fn(context) on a stack of its own, on the UI
// thread, for caller, until it first sleeps or returns. A fiber never
// nests a loop: its looks at the queue (PeekMessage, GetMessage,
// WaitMessage, MsgWaitForMultipleObjects) give the thread back to the loop
// of the thread's own stack that resumed it (the main loop, a person's box,
// dialog or menu), take none of the user's input and serve none of the
// queue's messages; no modal box or dialog runs on it (it answers at once
// as nobody answers: Cancel, else No, else its only button). The waits that
// take any message resume each sleeping fiber once a handler ran there,
// once its sleep ran out or once its caller went. FALSE when no fiber could
// be made, or when called on a fiber.
BOOL platformRunFiber(void (*fn)(void*), void* context, PlatformCaller* caller);
BOOL platformOnFiber();
// On a fiber: sleeps until a handler ran on the thread's own stack, ms
// passed or its caller went. At once while the fibers wind up, and off a
// fiber.
void platformFiberSleep(DWORD ms);
// Resumes every fiber until each has returned, with its waits ending at
// once (platformFibersWindingUp), so that each unwinds its own stack
// before what it holds is freed: when the main loop has ended, and by
// platformResetUi. A waiting loop that sees it ends as on the quit.
void platformWindUpFibers();
BOOL platformFibersWindingUp();

// --- the user's input and the loops that take it ------------------------------------
// Keys and clicks wait in the queue for a loop that may deliver them; none
// is dropped. A loop that handles them itself (a message box's dialog
// manager, a menu's tracking, a drag, a press on a button or a frame) owns
// them while it runs: a loop nested in what it dispatches (another client's
// call served meanwhile, and that call's waits) leaves them queued, and they
// come to the owning loop once the nested one has returned. A loop that
// dispatches input as every wait does, through the class library's
// pre-translation (the main loop, a class-library dialog), does not own it:
// a wait nested in it delivers input the same way it would. The loop says
// which it is while it runs (a scope, innermost last). A call's fiber takes
// no input at all; the loops a fiber's code enters are its own, saved and
// put back with the rest of its state at each switch.
void platformEnterInputLoop(BOOL ownsInput);
void platformLeaveInputLoop();
struct PlatformInputLoop {
  explicit PlatformInputLoop(BOOL ownsInput) { platformEnterInputLoop(ownsInput); }
  ~PlatformInputLoop() { platformLeaveInputLoop(); }
  PlatformInputLoop(const PlatformInputLoop&) = delete;
  PlatformInputLoop& operator=(const PlatformInputLoop&) = delete;
};

// --- the display --------------------------------------------------------------------
// The display opens with the first top-level window shown, when DISPLAY is
// set and TESMARIN_NO_DISPLAY is not; or at once here. Without one, the
// program runs the same, unseen.
BOOL platformOpenDisplay(const char* name);
BOOL platformHasDisplay();
// Sends what was painted to the display and waits until the server has it.
void platformFlushDisplay();

// --- resources ------------------------------------------------------------------------
// The resource module registers these; without them, loads by resource id
// fail the way a missing resource fails (NULL).
typedef const void* (*PlatformDibProvider)(HINSTANCE instance, LPCSTR name, size_t* size);
void platformSetBitmapProvider(PlatformDibProvider provider);
// Icons and cursors by id for LoadIcon, LoadCursor, DrawIcon and the
// display's cursor: the picture's size, its hot spot (cursors) and its
// pixels, row by row from the top, as premultiplied 0xAARRGGBB words
// (transparent pixels 0), kept by the provider as long as the program runs.
// FALSE when there is no such picture.
struct PlatformPicture {
  int width;
  int height;
  int hotX;
  int hotY;
  const DWORD* pixels;
};
typedef BOOL (*PlatformPictureProvider)(UINT id, BOOL cursor, PlatformPicture* picture);
void platformSetPictureProvider(PlatformPictureProvider provider);

// --- printer --------------------------------------------------------------------------
// Where a printer context writes when neither CreateDC nor StartDoc names a
// file; NULL restores the default "print.pdf" in the home folder.
void platformSetPrinterOutput(const char* path);

// --- test hooks -------------------------------------------------------------------------
enum PlatformMsgKind {
  kMsgSent = 0,         // SendMessage on the owning thread (a direct call)
  kMsgSentOther = 1,    // SendMessage from another thread, served in a wait
  kMsgPosted = 2,       // taken from the queue and dispatched
};
// Called before every delivery to a window procedure through SendMessage or
// DispatchMessage (and the system's own sends), on the UI thread.
typedef void (*PlatformMessageSpy)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                   PlatformMsgKind kind, void* context);
void platformSetMessageSpy(PlatformMessageSpy spy, void* context);

// Input as the display would deliver it. Mouse points are screen
// coordinates; msg is one of WM_MOUSEMOVE..WM_MBUTTONUP (double clicks are
// made from the timing, as on the display).
void platformInjectMouse(UINT msg, int screenX, int screenY);
// A turn of the wheel over a screen point: delta is WHEEL_DELTA (120) per
// notch, positive away from the user.
void platformInjectWheel(int delta, int screenX, int screenY);
void platformInjectKey(UINT vk, BOOL down);
// A key whose characters the keyboard layout already made (1252 bytes, the
// display's input method): TranslateMessage gives them as WM_CHAR instead of
// the US-keyboard characters of vk. Empty text types nothing (a dead key).
// How many times MessageBeep was called since the program started.
int platformBeepCount();
void platformInjectKeyText(UINT vk, BOOL down, const char* text1252, size_t len);
// Moves the clock of timers and messages forward, so timer tests need not
// sleep.
void platformAdvanceClock(DWORD ms);
// Bound of the posted-message queue (default 10000).
void platformSetPostLimit(size_t limit);
// Size of the screen (default 1024 x 768; the display's own when there is one).
void platformSetScreenSize(int width, int height);

// Called once when the connection to the display is lost, before the
// program ends with status 1: the program takes down its sessions and
// services in its own order there, as it does at a normal exit.
typedef void (*PlatformDisplayLostHook)();
void platformSetDisplayLostHook(PlatformDisplayLostHook hook);

// Writes what the window shows (frame included) to a PNG file.
BOOL platformWindowToPng(HWND hwnd, const char* path);
// Writes a memory bitmap to a PNG file.
BOOL platformBitmapToPng(HBITMAP bitmap, const char* path);
// The colour at a point of the window's client area, as drawn.
COLORREF platformWindowPixel(HWND hwnd, int x, int y);

// Destroys every window, drops classes registered by the program, the queue,
// timers, hooks and state, and makes the calling thread the UI thread.
// For tests, between cases.
void platformResetUi();
// The thread that owns the windows.
DWORD platformUiThreadId();

// --- text for boxes --------------------------------------------------------------------
// The text with a line break put into every word wider than width pixels in
// the font selected into dc, so that a box wraps a word a server sent in one
// piece instead of cutting it or growing past the screen. Linear in the
// text's length.
std::string platformBreakLongWords(HDC dc, const char* text, int width);
