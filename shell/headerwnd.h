// A strip of column captions above one hosted child window. The captions
// come from the string table ('|'-ended pieces); the columns are measured
// from sample texts under the next id and anchored to the right edge.
#pragma once

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/runtimeclass.h"
#include "platform/mfc/wnd.h"

class CHeaderWnd : public CWnd {
  DECLARE_DYNCREATE(CHeaderWnd)

 public:
  static constexpr int kMaxCaptions = 4;
  static constexpr int kMaxCaptionText = 80;

  CHeaderWnd();
  // Deletes the hosted child if it is still there.
  ~CHeaderWnd() override;

  // Captions from string id, column widths from the samples of id + 1.
  void setCaptions(UINT id);
  // Hosts child (the header owns it from now on) as a visible child window.
  BOOL createChild(CWnd* child);
  CWnd* child() const { return child_; }

  // Without the strip the child has the whole client area.
  void setStripVisible(BOOL visible);
  BOOL stripVisible() const { return visible_; }
  int stripHeight() const { return visible_ ? stripHeight_ : 0; }
  int captionCount() const { return captionCount_; }
  const CString& caption(int index) const { return captions_[index]; }

  // Where caption index starts: the first at a small indent, the others at
  // their distance from the right edge.
  virtual int captionX(int index);
  virtual void drawCaptions(CDC* dc);

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnDestroy();

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void layoutChild(int cx, int cy);

  CWnd* child_ = nullptr;
  int firstCaptionX_ = 3;
  BOOL visible_ = TRUE;
  CString captions_[kMaxCaptions];
  // positions_[j]: how far caption j starts from the right edge (0 for the first).
  int positions_[kMaxCaptions] = {};
  int captionCount_ = 0;
  int stripHeight_ = 0;
  int clientWidth_ = 0;
};
