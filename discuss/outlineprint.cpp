// File > Print of an outline: the rows of the chosen range, painted as on
// screen at a fixed scale of hundredths of an inch, page after page, with a
// progress box whose Cancel aborts the document.
#include <algorithm>
#include <memory>

#include "discuss/outlineview.h"
#include "items/item.h"
#include "items/rowpaint.h"
#include "platform/mfc/winapp.h"
#include "shell/messagebox.h"
#include "shell/printrange.h"
#include "shell/progressbox.h"

namespace {

// Prints rows with the same paintRow calls as the screen, dc_ pointing at the printer between
// beginDraw and endDraw. OnFilePrint picks the range and hands the printer DC to printOutline,
// which lets beginPrint move the start row and then fills pages until no row is left. Two values
// carry over from page to page: start, the next row to print, and y, negative for a row that goes
// on from the page before. Meanwhile OnPaint only notes that a repaint is due, and printOutline
// requests it at the end.
enum : UINT { kErrorPrintingText = 9544, kPageText = 9545, kNowPrintingText = 9546, kPrintCaption = 9547 };

CString appName() {
  LPCSTR name = AfxGetAppName();
  return name && *name ? CString(name) : itemString(kProductNameId, "Tesmarin");
}

void printError(HWND owner) {
  const CString text = itemString(kErrorPrintingText, "Error printing");
  ownMessageBox(owner, text, appName(), MB_OK, nullptr, nullptr, 0, nullptr);
}

CString pageLabel(int page) {
  CString label;
  label.Format("%s %d", LPCSTR(itemString(kPageText, "Page")), page);
  return label;
}

}  // namespace

void COutlineView::OnUpdateFilePrint(CCmdUI* ui) { ui->Enable(source_ && !source_->root().isNull()); }

void COutlineView::OnFilePrint() {
  if (!source_ || dc_ || printing_) return;
  CItemRef start(getCurrentNode());
  CPrintRangeDialog dlg(this, printTemplate_);
  if (start.isNull()) {
    start = source_->root();
    if (start.isNull()) return;
    dlg.setAllOnly();
  } else {
    dlg.setRange(kPrintDiscussion);
  }
  if (dlg.doModal() != IDOK) return;
  HDC printer = dlg.getPrinterDC();
  // The dialog runs its own message loop, in which the window or its source may go; the printer DC
  // is then still to be deleted here.
  if (!m_hWnd || !source_) {
    if (printer) ::DeleteDC(printer);
    return;
  }
  // Paints what the dialog covered now, since OnPaint draws nothing once printing has begun.
  UpdateWindow();
  printOutline(printer, start.isNull() ? kPrintAll : dlg.getRange(), start.get());
}

void COutlineView::beginPrint(CItemRef& start, int range, CDC* dc) {
  printing_ = TRUE;
  if (!source_) return;
  if (range == kPrintAll) {
    start = source_->root();
  } else if (range == kPrintDiscussion) {
    for (;;) {
      CItemRef parent;
      source_->getParent(parent, start.get());
      if (parent.isNull()) break;
      start = parent;
    }
  }
}

void COutlineView::printPageLabel(CDC* dc, int page) {
  const UINT old = dc->SetTextAlign(TA_RIGHT | TA_BOTTOM);
  const CString label = pageLabel(page);
  // Rows begin at y 0, so -30 puts the label 0.3 inch above them, in the top margin.
  dc->TextOut(printWidth_, -30, label);
  dc->SetTextAlign(old);
}

// Takes over the printer DC and deletes it. Returns the number of pages, or -1 after an error or a
// cancel.
int COutlineView::printOutline(HDC printer, int range, CItem* startItem) {
  if (!printer) {
    printError(m_hWnd);
    return -1;
  }
  CItemRef start(startItem);
  CDC dc;
  if (!dc.Attach(printer)) {
    ::DeleteDC(printer);
    printError(m_hWnd);
    return -1;
  }
  const CString caption = itemString(kPrintCaption, "Tesmarin Print");
  const CString nowPrinting = itemString(kNowPrintingText, "Now Printing");
  CProgressBox progress(nowPrinting, "", caption, m_hWnd, TRUE, FALSE);
  progress.create();
  beginDraw(&dc);
  // Millimetres times 4 come close to hundredths of an inch (1 mm is 3.94): 210 mm give 840 units,
  // less a margin on each side.
  const int width = ::GetDeviceCaps(printer, HORZSIZE) * 4;
  printWidth_ = width - 2 * kPrintMargin;
  printHeight_ = ::GetDeviceCaps(printer, VERTSIZE) * 4 - 2 * kPrintMargin;
  const int H = printHeight_;
  std::fill(connectors_.begin(), connectors_.end(), -1);
  int y = 0;
  int firstLevel = -1;
  int pages = 0;
  BOOL failed = FALSE;

  DOCINFOA di{};
  di.cbSize = 20;
  const CString name = appName();
  di.lpszDocName = name;
  if (::StartDocA(printer, &di) < 0) {
    printError(m_hWnd);
    failed = TRUE;
  } else {
    beginPrint(start, range, &dc);
    const UINT flags = range == kPrintItem ? kPaintPrintSelected : kPaintPrint;
    BOOL done = start.isNull();
    while (!done && !progress.isCancelled()) {
      if (::StartPage(printer) <= 0) {
        printError(m_hWnd);
        failed = TRUE;
        break;
      }
      // Margins are hundredths of an inch, so margin * dpi / 100 gives device pixels: 6 per unit
      // at 600 dpi.
      const int dpiX = ::GetDeviceCaps(printer, LOGPIXELSX), dpiY = ::GetDeviceCaps(printer, LOGPIXELSY);
      ::SetMapMode(printer, MM_ANISOTROPIC);
      ::SetViewportExtEx(printer, ::GetDeviceCaps(printer, HORZRES) - 2 * kPrintMargin * dpiX / 100,
                         ::GetDeviceCaps(printer, VERTRES) - 2 * kPrintMargin * dpiY / 100, nullptr);
      ::SetWindowExtEx(printer, printWidth_, H, nullptr);
      ::SetViewportOrgEx(printer, kPrintMargin * dpiX / 100, kPrintMargin * dpiY / 100, nullptr);
      ++pages;
      const CString label = pageLabel(pages);
      progress.setText(nowPrinting, label);
      ::SelectClipRgn(printer, nullptr);
      // selectLineFont skips a font equal to currentFont_; clearing it makes the next row select
      // its font into the DC again.
      currentFont_ = nullptr;
      // Drawn before the clip to the row area, which would cut the label off.
      printPageLabel(&dc, pages);
      // Rows stop at the right margin, not at the paper's edge beyond it.
      ::IntersectClipRect(printer, 0, 0, printWidth_, H);

      BOOL full = FALSE, cut = FALSE;
      int nextY = 0;
      while (!start.isNull() && !full && !progress.isCancelled()) {
        acceptItem(start.get(), flags, TRUE);
        progress.setText(nullptr, label);
        const int prevY = y;
        int x = leftMargin_;
        const int depth = indentOf(start.get(), x);
        if (firstLevel < 0) {
          firstLevel = depth;
          // No row on paper starts a line at these outer levels. H + 1 lies below the page, so
          // drawConnectorsToBottom draws nothing for them.
          for (int d = 0; d < depth; ++d) setConnector(d, H + 1);
        }
        // A row at y 0 or less is printed whatever its height; moved to a new page each time, it
        // would never end.
        if (prevY > 0) {
          // A row that would be cut at the page's end starts the next page
          // instead; only one taller than a page is printed in parts.
          int end = y;
          if (COutlineLine* line = start->paintRow(this, x, end, flags | kPaintMeasure, nullptr)) delete line;
          if (end > H) {
            drawConnectorsToBottom(start.get(), H);
            // On the next page the lines of the printed levels come down from its top edge, hence
            // -1.
            for (int d = 0; d <= depth; ++d) setConnector(d, d < firstLevel ? H + 1 : -1);
            break;
          }
        }
        if (COutlineLine* line = start->paintRow(this, x, y, flags, nullptr)) delete line;
        full = y < 0 || y > H - kPrintMargin;
        cut = full && y > H;
        if (cut) {
          // Printed again from above the next page's top: its rest shows there.
          nextY = prevY - H;
        }
        if (range == kPrintItem) {
          // The one row, once all of it is on paper.
          if (!cut) {
            start.release();
            done = TRUE;
          }
          break;
        }
        if (depth > firstLevel) drawConnector(start.get(), depth, x, prevY, y);
        setConnector(depth, prevY + 2 * connectorY_);
        if (full) {
          drawConnectorsToBottom(start.get(), y < 0 ? H : y);
          for (int d = 0; d <= depth; ++d) setConnector(d, d < firstLevel ? H + 1 : -1);
        }
        if (!cut) {
          CItemRef next;
          // TRUE ignores expansion, so replies under collapsed rows are printed too.
          nextRow(start.get(), TRUE, next);
          if (range == kPrintDiscussion && !next.isNull()) {
            int nx = 0;
            // A row no deeper than the first starts another discussion: with firstLevel 1, depths
            // 1, 2, 3, 2 are printed and the next 1 ends the range.
            if (indentOf(next.get(), nx) <= firstLevel) next.release();
          }
          start = next;
        }
      }
      y = cut ? nextY : 0;
      if (::EndPage(printer) <= 0) {
        printError(m_hWnd);
        failed = TRUE;
        break;
      }
      if (start.isNull()) done = TRUE;
    }
    const BOOL cancelled = progress.isCancelled();
    endPrint();
    if (cancelled || failed)
      ::AbortDoc(printer);
    else
      ::EndDoc(printer);
    if (cancelled) failed = TRUE;
  }
  endDraw();
  printWidth_ = printHeight_ = 0;
  printing_ = FALSE;
  progress.destroy();
  ::DeleteDC(dc.Detach());
  if (repaintPending_ && m_hWnd) {
    repaintPending_ = FALSE;
    // Erased: rows drawn over themselves would darken.
    Invalidate(TRUE);
  }
  return failed ? -1 : pages;
}
