// The clipboard's display side: the program's text as the display's
// CLIPBOARD selection, and other programs' text read from it. It keeps an X
// connection of its own (opened once the program has a display) with one
// unmapped window, so selection traffic never mixes with the windows'
// events; its descriptor wakes the UI thread's waits like a socket.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/clipboard_impl.h"
#include "platform/ui/hooks.h"
#include "platform/ui/utf8text.h"

namespace tmclip {
namespace {

// How long a reading waits for the other program, and the most it takes.
constexpr int kReplyWaitMs = 2000;
// A limit of 16 * 1048576 = 16777216 bytes on the total gathered from an INCR transfer, not on a
// single chunk.
constexpr size_t kMaxIncoming = 16u << 20;

struct Bridge {
  Display* dpy = nullptr;
  // Set once a connection has been attempted, so a display that refused it is not asked again on
  // each clipboard call; displayReset clears it.
  bool tried = false;
  Window win = 0;
  int watchId = 0;
  Atom clipboard = 0, targets = 0, utf8 = 0, textAtom = 0, incr = 0, prop = 0, stamp = 0;
  // Separate from hasText: the selection can be held while the program has no text, and requests
  // for text are then refused.
  bool own = false;
  bool hasText = false;
  std::string text;  // 1252
};

// Allocated once and not destroyed at exit, so late calls during static destruction still find it.
Bridge& bridge() {
  static auto* b = new Bridge;
  return *b;
}

void handle(Bridge& b, XEvent& ev);

// The loop must empty the queue: Xlib may read several events off the descriptor at once, and
// those left queued would not make it readable again. The arguments are unused, which lets
// displayHeldElsewhere call this directly.
void onReadable(int, short, void*) {
  Bridge& b = bridge();
  if (!b.dpy) return;
  while (XPending(b.dpy)) {
    XEvent ev;
    XNextEvent(b.dpy, &ev);
    handle(b, ev);
  }
}

bool open(Bridge& b) {
  if (b.dpy) return true;
  // Without a display, tried stays false, so a call made before the program has one does not rule
  // out opening later.
  if (b.tried || !platformHasDisplay()) return false;
  b.tried = true;
  const char* name = getenv("DISPLAY");
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return false;
  b.dpy = dpy;
  b.win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
  // serverTime and the INCR loop wait for PropertyNotify on this window, which arrives only with
  // this mask selected.
  XSelectInput(dpy, b.win, PropertyChangeMask);
  b.clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  b.targets = XInternAtom(dpy, "TARGETS", False);
  b.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  b.textAtom = XInternAtom(dpy, "TEXT", False);
  b.incr = XInternAtom(dpy, "INCR", False);
  b.prop = XInternAtom(dpy, "TESMARIN_CLIPBOARD", False);
  b.stamp = XInternAtom(dpy, "TESMARIN_TIMESTAMP", False);
  b.watchId = platformWatchFd(ConnectionNumber(dpy), POLLIN, onReadable, nullptr);
  XFlush(dpy);
  return true;
}

// Waits for an event that `want` accepts, serving every other one meanwhile.
bool waitFor(Bridge& b, const std::function<bool(const XEvent&)>& want, XEvent& out) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  XFlush(b.dpy);
  for (;;) {
    // Queued events come before the poll, because events Xlib has already read no longer show on
    // the descriptor. An accepted event stays in out for the caller, and the others go through
    // handle, so other programs' requests are still answered during the wait.
    while (XPending(b.dpy)) {
      XNextEvent(b.dpy, &out);
      if (want(out)) return true;
      handle(b, out);
    }
    // The deadline is fixed at entry, so unrelated traffic cannot prolong the wait: after 1500 ms
    // of it, poll gets at most 500 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(b.dpy), POLLIN, 0};
    poll(&p, 1, int(left));
  }
}

// A time stamp from the server, for taking the selection as ICCCM asks.
Time serverTime(Bridge& b) {
  // Appending zero bytes changes no data but still makes the server send a PropertyNotify carrying
  // its current time. If that does not arrive within the wait, CurrentTime is used.
  XChangeProperty(b.dpy, b.win, b.stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  bool got = waitFor(
      b,
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == b.win && e.xproperty.atom == b.stamp;
      },
      ev);
  return got ? ev.xproperty.time : CurrentTime;
}

// Request sizes are counted in 4-byte units, and the extended size is 0 when the server lacks big
// requests. The 256 bytes taken off leave room for the request's own header: 65535 units give
// 262140 - 256 = 261884 bytes.
size_t maxPropertyBytes(Display* dpy) {
  long units = XExtendedMaxRequestSize(dpy);
  if (units <= 0) units = XMaxRequestSize(dpy);
  return size_t(units) * 4 - 256;
}

// Every request gets a SelectionNotify, even a refused one, so the requestor is not left waiting.
// The property stays None, meaning refusal, unless data was actually stored on the requestor's
// window.
void answer(Bridge& b, const XSelectionRequestEvent& req) {
  XSelectionEvent r{};
  r.type = SelectionNotify;
  r.display = req.display;
  r.requestor = req.requestor;
  r.selection = req.selection;
  r.target = req.target;
  r.time = req.time;
  r.property = None;
  // Older clients may send no property; the convention is then to use the target atom as the
  // property's name.
  Atom prop = req.property != None ? req.property : req.target;
  if (req.selection == b.clipboard && b.own) {
    if (req.target == b.targets) {
      Atom list[4] = {b.targets, b.utf8, XA_STRING, b.textAtom};
      // Format 32 data is passed to Xlib as an array of longs, which is what Atom is, even where a
      // long has 64 bits. Without text only TARGETS itself is listed.
      XChangeProperty(b.dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), b.hasText ? 4 : 1);
      r.property = prop;
    } else if (b.hasText && (req.target == b.utf8 || req.target == b.textAtom ||
                             req.target == XA_STRING)) {
      bool latin1 = req.target == XA_STRING;
      std::string data = latin1 ? latin1From1252(b.text.data(), b.text.size())
                                : utf8From1252(b.text.data(), b.text.size());
      // Text too big for one request is refused rather than cut.
      if (data.size() <= maxPropertyBytes(b.dpy)) {
        // A request for TEXT is answered as UTF8_STRING; the property's type tells the requestor
        // which encoding it got.
        XChangeProperty(b.dpy, req.requestor, prop, latin1 ? XA_STRING : b.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        r.property = prop;
      }
    }
  }
  XSendEvent(b.dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&r));
  XFlush(b.dpy);
}

void handle(Bridge& b, XEvent& ev) {
  if (ev.type == SelectionRequest) {
    answer(b, ev.xselectionrequest);
  } else if (ev.type == SelectionClear && ev.xselectionclear.selection == b.clipboard) {
    // A clear that arrives after the program took the selection back is old.
    if (XGetSelectionOwner(b.dpy, b.clipboard) == b.win) return;
    // The display state is cleared before the program is told, so own and hasText already show the
    // loss when clipboardTakenElsewhere runs.
    b.own = false;
    b.hasText = false;
    b.text.clear();
    clipboardTakenElsewhere();
  }
}

// Reads the whole property (format 8), deleting it; INCR transfers are
// followed chunk by chunk up to kMaxIncoming.
bool readProperty(Bridge& b, Atom& type, std::string& data) {
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* p = nullptr;
  // The length is in 4-byte units, so LONG_MAX / 4 asks for everything in one read. Deleting the
  // property matters for INCR: it tells the sender to begin with the first chunk.
  if (XGetWindowProperty(b.dpy, b.win, b.prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                         &format, &count, &after, &p) != Success)
    return false;
  bool incr = type == b.incr;
  if (!incr && format == 8 && p) data.assign(reinterpret_cast<char*>(p), count);
  if (p) XFree(p);
  // A missing property comes back with format 0 and fails here, while an empty one of format 8
  // succeeds with empty data.
  if (!incr) return format == 8;
  data.clear();
  for (;;) {
    XEvent ev;
    // Each chunk gets a fresh wait of kReplyWaitMs, so a long transfer may take longer in total.
    // Deletions also raise PropertyNotify, hence the check for PropertyNewValue.
    if (!waitFor(
            b,
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == b.win &&
                     e.xproperty.atom == b.prop && e.xproperty.state == PropertyNewValue;
            },
            ev))
      return false;
    p = nullptr;
    if (XGetWindowProperty(b.dpy, b.win, b.prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &count, &after, &p) != Success)
      return false;
    // A chunk of zero length marks the end of the transfer. Each read above deletes its chunk,
    // which asks the sender for the next one.
    bool done = count == 0;
    bool ok = format == 8 || done;
    if (ok && !done) {
      if (data.size() + count > kMaxIncoming) ok = false;
      else data.append(reinterpret_cast<char*>(p), count);
    }
    if (p) XFree(p);
    if (!ok) return false;
    if (done) return true;
  }
}

// Asks the owner for one target and waits for its SelectionNotify. out is written only on success,
// so displayReadText can try a second target after a failure.
bool convert(Bridge& b, Atom target, std::string& out) {
  // Removes any leftover from an earlier reading, so it cannot be taken for this answer.
  XDeleteProperty(b.dpy, b.win, b.prop);
  XConvertSelection(b.dpy, b.clipboard, target, b.prop, b.win, CurrentTime);
  XEvent ev;
  if (!waitFor(
          b,
          [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == b.win &&
                   e.xselection.selection == b.clipboard;
          },
          ev))
    return false;
  if (ev.xselection.property == None) return false;
  Atom type = 0;
  std::string data;
  if (!readProperty(b, type, data)) return false;
  // The encoding follows the type the owner actually stored, not the target asked for; anything
  // but STRING is read as UTF-8.
  out = type == XA_STRING ? text1252FromLatin1(data.data(), data.size())
                          : text1252FromUtf8(data.data(), data.size());
  return true;
}

}  // namespace

// The text is stored before ownership is requested, so it is ready when the first request arrives.
// With null the selection is still taken, which displaces the other program's text.
void displayClaim(const std::string* text1252) {
  Bridge& b = bridge();
  if (!open(b)) return;
  b.hasText = text1252 != nullptr;
  b.text = text1252 ? *text1252 : std::string();
  Time t = serverTime(b);
  XSetSelectionOwner(b.dpy, b.clipboard, b.win, t);
  // The server silently ignores a claim with an outdated time, so ownership is read back instead
  // of assumed.
  b.own = XGetSelectionOwner(b.dpy, b.clipboard) == b.win;
  XFlush(b.dpy);
}

bool displayHeldElsewhere() {
  Bridge& b = bridge();
  if (!open(b)) return false;
  // Handles events already waiting first, so a queued loss of the selection is processed before
  // the owner is asked for.
  onReadable(0, 0, nullptr);
  Window owner = XGetSelectionOwner(b.dpy, b.clipboard);
  return owner != None && owner != b.win;
}

bool displayReadText(std::string& text1252) {
  Bridge& b = bridge();
  if (!open(b)) return false;
  // UTF-8 goes first because STRING covers only Latin-1. An owner that never replies costs both
  // waits, about 4 seconds.
  return convert(b, b.utf8, text1252) || convert(b, XA_STRING, text1252);
}

void displayReset() {
  Bridge& b = bridge();
  // The watch is removed while the descriptor is still open; closing the display first would leave
  // a closed descriptor being watched.
  if (b.watchId) platformUnwatchFd(b.watchId);
  if (b.dpy) XCloseDisplay(b.dpy);
  b = Bridge();
}

}  // namespace tmclip
