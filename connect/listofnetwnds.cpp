/*
 * Sends keep-alives for the listed client windows from the timer of one hidden window. create
 * makes the window and stores this object's address in it; windowProc reads that address back and
 * passes WM_TIMER to OnTimer, which walks the shared list behind netWndList. The list holds plain
 * pointers, so clearing it destroys no client window.
 */
#include "connect/listofnetwnds.h"

#include "connect/netwnd.h"
#include "shell/inifile.h"

CListOfNetWnds* listOfNetWnds = nullptr;

namespace {
const char kClassName[] = "KXNetListWnd";
const char kTitle[] = "KXNetCListOfNetWnds";
}  // namespace

std::vector<CClientNetWnd*>& netWndList() {
  static std::vector<CClientNetWnd*> list;
  return list;
}

CListOfNetWnds::~CListOfNetWnds() {
  netWndList().clear();
  if (hwnd_ && IsWindow(hwnd_)) {
    if (timer_) KillTimer(hwnd_, kTimerId);
    // Detached first, so that the WM_DESTROY sent by DestroyWindow finds no object and windowProc
    // leaves this one alone.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
}

BOOL CListOfNetWnds::create() {
  if (created_ && hwnd_ && IsWindow(hwnd_)) return TRUE;
  WNDCLASSA wc{};
  if (!GetClassInfoA(nullptr, kClassName, &wc)) {
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
  }
  hwnd_ = CreateWindowExA(0, kClassName, kTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  created_ = hwnd_ != nullptr;
  if (!created_) {
    keepAlive_ = purge_ = 0;
    return FALSE;
  }
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, LONG_PTR(this));
  CIniFile ini;
  keepAlive_ = WORD(ini.getInt("Network", "KeepAliveFrequency", 2));
  purge_ = WORD(ini.getInt("Network", "PurgeFrequency", 15));
  timer_ = SetTimer(hwnd_, kTimerId, kTimerPeriod, nullptr);
  return TRUE;
}

void CListOfNetWnds::OnTimer(UINT_PTR) {
  // A copy: a send may not change the list, but a window may go meanwhile.
  std::vector<CClientNetWnd*> windows = netWndList();
  for (CClientNetWnd* w : windows) {
    // Compares pointers only: w may be gone after an earlier send, so this test has to come before
    // w->mode().
    bool stillListed = false;
    for (CClientNetWnd* x : netWndList()) stillListed |= x == w;
    if (stillListed && w->mode() == CSessionWnd::kClientMode && w->sessionCount() > 0)
      w->sendKeepAlives(keepAlive_);
  }
  // Idle sessions are purged only by answering windows, which this program
  // never makes.
}

LRESULT CListOfNetWnds::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CListOfNetWnds*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self && msg == WM_TIMER) {
    self->OnTimer(UINT_PTR(wParam));
    return 0;
  }
  // When something else destroys the window, the state returns to empty, so a later create makes a
  // new window and timer.
  if (self && msg == WM_DESTROY) {
    self->hwnd_ = nullptr;
    self->created_ = FALSE;
    self->timer_ = 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}
