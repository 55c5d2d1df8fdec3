// The base of dialogs whose frame the user may resize: controls registered
// with anchor flags keep their distance to the right or bottom edge, or a
// fixed share of the client size, whenever the dialog is sized.
#pragma once

#include <vector>

#include "shell/dialog3d.h"

class CResizableDialog : public CDialog3D {
 public:
  enum {
    kShareWidth = 0x01,   // width := client width x share / 64
    kShareHeight = 0x02,  // height := client height x share / 64
    kMoveRight = 0x04,    // keeps the right gap, width kept
    kMoveDown = 0x08,     // keeps the bottom gap, height kept
    kStretchRight = 0x10, // right edge keeps its gap, left edge stays
    kStretchDown = 0x20,  // bottom edge keeps its gap, top edge stays
    kRepaint = 0x40,      // invalidated with erase after moving
  };

  CResizableDialog(UINT templateId, CWnd* parent = nullptr) : CDialog3D(templateId, parent) {}

  // Measures the control against the client area as it is now; an unknown
  // id is ignored. Call it from OnInitDialog, before the user can resize.
  void addControl(int id, int flags);

 protected:
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  struct Anchor {
    int id;
    int flags;
    int rightGap, bottomGap;
    int widthShare, heightShare;  // 64ths of the client size
  };
  CRect controlRect(HWND control) const;
  std::vector<Anchor> anchors_;
};
