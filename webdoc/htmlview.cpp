#include "webdoc/htmlview.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "internet/browserstatus.h"
#include "internet/datasink.h"
#include "platform/base/kernel.h"
#include "platform/mfc/commdlg.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"
#include "webdoc/formcontrol.h"
#include "webdoc/formelement.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlfonttable.h"
#include "webdoc/image.h"
#include "webdoc/imageloader.h"
#include "webdoc/internetdoc.h"

namespace htmlview {
HTMLView* currentView = nullptr;
}

bool HTMLView::statusShowsLink = false;
DWORD HTMLView::noClickBefore = 0;

namespace {

const UINT findMessage = RegisterWindowMessageA("commdlg_FindReplace");

std::string lower(const char* text, size_t n) {
  std::string s(text, n);
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

HCURSOR pageCursor(UINT id) {
  HCURSOR c = currentUiResources ? currentUiResources->cursor(id) : nullptr;
  return c ? c : LoadCursor(nullptr, IDC_ARROW);
}

}  // namespace

IMPLEMENT_DYNAMIC(InternetView, CScrollView)
IMPLEMENT_DYNCREATE(HTMLView, InternetView)

BEGIN_MESSAGE_MAP(HTMLView, InternetView)
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_REGISTERED_MESSAGE(findMessage, OnFindMessage)
// File > Print prints the page shown.
ON_COMMAND(57607, OnFilePrint)
ON_UPDATE_COMMAND_UI(57607, OnUpdateFilePrint)
END_MESSAGE_MAP()

HTMLView::HTMLView() {
  htmlview::currentView = this;
  currentFontTable = &globalFontTable;
  currentFontTable->prepare(nullptr);
  SIZE average = getAverageCharSize(currentFontTable->fontFor(TextStyle{}).font);
  if (average.cx > 0) htmlview::tabUnit = average.cx;
}

HTMLView::~HTMLView() {
  if (htmlview::currentView == this) htmlview::currentView = nullptr;
  formFields_.reset();
}

InternetDoc* HTMLView::document() const { return dynamic_cast<InternetDoc*>(GetDocument()); }

BOOL HTMLView::PreCreateWindow(CREATESTRUCT& cs) {
  // The page's background is the colour of button faces.
  cs.lpszClass = registerWndClassOnce("TesmarinHtmlView", 0, LoadCursor(nullptr, IDC_ARROW),
                                      (HBRUSH)currentFontTable->background().GetSafeHandle(), nullptr);
  return InternetView::PreCreateWindow(cs);
}

void HTMLView::clearFind() {
  found_ = nullptr;
  foundStart_ = foundLength_ = 0;
  findLine_ = findItem_ = 0;
}

int HTMLView::documentHeight() const {
  long long h = 4 + (lines_ ? lines_->extent() : 0);
  return (int)std::clamp<long long>(h, 1, INT32_MAX);
}

void HTMLView::buildLines(CDC* dc, const HtmlDocument* page, int width) {
  formFields_.reset();
  formFields_.document = document();
  lines_ = std::make_unique<Lines>();
  lines_->page = page->serial();
  lines_->width = width;
  extendLines(dc, page, width);
}

void HTMLView::extendLines(CDC* dc, const HtmlDocument* page, int width) {
  Lines& out = *lines_;
  LayoutLines::Resume& resume = out.resume;
  // What was laid out past the last point that holds (a line cut short by
  // a picture still without its size) is laid out again.
  formFields_.forgetFrom(resume.fields);
  out.rewind(resume);
  rewoundTo_ = resume;
  CFont* oldFont = dc->SelectObject(&currentFontTable->fontFor(TextStyle{}).font);
  htmlview::currentFont = resume.font ? resume.font : &currentFontTable->fontFor(TextStyle{});
  // The reader may still add to its last lines until the page is complete.
  const size_t last = pageComplete_ ? page->lines.size() : page->settledLines();
  ElementWalker walker(page, resume.walk, last);
  // Every line of the page ends the laid-out line it left open, whatever
  // follows, and so does a wrap: the layout can go on from there.
  auto holds = [&](const ElementWalker::Position& walk, DocElement* continuing, int at) {
    LayoutLines::Resume point = out.resumePoint();
    point.walk = walk;
    point.docLine = point.walk.line;
    point.element = continuing;
    point.offset = at;
    point.fields = formFields_.count();
    point.font = htmlview::currentFont;
    resume = point;
  };
  // Whether the walk so far ends in a line still open, which the next
  // lines of the page go on with.
  auto endsOpen = [&] {
    const size_t at = walker.lineIndex();
    return at > 0 && at <= page->lines.size() && page->lines[at - 1].continues();
  };
  // The open line: its items, height and rise; closed into lines_.
  std::vector<LayoutItem*> items;
  bool open = false;
  // Whether the open line has anything yet, and where its next item goes:
  // a style change counts, though the line keeps it only when it is named.
  bool empty = true;
  int nextX = 0;
  int height = 0, rise = 0;
  // A layout that goes on from a wrap starts with the element that went on.
  int offset = resume.offset;
  DocElement* element = resume.element;
  // Where the walk was before the element it gave last.
  ElementWalker::Position before = walker.position();
  const int right = width - 8;
  for (;;) {
    // A piece that continues after a wrap breaks its line below (+3), and
    // is not the end of a block (+6).
    bool brk = offset == -1;
    bool end = false;
    bool walkEnded = false;
    if (offset == -1) {
      int newLine = 1;
      before = walker.position();
      element = walker.next(&newLine);
      if (!element) {
        end = true;
        walkEnded = true;
      } else {
        brk = newLine != 0;
        // A picture without a size holds the page back while it loads;
        // once the page has come, it is laid out as its placeholder.
        if (!element->canLayOut() && !pageComplete_) end = true;
      }
    }
    if (open && (brk || (element && !end && element->getKind() == kindForm))) height += 6;
    if (offset != -1) {
      if (open) height += 3;
      brk = true;
    }
    if (brk && open) {
      out.addLine(height, rise, items);
      items.clear();
      height = rise = 0;
      open = false;
      empty = true;
    }
    if (walkEnded ? !endsOpen() : brk) {
      // A new line of the page goes on by walking to its element again; a
      // wrap, with the element that went on.
      if (offset != -1)
        holds(walker.position(), element, offset);
      else
        holds(walkEnded ? walker.position() : before, nullptr, -1);
    }
    if (end) break;
    open = true;

    // Adding the element to the line.
    int x = empty ? 8 + 24 * walker.line()->indent : nextX;
    int start = offset == -1 ? 0 : offset;
    LayoutItem* item = nullptr;
    std::unique_ptr<LayoutItem> field;
    switch (element->getKind()) {
      case kindText: item = out.make<LayoutItem>(element, start, x); break;
      case kindImage: item = out.make<ImageItem>(element, x); break;
      case kindStyleChange: item = out.make<StyleItem>(element, 0, x); break;
      case kindRule: item = out.make<RuleItem>(element, 0, x); break;
      case kindListNumber: item = out.make<ListNumberItem>(element, x); break;
      case kindListBullet: item = out.make<ListBulletItem>(element, 0, x); break;
      case kindForm: break;
      default:
        field.reset(formFields_.create(element, start, x));
        item = field.get();
        break;
    }
    if (!item) {
      offset = -1;
      continue;
    }
    ++itemsMeasured_;
    int result = item->measure(dc, this, right, empty ? TRUE : FALSE);
    if (result == LayoutItem::doesNotFit) {
      // The caller closes the line; the element starts again on a new one.
      if (field)
        formFields_.forget(static_cast<FormFieldItem*>(field.get()));
      else
        out.unmake(item);
      offset = empty ? -1 : start;
      continue;
    }
    height = std::max(height, item->height);
    rise = std::max(rise, item->rise);
    if (field) out.adopt(std::move(field));
    if (element->getKind() == kindImage) out.addPicture(resume, element, static_cast<Image*>(element)->getSize());
    empty = false;
    nextX = item->x + item->width;
    // A style change only selects the font its text selects again when
    // drawn; kept is the one that names a place to scroll to.
    if (element->getKind() == kindStyleChange && element->name().empty())
      out.unmake(item);
    else
      items.push_back(item);
    offset = result;
  }
  // The list keeps spare room only while lines may still come.
  if (pageComplete_ && resume.docLine >= page->lines.size()) out.finish();
  dc->SelectObject(oldFont);
}

BOOL HTMLView::layout(CDC* given) {
  clearFind();
  InternetDoc* doc = document();
  DataSink* page = doc ? doc->page() : nullptr;
  auto* html = dynamic_cast<HtmlDocument*>(page);
  if (!html) {
    formFields_.reset();
    lines_.reset();
    if (!printing_) {
      RECT r = page ? page->pictureRect() : RECT{0, 0, 1, 1};
      SIZE total{std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top)};
      SetScrollSizes(MM_TEXT, total);
    }
    return FALSE;
  }
  if (fragmentState_ == 1) {
    fragmentText_ = doc->fragment();
    fragmentState_ = fragmentText_.IsEmpty() ? 0 : 2;
    fragmentLine_ = 0;
    fragmentY_ = 4;
  }
  pageComplete_ = !doc->isBusy() && doc->requests().empty();
  CClientDC client(GetSafeHwnd() ? this : nullptr);
  CDC* dc = given ? given : &client;
  CRect rect;
  if (GetSafeHwnd()) GetClientRect(&rect);
  int width = printing_ ? printWidth_ : rect.Width();
  // The lines laid out of this page at this width stay: only what came
  // since is laid out.
  if (!lines_ || lines_->page != html->serial() || lines_->width != width) {
    buildLines(dc, html, width);
    fragmentLine_ = 0;
    fragmentY_ = 4;
  } else {
    extendLines(dc, html, width);
  }
  if (!printing_) {
    int line = currentFontTable->fontFor(TextStyle{}).widths.height() * 5 / 2;
    SetScrollSizes(MM_TEXT, CSize(1, documentHeight()), CSize(rect.Width(), rect.Height()), CSize(0, line));
  }
  lastWidth_ = rect.Width();
  if (fragmentState_ == 2) {
    // Lines taken back since the last search are searched again.
    if (fragmentLine_ > rewoundTo_.line) {
      fragmentLine_ = rewoundTo_.line;
      fragmentY_ = 4 + (int)rewoundTo_.extent;
    }
    for (; fragmentLine_ < lines_->size(); ++fragmentLine_) {
      const LayoutLine* l = (*lines_)[fragmentLine_];
      for (const auto& item : l->items) {
        const std::string_view name = item->element->name();
        if (!name.empty() && fragmentText_ == std::string(name).c_str()) {
          scrollToLine(fragmentY_);
          fragmentState_ = 0;
          return TRUE;
        }
      }
      fragmentY_ += l->extent();
    }
  }
  return FALSE;
}

void HTMLView::scrollToLine(int top) {
  if (GetSafeHwnd()) ScrollToPosition(CPoint(0, std::max(0, top)));
}

LayoutItem* HTMLView::hitTest(int x, int y, POINT* out) {
  if (!lines_ || y < 4) return nullptr;
  int top = 4;
  for (const auto& line : *lines_) {
    int bottom = top + line->extent();
    if (y < bottom) {
      for (const auto& item : line->items) {
        if (x < item->x) return nullptr;
        if (x < item->x + item->width) {
          if (out) *out = POINT{x - item->x, y - top};
          return item.get();
        }
      }
      return nullptr;
    }
    top = bottom;
  }
  return nullptr;
}

void HTMLView::OnDraw(CDC* dc) {
  InternetDoc* doc = document();
  DataSink* page = doc ? doc->page() : nullptr;
  if (auto* image = dynamic_cast<ImageLoader*>(page)) {
    SIZE s = image->size();
    image->prepareForScreen(dc);
    if (image->screenBitmap()) {
      CDC memory;
      memory.CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(memory.m_hDC, image->screenBitmap());
      ::BitBlt(dc->m_hDC, 0, 0, s.cx, s.cy, memory.m_hDC, 0, 0, SRCCOPY);
      ::SelectObject(memory.m_hDC, old);
    }
    pageTop_ = -1;
    return;
  }
  drawLines(dc);
}

void HTMLView::drawLines(CDC* dc) {
  if (!lines_) {
    pageTop_ = -1;
    return;
  }
  dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = dc->SelectObject(&currentFontTable->fontFor(TextStyle{}).font);
  CRect clip;
  dc->GetClipBox(&clip);
  int y = 4;
  bool stopped = false;
  for (const auto& line : *lines_) {
    int bottom = y + line->extent();
    if (printing_) {
      if (y < pageTop_) {
        y = bottom;
        continue;
      }
      if (bottom > pageBottom_ && y > pageTop_) {
        // The next sheet starts with this line.
        pageTop_ = y;
        stopped = true;
        break;
      }
    } else {
      if (y > clip.bottom) {
        stopped = true;
        break;
      }
      if (bottom < clip.top) {
        y = bottom;
        continue;
      }
    }
    for (const auto& item : line->items) item->draw(dc, this, y + line->rise - item->rise);
    y = bottom;
  }
  // The printout ends after the last line.
  if (!stopped) pageTop_ = -1;
  dc->SelectObject(oldFont);
}

void HTMLView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  switch (hint) {
    case InternetDoc::hintData: {
      // The layouts while a page arrives come after 1, 2, 3, 4 ... notices,
      // and at least a few times a second while it keeps coming. Each lays
      // out only what came since the last, so laying out a page costs the
      // same however often it is shown, and what came last is little.
      const DWORD now = GetTickCount();
      const bool due = progressCount_++ >= progressThreshold_ || now - lastLayoutEnd_ >= kShowEveryMs;
      if (!due) return;
      ++progressThreshold_;
      progressCount_ = 0;
      ++relayouts_;
      layout(nullptr);
      lastLayoutEnd_ = GetTickCount();
      // Only what was laid out now is drawn again, when it is in sight.
      if (GetSafeHwnd()) {
        CRect client;
        GetClientRect(&client);
        const long long top = 4 + rewoundTo_.extent - GetScrollPosition().y;
        if (!lines_ || top < client.bottom) {
          client.top = (LONG)std::max<long long>(client.top, top);
          InvalidateRect(&client, FALSE);
        }
      }
      return;
    }
    case InternetDoc::hintRepaint:
      if (GetSafeHwnd()) Invalidate(FALSE);
      return;
    case InternetDoc::hintRelayoutRepaint:
      // A picture's size changed: the lines from the first one whose size
      // is no longer the one it was laid out with, or what a picture still
      // without its size held back.
      if (lines_) {
        for (const LayoutLines::Picture& picture : lines_->pictures()) {
          const SIZE now = static_cast<const Image*>(picture.element)->getSize();
          if (now.cx != picture.size.cx || now.cy != picture.size.cy) {
            lines_->resume = picture.from;
            break;
          }
        }
      }
      layout(nullptr);
      if (GetSafeHwnd()) Invalidate(FALSE);
      return;
    case InternetDoc::hintFetching:
      noClickBefore = GetTickCount() + clickGuardMs;
      return;
    case InternetDoc::hintFragment:
      fragmentState_ = 1;
      return;
    default:
      break;
  }
  progressCount_ = 0;
  progressThreshold_ = 0;
  ++relayouts_;
  const unsigned long long laidOut = lines_ ? lines_->page : 0;
  BOOL scrolled = layout(nullptr);
  lastLayoutEnd_ = GetTickCount();
  // The fields of a page laid out before take their windows anew from
  // their values, as a new layout gives them (a form's reset).
  if (hint == InternetDoc::hintRelayout && lines_ && lines_->page == laidOut) formFields_.dropWindows();
  if (GetSafeHwnd()) {
    if (hint == 0 && !scrolled) ScrollToPosition(CPoint(0, 0));
    Invalidate(hint == 0);
  }
}

void HTMLView::OnSize(UINT type, int cx, int cy) {
  CScrollView::OnSize(type, cx, cy);
  if (cx != lastWidth_) {
    layout(nullptr);
    Invalidate(TRUE);
  }
}

void HTMLView::OnPaint() {
  // While a printout is laid out the screen waits.
  if (printing_) {
    ValidateRect(nullptr);
    return;
  }
  CView::OnPaint();
}

BOOL HTMLView::showLinkAt(CPoint client) {
  CPoint scroll = GetSafeHwnd() ? GetScrollPosition() : CPoint(0, 0);
  LayoutItem* item = hitTest(client.x + scroll.x, client.y + scroll.y, nullptr);
  InternetDoc* doc = document();
  if (item && item->element->anchor()) {
    const Link* page = doc && doc->page() ? doc->page()->link() : nullptr;
    setBrowserStatus(InternetDoc::addressWithoutQuery(item->element->anchor()->absoluteUrl(page)));
    statusShowsLink = true;
    return TRUE;
  }
  if (statusShowsLink) {
    statusShowsLink = false;
    setBrowserStatus("");
  }
  return FALSE;
}

BOOL HTMLView::OnSetCursor(CWnd* wnd, UINT hitTestCode, UINT message) {
  InternetDoc* doc = document();
  if (doc && doc->isBusy()) {
    SetCursor(pageCursor(6));
    return TRUE;
  }
  CPoint p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  if (showLinkAt(p)) {
    SetCursor(pageCursor(6001));
    return TRUE;
  }
  if (doc && !doc->requests().empty()) {
    SetCursor(pageCursor(6));
    return TRUE;
  }
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  return TRUE;
}

BOOL HTMLView::clickAt(CPoint client) {
  if (!lines_ || GetTickCount() < noClickBefore) return FALSE;
  CPoint scroll = GetSafeHwnd() ? GetScrollPosition() : CPoint(0, 0);
  POINT inside{};
  LayoutItem* item = hitTest(client.x + scroll.x, client.y + scroll.y, &inside);
  InternetDoc* doc = document();
  if (!item || !item->element->anchor() || !doc) return FALSE;
  const Link* page = doc->page() ? doc->page()->link() : nullptr;
  CString url = item->element->anchor()->absoluteUrl(page);
  if (item->element->isImageMap()) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "?%ld,%ld", (long)inside.x, (long)inside.y);
    url += buffer;
  }
  doc->followPageLink(url, TRUE);
  return TRUE;
}

void HTMLView::OnLButtonDown(UINT flags, CPoint point) {
  // A click on the page gives it the keys (Page Up, Page Down, the arrows),
  // also when the window around it is already the active one.
  if (::GetFocus() != m_hWnd) SetFocus();
  InternetView::OnLButtonDown(flags, point);
}

void HTMLView::OnLButtonUp(UINT flags, CPoint point) {
  if (!clickAt(point)) Default();
}

void HTMLView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_UP) {
    OnVScroll(SB_LINEUP, 0, nullptr);
  } else if (key == VK_DOWN) {
    OnVScroll(SB_LINEDOWN, 0, nullptr);
  } else {
    Default();
  }
}

BOOL HTMLView::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT)) {
    bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (ctrl) {
      ScrollToPosition(CPoint(0, msg->wParam == VK_PRIOR ? 0 : documentHeight()));
    } else {
      OnVScroll(msg->wParam == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0, nullptr);
    }
    return TRUE;
  }
  BOOL handled = formFields_.handleKey(msg, document());
  // A field that took the focus is brought wholly into sight.
  HWND focus = ::GetFocus();
  if (focus && ::GetParent(focus) == m_hWnd) {
    CRect r, client;
    ::GetWindowRect(focus, &r);
    ScreenToClient(&r);
    GetClientRect(&client);
    if (r.top < client.top || r.bottom > client.bottom) {
      CPoint scroll = GetScrollPosition();
      ScrollToPosition(CPoint(0, std::max<LONG>(0, scroll.y + r.top)));
    }
  }
  return handled;
}

BOOL HTMLView::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT code = HIWORD(wParam), id = LOWORD(wParam);
  if (code < 2 || code == EN_KILLFOCUS) {
    if (FormFieldItem* item = formFields_.findById(id)) {
      item->command(document());
      return TRUE;
    }
  }
  return InternetView::OnCommand(wParam, lParam);
}

HBRUSH HTMLView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_BTN || ctlColor == CTLCOLOR_STATIC) {
    dc->SetBkColor(GetSysColor(COLOR_BTNFACE));
    return (HBRUSH)currentFontTable->background().GetSafeHandle();
  }
  return (HBRUSH)Default();
}

BOOL HTMLView::findNext(const CString& text, BOOL matchCase) {
  InternetDoc* doc = document();
  if (!doc || !doc->page() || !lines_ || lines_->empty() || text.IsEmpty()) {
    MessageBeep(MB_OK);
    return FALSE;
  }
  if (text != lastSearch_) {
    lastSearch_ = text;
    findLine_ = findItem_ = 0;
  }
  std::string needle = matchCase ? text.str() : lower(text.str().c_str(), text.str().size());
  int y = 4;
  for (size_t l = 0; l < lines_->size(); ++l) {
    const LayoutLine& line = *(*lines_)[l];
    if (l >= findLine_) {
      for (size_t i = l == findLine_ ? findItem_ : 0; i < line.items.size(); ++i) {
        LayoutItem* item = line.items[i].get();
        const char* all = item->element->getText();
        if (!all || item->length <= 0 || item->element->getKind() != kindText) continue;
        std::string piece = matchCase ? std::string(all + item->start, (size_t)item->length)
                                      : lower(all + item->start, (size_t)item->length);
        size_t at = piece.find(needle);
        if (at == std::string::npos) continue;
        findLine_ = l;
        findItem_ = i + 1;
        found_ = item;
        foundStart_ = item->start + (int)at;
        foundLength_ = (int)needle.size();
        if (GetSafeHwnd()) {
          Invalidate(FALSE);
          scrollToLine(y - 20);
        }
        return TRUE;
      }
    }
    y += line.extent();
  }
  findLine_ = findItem_ = 0;
  setBrowserStatus("Not found");
  MessageBeep(MB_OK);
  if (found_) {
    found_ = nullptr;
    if (GetSafeHwnd()) Invalidate(FALSE);
  }
  return FALSE;
}

LRESULT HTMLView::OnFindMessage(WPARAM, LPARAM lParam) {
  InternetDoc* doc = document();
  CFindReplaceDialog* dialog = doc ? doc->findDialog : nullptr;
  if (!dialog) dialog = CFindReplaceDialog::GetNotifier(lParam);
  if (!dialog) return 0;
  if (dialog->IsTerminating()) {
    if (doc) {
      doc->lastSearch = dialog->GetFindString();
      doc->findDialog = nullptr;
    }
    return 0;
  }
  if (dialog->FindNext()) findNext(dialog->GetFindString(), dialog->MatchCase());
  return 0;
}

void HTMLView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  printing_ = TRUE;
  // One layout unit is a quarter millimetre on paper; the screen fonts
  // are used as they are.
  dc->SetMapMode(MM_ANISOTROPIC);
  int wx = dc->GetDeviceCaps(HORZSIZE) * 4, wy = dc->GetDeviceCaps(VERTSIZE) * 4;
  dc->SetWindowExt(wx, wy);
  dc->SetViewportExt(dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES));
  printWidth_ = wx;
  pageTop_ = 0;
  savedLines_ = std::move(lines_);
  // The screen's fields stay with the screen's lines.
  savedFields_.swap(formFields_);
  clearFind();
  InternetDoc* doc = document();
  if (auto* html = doc ? dynamic_cast<HtmlDocument*>(doc->page()) : nullptr) {
    pageComplete_ = TRUE;
    buildLines(dc, html, printWidth_);
  }
}

void HTMLView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  if (info && printing_) {
    info->m_bContinuePrinting = pageTop_ != -1;
    dc->SetMapMode(MM_ANISOTROPIC);
    dc->SetWindowExt(dc->GetDeviceCaps(HORZSIZE) * 4, dc->GetDeviceCaps(VERTSIZE) * 4);
    dc->SetViewportExt(dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES));
    return;
  }
  InternetView::OnPrepareDC(dc, info);
}

void HTMLView::OnUpdateFilePrint(CCmdUI* ui) {
  InternetDoc* doc = document();
  ui->Enable(doc && doc->page() && !printing_);
}

void HTMLView::OnPrint(CDC* dc, CPrintInfo* info) {
  dc->SetWindowOrg(0, pageTop_);
  pageBottom_ = pageTop_ + dc->GetDeviceCaps(VERTSIZE) * 4;
  OnDraw(dc);
}

void HTMLView::OnEndPrinting(CDC* dc, CPrintInfo* info) {
  printing_ = FALSE;
  pageTop_ = -1;
  formFields_.reset();
  formFields_.swap(savedFields_);
  lines_ = std::move(savedLines_);
  clearFind();
  currentFontTable = &globalFontTable;
}
