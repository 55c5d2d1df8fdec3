// Two copies of this program share text through the display's clipboard.
//   clipboard_demo serve   puts text and a private format on the clipboard,
//                          says READY, and when another program takes the
//                          clipboard says LOST and prints the text it finds
//                          there (GOT <hex>).
//   clipboard_demo read    prints the clipboard's text (TEXT <hex>) and
//                          whether the private format came along (PRIVATE
//                          yes/no), then puts its own text there and keeps
//                          serving it for a few seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/clipboard.h"
#include "platform/ui/hooks.h"

namespace {

const char kServed[] = "Caf\xE9 \x80 5 \x97 ok";
const char kReplied[] = "Gr\xFC\xDF" "e back";

std::string hex(const char* s) {
  std::string out;
  char b[3];
  for (; *s; ++s) {
    snprintf(b, sizeof b, "%02x", (unsigned char)*s);
    out += b;
  }
  return out;
}

void put(HWND owner, const char* text, bool withPrivate) {
  OpenClipboard(owner);
  EmptyClipboard();
  size_t n = strlen(text) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  memcpy(GlobalLock(h), text, n);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  if (withPrivate) {
    HGLOBAL p = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    SetClipboardData(RegisterClipboardFormatA("Tesmarin"), p);
  }
  CloseClipboard();
}

void printText(const char* tag, HWND owner) {
  if (!OpenClipboard(owner)) {
    printf("%s <not open>\n", tag);
    return;
  }
  HANDLE h = GetClipboardData(CF_TEXT);
  printf("%s %s\n", tag, h ? hex(static_cast<const char*>(GlobalLock(h))).c_str() : "<none>");
  if (h) GlobalUnlock(h);
  CloseClipboard();
  fflush(stdout);
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROYCLIPBOARD && GetWindowLongPtrA(h, GWLP_USERDATA) == 1) {
    printf("LOST\n");
    fflush(stdout);
    PostMessageA(h, WM_USER, 0, 0);
    return 0;
  }
  if (m == WM_USER) {
    printText("GOT", h);
    PostQuitMessage(0);
    return 0;
  }
  if (m == WM_TIMER) {
    PostQuitMessage(1);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: clipboard_demo serve|read (with a display)\n");
    return 2;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = "ClipDemo";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "ClipDemo", "clipboard", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                           nullptr, nullptr, nullptr);
  bool serve = !strcmp(argv[1], "serve");
  if (serve) {
    put(w, kServed, true);
    SetWindowLongPtrA(w, GWLP_USERDATA, 1);
    printf("READY\n");
    fflush(stdout);
  } else {
    printText("TEXT", w);
    printf("PRIVATE %s\n", IsClipboardFormatAvailable(RegisterClipboardFormatA("Tesmarin")) ? "yes" : "no");
    fflush(stdout);
    put(w, kReplied, false);
  }
  SetTimer(w, 1, serve ? 20000 : 4000, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  return int(msg.wParam);
}
