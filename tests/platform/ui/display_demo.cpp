// A window with known drawing and text for the display test: with a display
// it shows the window, says where its client area is ("READY x y") and runs
// until closed or for a while; with "--png FILE" it draws unseen and writes
// the picture instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace {

HFONT bigFont() {
  LOGFONTA lf{};
  lf.lfHeight = -24;
  lf.lfWeight = FW_BOLD;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  return CreateFontIndirectA(&lf);
}

LRESULT mainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      RECT r{20, 20, 120, 80};
      FillRect(dc, &r, red);
      DeleteObject(red);
      HFONT f = bigFont();
      HGDIOBJ old = SelectObject(dc, f);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 255));
      TextOutA(dc, 20, 100, "Hello, display", 14);
      SelectObject(dc, old);
      DeleteObject(f);
      EndPaint(h, &ps);
      return 0;
    }
    // Input is reported so the display test can see it arrive.
    case WM_LBUTTONDOWN:
      printf("CLICK %d %d\n", GET_X_LPARAM(l), GET_Y_LPARAM(l));
      fflush(stdout);
      return 0;
    case WM_CHAR:
      printf("CHAR %c\n", char(w));
      fflush(stdout);
      return 0;
    case WM_CLOSE:
      printf("CLOSE\n");
      fflush(stdout);
      break;
    case WM_TIMER:
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  const char* png = argc == 3 && !strcmp(argv[1], "--png") ? argv[2] : nullptr;
  if (!png && !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = mainProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "DisplayDemo";
  RegisterClassA(&wc);
  WNDCLASSA kid = wc;
  kid.lpfnWndProc = DefWindowProcA;
  kid.hbrBackground = CreateSolidBrush(RGB(0, 160, 0));
  kid.lpszClassName = "DisplayDemoKid";
  RegisterClassA(&kid);
  HWND main = CreateWindowExA(0, "DisplayDemo", "Tesmarin display test", WS_OVERLAPPEDWINDOW,
                              40, 40, 400, 300, nullptr, nullptr, nullptr, nullptr);
  CreateWindowExA(0, "DisplayDemoKid", "", WS_CHILD | WS_BORDER | WS_VISIBLE, 150, 20, 100, 60,
                  main, nullptr, nullptr, nullptr);
  ShowWindow(main, SW_SHOW);
  UpdateWindow(main);
  if (png) return platformWindowToPng(main, png) ? 0 : 1;
  platformFlushDisplay();
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  RECT wr;
  GetWindowRect(main, &wr);
  printf("READY %ld %ld %ld %ld\n", long(origin.x), long(origin.y), long(wr.left), long(wr.top));
  fflush(stdout);
  SetTimer(main, 1, 30000, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return 0;
}
