// The program's clipboard. It lives on the UI thread, like the windows that
// open it; the display side (clipboard_x11.cpp) answers other programs.
#include "platform/ui/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/clipboard_impl.h"

namespace {

struct Entry {
  UINT format;
  HANDLE data;
};

struct Clip {
  std::mutex m;
  bool open = false;
  HWND openBy = nullptr;
  HWND owner = nullptr;
  bool changed = false;  // emptied or set since it was opened
  std::vector<Entry> entries;
  HANDLE fetched = nullptr;  // text read from another program, kept until replaced
  std::map<std::string, UINT> byName;
  std::map<UINT, std::string> names;
  UINT nextFormat = 0xC000;
};

Clip& clip() {
  static auto* c = new Clip;
  return *c;
}

// Frees the data; returns the owner to tell, if any.
HWND dropAll(Clip& c) {
  for (Entry& e : c.entries) GlobalFree(e.data);
  c.entries.clear();
  if (c.fetched) GlobalFree(c.fetched);
  c.fetched = nullptr;
  HWND old = c.owner;
  c.owner = nullptr;
  return old;
}

void tellOwner(HWND owner) {
  if (owner && IsWindow(owner)) SendMessageA(owner, WM_DESTROYCLIPBOARD, 0, 0);
}

Entry* find(Clip& c, UINT format) {
  for (Entry& e : c.entries)
    if (e.format == format) return &e;
  return nullptr;
}

// The text of a CF_TEXT block: up to its first NUL, never past its end.
std::string textOf(HANDLE h) {
  size_t size = GlobalSize(h);
  auto* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return std::string();
  size_t n = strnlen(p, size);
  std::string s(p, n);
  GlobalUnlock(h);
  return s;
}

// Another program holds the display's clipboard, and this program has not
// just changed its own (the change reaches the display on close).
bool heldElsewhere(Clip& c) {
  {
    std::lock_guard<std::mutex> g(c.m);
    if (c.open && c.changed) return false;
  }
  return tmclip::displayHeldElsewhere();
}

}  // namespace

namespace tmclip {

void clipboardTakenElsewhere() {
  Clip& c = clip();
  HWND old;
  {
    std::lock_guard<std::mutex> g(c.m);
    old = dropAll(c);
  }
  tellOwner(old);
}

}  // namespace tmclip

BOOL OpenClipboard(HWND owner) {
  Clip& c = clip();
  std::lock_guard<std::mutex> g(c.m);
  if (c.open && c.openBy != owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!c.open) c.changed = false;
  c.open = true;
  c.openBy = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  Clip& c = clip();
  std::string text;
  bool claim, hasText = false;
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!c.open) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    c.open = false;
    c.openBy = nullptr;
    claim = c.changed;
    c.changed = false;
    if (Entry* e = find(c, CF_TEXT)) {
      text = textOf(e->data);
      hasText = true;
    }
  }
  // Other programs see the change once the clipboard is closed, when the
  // data is complete.
  if (claim) tmclip::displayClaim(hasText ? &text : nullptr);
  return TRUE;
}

BOOL EmptyClipboard() {
  Clip& c = clip();
  HWND old;
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!c.open) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    old = dropAll(c);
    c.owner = c.openBy;
    c.changed = true;
  }
  tellOwner(old);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Clip& c = clip();
  std::lock_guard<std::mutex> g(c.m);
  if (!c.open) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  // Data rendered on request is not offered: every caller gives its data.
  if (!data || format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Entry* e = find(c, format)) {
    if (e->data != data) GlobalFree(e->data);
    e->data = data;
  } else {
    c.entries.push_back(Entry{format, data});
  }
  c.changed = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  Clip& c = clip();
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!c.open) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
  }
  if (heldElsewhere(c)) {
    // Another program's clipboard: only its text comes in.
    tmclip::clipboardTakenElsewhere();
    if (format != CF_TEXT) return nullptr;
    std::string text;
    if (!tmclip::displayReadText(text)) return nullptr;
    // The program's text ends its lines with CR LF; other programs' with LF.
    text = withCrLf(text);
    HANDLE h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!h) return nullptr;
    auto* p = static_cast<char*>(GlobalLock(h));
    memcpy(p, text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    std::lock_guard<std::mutex> g(c.m);
    if (c.fetched) GlobalFree(c.fetched);
    c.fetched = h;
    return h;
  }
  std::lock_guard<std::mutex> g(c.m);
  Entry* e = find(c, format);
  return e ? e->data : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Clip& c = clip();
  {
    std::lock_guard<std::mutex> g(c.m);
    if (find(c, format)) return TRUE;
    if (format != CF_TEXT) return FALSE;
  }
  return heldElsewhere(c);
}

int CountClipboardFormats() {
  Clip& c = clip();
  if (heldElsewhere(c)) return 1;
  std::lock_guard<std::mutex> g(c.m);
  return int(c.entries.size());
}

UINT EnumClipboardFormats(UINT format) {
  Clip& c = clip();
  {
    std::lock_guard<std::mutex> g(c.m);
    if (!c.open) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return 0;
    }
  }
  if (heldElsewhere(c)) return format == 0 ? CF_TEXT : 0;
  std::lock_guard<std::mutex> g(c.m);
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return c.entries.empty() ? 0 : c.entries.front().format;
  for (size_t i = 0; i + 1 < c.entries.size(); ++i)
    if (c.entries[i].format == format) return c.entries[i + 1].format;
  return 0;
}

HWND GetClipboardOwner() {
  Clip& c = clip();
  std::lock_guard<std::mutex> g(c.m);
  return c.owner && IsWindow(c.owner) ? c.owner : nullptr;
}

HWND GetOpenClipboardWindow() {
  Clip& c = clip();
  std::lock_guard<std::mutex> g(c.m);
  return c.open ? c.openBy : nullptr;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key(name);
  for (char& ch : key) ch = char(charUpper1252((unsigned char)ch));
  Clip& c = clip();
  std::lock_guard<std::mutex> g(c.m);
  auto it = c.byName.find(key);
  if (it != c.byName.end()) return it->second;
  if (c.nextFormat > 0xFFFF) return 0;
  UINT id = c.nextFormat++;
  c.byName[key] = id;
  c.names[id] = name;
  return id;
}

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
  Clip& c = clip();
  std::lock_guard<std::mutex> g(c.m);
  auto it = c.names.find(format);
  if (it == c.names.end() || !buffer || size <= 0) return 0;
  int n = int(std::min<size_t>(it->second.size(), size_t(size - 1)));
  memcpy(buffer, it->second.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

void platformResetClipboard() {
  Clip& c = clip();
  {
    std::lock_guard<std::mutex> g(c.m);
    dropAll(c);
    c.open = false;
    c.openBy = nullptr;
    c.changed = false;
    c.byName.clear();
    c.names.clear();
    c.nextFormat = 0xC000;
  }
  tmclip::displayReset();
}
