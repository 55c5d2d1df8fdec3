// The window that shows one loaded page of the Web pane: the page is laid
// out into lines by the window's width and drawn; a picture is drawn alone.
// It follows links, finds text, scrolls by keys and prints in sheets.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/view.h"
#include "webdoc/formfields.h"
#include "webdoc/layoutitem.h"

class HtmlDocument;
class InternetDoc;

class InternetView : public CScrollView {
  DECLARE_DYNAMIC(InternetView)

 public:
  BOOL OnPreparePrinting(CPrintInfo* info) override { return DoPreparePrinting(info); }
};

class HTMLView : public InternetView {
  DECLARE_DYNCREATE(HTMLView)

 public:
  using Lines = LayoutLines;
  // Within this time after a new page starts to come, a release of the
  // mouse button does not follow a link.
  static constexpr DWORD clickGuardMs = 256;

  HTMLView();
  ~HTMLView() override;

  InternetDoc* document() const;
  // Lays the page out (on dc, or a client-area context) by the window's
  // width; TRUE when it scrolled to the fragment.
  BOOL layout(CDC* dc);
  // The line builder alone, for a given width.
  void buildLines(CDC* dc, const HtmlDocument* page, int width);
  // Lays out what came of the page since the last layout.
  void extendLines(CDC* dc, const HtmlDocument* page, int width);
  const Lines* lines() const { return lines_.get(); }
  // The item under a point of the page (y from the document's top), and
  // the point relative to the item's left edge and its line's top.
  LayoutItem* hitTest(int x, int y, POINT* out);
  // Total height of the laid-out page.
  int documentHeight() const;

  // The next match of text in the page; FALSE (with "Not found") when
  // there is none, after which the search starts at the top again.
  BOOL findNext(const CString& text, BOOL matchCase);
  LayoutItem* foundItem() const { return found_; }
  int foundStart() const { return foundStart_; }
  int foundLength() const { return foundLength_; }
  // Follows the link under a point of the client area.
  BOOL clickAt(CPoint client);
  // The status line over a client point: the link's address, or cleared once.
  BOOL showLinkAt(CPoint client);

  int progressThreshold() const { return progressThreshold_; }
  int relayoutCount() const { return relayouts_; }
  // Items measured by every layout so far: the work laying out costs.
  long long itemsMeasured() const { return itemsMeasured_; }
  BOOL isPrinting() const { return printing_; }
  void setPageComplete(BOOL complete) { pageComplete_ = complete; }
  FormFieldSet& formFields() { return formFields_; }

  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // Text of the page's link under the mouse is on the status line.
  static bool statusShowsLink;
  static DWORD noClickBefore;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg LRESULT OnFindMessage(WPARAM wParam, LPARAM lParam);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnPaint();
  // Enabled while a page is shown and no printout is being laid out.
  afx_msg void OnUpdateFilePrint(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  friend class LayoutItem;
  friend class ImageItem;
  void clearFind();
  void drawLines(CDC* dc);
  void scrollToLine(int top);

  std::unique_ptr<Lines> lines_;
  std::unique_ptr<Lines> savedLines_;
  FormFieldSet savedFields_;
  int lastWidth_ = 0;
  int progressCount_ = 0;
  int progressThreshold_ = 0;
  int relayouts_ = 0;
  // What came is shown at least this often while a page keeps coming.
  static constexpr DWORD kShowEveryMs = 250;
  // When the last layout ended.
  DWORD lastLayoutEnd_ = 0;
  int fragmentState_ = 0;
  CString fragmentText_;
  // Where the search for the fragment goes on: a line and its top.
  size_t fragmentLine_ = 0;
  int fragmentY_ = 4;
  // Where the last layout took its lines back to.
  LayoutLines::Resume rewoundTo_;
  long long itemsMeasured_ = 0;
  CString lastSearch_;
  size_t findLine_ = 0;
  size_t findItem_ = 0;
  LayoutItem* found_ = nullptr;
  int foundStart_ = 0;
  int foundLength_ = 0;
  BOOL printing_ = FALSE;
  int pageTop_ = -1;
  int pageBottom_ = 0;
  int printWidth_ = 0;
  BOOL pageComplete_ = FALSE;
  FormFieldSet formFields_;

 public:
  // The find highlight as the text items draw it.
  bool highlights(const LayoutItem* item) const { return !printing_ && found_ == item; }
};

namespace htmlview {
extern HTMLView* currentView;
}
