// The owner-drawn window that shows a lazily loaded item tree as an
// indented outline with connector lines. It keeps line objects only for the
// rows on screen, asks each item to paint its own row, and never waits for
// the server while it paints: it stops at the first row whose data has not
// arrived and goes on when the data comes or its wait timer fires. Every
// item list of the program derives from it.
#pragma once

#include <memory>
#include <vector>

#include "discuss/outlinelines.h"
#include "discuss/outlinestatemap.h"
#include "items/outlinesource.h"
#include "items/rowview.h"
#include "platform/mfc/afxgdi.h"
#include "platform/mfc/ctrl.h"
#include "platform/mfc/geometry.h"
#include "platform/mfc/wnd.h"
#include "shell/scrollbuttons.h"

class CItemMenu;

// The outline's window class.
constexpr const char* kOutlineViewClass = "outlinevw";
// Timers: the pending page-down and the wait for rows not loaded yet.
constexpr UINT_PTR kPageDownTimer = 3;
constexpr UINT_PTR kWaitTimer = 4;
// Command: expand everything below the focus row.
constexpr UINT kCmdExpandAll = 61264;
// Posted by a paint that showed another first row than the thumb stands for.
constexpr UINT kMsgPlaceThumb = WM_USER + 13;

// Focus line codes beside a line index.
enum : int {
  kFocusUnknown = -1,
  kFocusAbove = -2,  // just above the first line
  kFocusBelow = -3,  // below the last line
};

class COutlineView : public CScrollButtonsWnd, public CRowView {
 public:
  COutlineView(int indentStep, int connectorX, int connectorY);
  ~COutlineView() override;

  // Registers "outlinevw" once and creates the window with it, whatever
  // class name is given.
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* context = nullptr) override;

  // --- what derived lists answer ---
  virtual BOOL isExpanded(CItem* item);
  virtual BOOL clickLine(CDC* dc, int line, CPoint point, BOOL left);
  // TRUE when no row was painted.
  virtual BOOL paintRows();
  virtual CFont* currentFont() { return currentFont_; }
  virtual void drawConnector(CItem* item, int depth, int x, int top, int bottom);
  virtual void drawConnectorsToBottom(CItem* item, int bottom);
  virtual BOOL hasChildren(CItem* item);
  virtual BOOL keepsRowState() { return TRUE; }
  virtual void openLine(int x, int y, int line);
  virtual void focusChanging() {}
  virtual void focusChanged() {}
  virtual void updateScrollRange();
  virtual void updateScrollPos(CItem* item, int mode);
  virtual int rowCount() { return 0; }
  virtual int rowOfItem(CItem* item);
  virtual CItem* itemAtRow(int n, CItemRef& out);
  virtual BOOL acceptItem(CItem* item, UINT paintFlags, BOOL printing) { return TRUE; }
  // Printing: the start row for the range (0 everything, 1 the current
  // row's top-level row and below it, 2 the current row alone) and what the
  // rows print with; the label at the top of every page.
  virtual void beginPrint(CItemRef& start, int range, CDC* dc);
  virtual void endPrint();
  virtual void printPageLabel(CDC* dc, int page);
  virtual void paintStopped();
  virtual void paintDone();
  // A page-down found the rows below on their way and waits for them; it
  // goes on at the next paint (their arrival repaints a loading window) or
  // on its retry timer.
  virtual void pageDownWaiting() {}
  virtual void pageDownEnded() {}
  virtual BOOL onWaitTimer();
  virtual void expansionChanged() {}
  // The marks a row wears beside the focus, whoever draws it: the right
  // button's row while its menu is up (and a list's drop target).
  virtual UINT rowMarks(CItem* item, int line);

  // --- the source ---
  // The row-state bits stay claimed in the source's pool while the view
  // lives: the pool must outlive the view, or stateMap().detach() first.
  BOOL setSource(COutlineSource* source, BOOL clearState);
  COutlineSource* source() const { return source_; }
  COutlineStateMap& stateMap() { return stateMap_; }

  // --- lines and geometry ---
  CItem* getCurrentNode() const;
  CRect lineRect(int i);
  int lineFromPoint(CPoint point);
  int lineOfItem(CItem* item);
  // The depth of the row; x becomes where it starts.
  int indentOf(CItem* item, int& x);
  BOOL hitsExpander(CItem* item, int x);
  void invalidateFromLine(int line);
  void invalidateBelowLines();
  // The rows that did not paint, once their data has come.
  void invalidateUnpainted();
  void resetLines();
  void drawLine(CDC* dc, UINT flags, int i);
  void redrawLine(UINT flags, int i);
  // TRUE when any row changed.
  BOOL setExpanded(CItem* item, BOOL expand, BOOL subtree);
  // Shows the right button's menu at the client point and, once it is
  // gone and its command has run, ends the context highlight; nothing
  // more when the list went meanwhile.
  void trackContextMenu(CItemMenu& menu, CPoint point);
  void endContextHighlight();

  // --- fonts rows select while they draw ---
  CFont* selectLineFont(CFont* font);
  void restoreLineFont();

  // --- walks in outline order (collapsed rows are passed over) ---
  CItem* nextRow(CItem* item, BOOL ignoreExpansion, CItemRef& out);
  CItem* prevRow(CItem* item, CItemRef& out);
  CItem* lastRow(CItemRef& out);
  // The same without asking the server: notLoaded tells that the walk
  // stopped at a row whose neighbours have not arrived.
  CItem* nextRowLoaded(CItem* item, CItemRef& out, BOOL& notLoaded);
  CItem* prevRowLoaded(CItem* item, CItemRef& out, BOOL& notLoaded);

  // --- printing ---
  // Print ranges of the print dialog.
  enum PrintRange { kPrintAll = 0, kPrintDiscussion = 1, kPrintItem = 2 };
  // Margins of every page, in hundredths of an inch.
  static constexpr int kPrintMargin = 50;
  // Prints the range from the start row on the printer context, which the
  // call takes over (and deletes). The pages printed, or -1 after an error
  // or a cancel (the document is then aborted).
  int printOutline(HDC printer, int range, CItem* start);
  BOOL isPrinting() const { return printing_; }

  // --- keys, mouse and scrolling ---
  void setFocusLine(CItem* item, int index, BOOL stepwise);
  void scrollToTop(CItem* item, int mode);
  void revealFocusAtBottom();
  CItem* findPageTop(CItem* item, CItem* stop, CItemRef& out);
  // Lays the row out without drawing: its new line object, height and right edge.
  COutlineLine* measureRow(CItem* item, int& height, int& right);
  void scrollContentUp(int d);
  void scrollContentDown(int d);
  void lineUp();
  void lineDown();
  void pageUp(CItem* item, BOOL moveFocus);
  void pageDown(CItem* item, BOOL moveFocus);
  void goToHome();
  void goToEnd();
  void moveFocusUp();
  void moveFocusDown();

  // --- state the lists and tests read ---
  const COutlineLines& lines() const { return lines_; }
  CItem* focusItem() const { return focusItem_.get(); }
  int focusLine() const { return focusLine_; }
  // The row a right click marked for its menu, while the menu is up: its
  // line (-1 when it is not on screen, or none is marked), whether one is
  // marked, and its item (null once the item has left the tree).
  int contextLine() const;
  BOOL hasContextRow() const { return contextMarked_; }
  CItem* contextItem() const;
  CItem* paintStart() const { return paintStart_.get(); }
  BOOL waitTimerRunning() const { return waitTimer_ != 0; }
  BOOL pageDownPending() const { return !pendingPageDown_.isNull(); }
  const CRect& unpaintedRect() const { return unpainted_; }
  COLORREF connectorColour() const { return connectorColour_; }
  int leftMargin() const { return leftMargin_; }
  void setLeftMargin(int x) { leftMargin_ = x; }
  int printTemplate() const { return printTemplate_; }
  // The client rectangle less the button column.
  void rowClientRect(CRect& rect);

  // --- CRowView ---
  CDC* rowDC() override { return dc_; }
  CDC* rowMemoryDC() override { return dc_ ? &memDC_ : nullptr; }
  int rowAreaWidth() override;
  COutlineSource* rowSource() override { return source_; }

 protected:
  // A walk over the source may wait for rows the server still has, and the
  // window may close meanwhile, deleting this view: code after such a step
  // takes its window first and touches nothing of the view once it went.
  static bool windowWent(HWND self) { return self && !::IsWindow(self); }
  // The same, or the list let go of its source meanwhile (a refresh, a
  // close): the walk stops there.
  bool walkStopped(HWND self) const { return windowWent(self) || !source_; }

  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnSysColorChange();
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnExpandAll();
  afx_msg LRESULT OnPlaceThumb(WPARAM, LPARAM);
  afx_msg void OnFilePrint();
  afx_msg void OnUpdateFilePrint(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

  // Binds the context for drawing rows and unbinds it.
  void beginDraw(CDC* dc);
  void endDraw();
  BOOL isDrawing() const { return dc_ != nullptr; }
  // The paint loop over the lines and on into the outline.
  BOOL paintLines();
  void drawRow(CItem* item, int& y, int index);
  void onButtonDown(CPoint point, BOOL left);
  void updateConnectorPen();
  // Binds one client context for a run of measurements, unless one is
  // bound; FALSE when nothing was bound (then nothing is to be unbound).
  BOOL bindForMeasuring(std::unique_ptr<CClientDC>& client);
  void startWaitTimer();
  void stopWaitTimer();
  // Tries the waiting page-down again.
  void resumePageDown();
  // The next sibling of node follows in the outline (for connectors);
  // never asks the server.
  BOOL continuesBelow(CItem* node);
  int stepsCovering(int amount);
  // Moves the lines up by d (see COutlineLines::scrollUp).
  void shiftLinesUp(int d);
  // The thumb for the first row shown, or the row painting starts from.
  void placeThumbAtFirstRow();
  // The outline's last row is on screen down to its end.
  BOOL showsOutlineEnd();
  // The last line becomes the focus line.
  void focusLastLine();
  // Moves the contents of the row client area by dy pixels.
  void scrollPixels(int dy);

  // Connector table: per depth, where the vertical line of its children
  // begins (-1 none). It grows with the deepest row painted, so a thread
  // of any depth stays inside it.
  int connectorAt(int depth) const;
  void setConnector(int depth, int y);

  int leftMargin_ = 2;
  int topY_ = 0;
  CDC* dc_ = nullptr;
  CDC memDC_;
  CPen connectorPen_;
  COLORREF connectorColour_ = RGB(192, 192, 192);
  CPen* oldPen_ = nullptr;
  BOOL printing_ = FALSE;
  // The page's width and height in hundredths of an inch while printing.
  int printWidth_ = 0, printHeight_ = 0;
  std::vector<int> connectors_;
  COutlineLines lines_;
  CItemRef focusItem_;
  int focusLine_ = kFocusUnknown;
  // Held by item, not by line: rows move and go while the menu is up.
  CItemRef contextItem_;
  BOOL contextMarked_ = FALSE;
  CItemRef paintStart_;
  int printTemplate_ = 0;
  int indentStep_;
  int connectorX_;
  int connectorY_;
  int scrollReentry_ = 0;
  CRect unpainted_{-1, 0, 0, 0};
  CRect connectorStrip_{-1, 0, 0, 0};
  UINT_PTR waitTimer_ = 0;
  CItemRef pendingPageDown_;
  BOOL pendingMoveFocus_ = FALSE;
  COutlineStateMap stateMap_;
  UINT selectionFlag_ = 4;
  BOOL repaintPending_ = FALSE;
  COutlineSource* source_ = nullptr;
  CFont* currentFont_ = nullptr;
  CFont* restoreFont_ = nullptr;
  // The id of the row the scroll thumb was last placed for (0: the top;
  // an id, as the row may go with its session), whether it was placed
  // since the view was made, and a placing on its way.
  DWORD thumbRowId_ = 0;
  BOOL thumbPlaced_ = FALSE;
  BOOL thumbPosted_ = FALSE;
};
