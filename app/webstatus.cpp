#include "app/webstatus.h"

#include <cstring>

#include "internet/browserstatus.h"
#include "app/mainframe.h"

namespace {

void showOnStatusBar(const char* text) {
  CStatusBar* bar = getMainStatusBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  const CString shown = bar->GetPaneText(0);
  if (std::strncmp(text, shown, (size_t)shown.GetLength()) == 0) {
    // Progress only adds to the text: no erase, so it does not flicker.
    bar->SetPaneText(0, text, FALSE);
    bar->Invalidate(FALSE);
  } else {
    bar->SetPaneText(0, text, TRUE);
  }
  // Loaders report from inside long-running code: paint now.
  bar->UpdateWindow();
}

}  // namespace

void installBrowserStatusBar() { setBrowserStatusShow(showOnStatusBar); }
