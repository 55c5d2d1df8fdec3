// A small modeless "Please wait..." box with two lines of status text and a
// Cancel button, driven by a long operation on the user-interface thread:
// each text update also handles the messages waiting, and the operation
// polls whether the user cancelled. Cancelled, the box leaves the screen
// at once; its operation destroys it. While a box with Cancel is up it is a
// question (shell/heldboxes.h).
#pragma once

#include "shell/dialog3d.h"

class CProgressDlg;

class CProgressBox {
 public:
  CProgressBox(LPCSTR firstText, LPCSTR secondText, LPCSTR caption, HWND parent, BOOL cancelAllowed,
               BOOL disableParent);
  ~CProgressBox();
  CProgressBox(const CProgressBox&) = delete;
  CProgressBox& operator=(const CProgressBox&) = delete;

  BOOL create();
  // A null text stays as it is. Always TRUE; nothing happens once the box
  // window is gone.
  BOOL setText(LPCSTR firstText, LPCSTR secondText);
  BOOL isCancelled() const;
  void destroy();
  HWND window() const;

 private:
  CProgressDlg* dialog_;
};

// The "HEDIPBAR" progress bar control, registered once per process; its
// position is set by kProgressSetPos (wParam), from 0 to 100.
ATOM registerProgressBarClass(HINSTANCE module);
enum : UINT { kProgressSetPos = WM_USER + 2 };

enum : UINT {
  kProgressTemplateId = 8104,
  kProgressFirstTextId = 8002,
  kProgressSecondTextId = 8003,
  kStrCanceled = 32024,
};
