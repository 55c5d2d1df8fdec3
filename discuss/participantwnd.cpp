/*
 * Shows a main child window, such as a message list, or an alternative pane such as a web page in
 * its place, with a strip that names a discussion's participants. A new subject goes through
 * setParticipants into the strip, which clears itself, takes the names and wraps them into list
 * rows. openInWebView turns an item or an address into a page and makes the web pane on first use.
 * showPane and hidePanes swap panes and main child, and relayout places both by the shared
 * paneShown_ and width_. Commands go to the child in front first, notifications and status texts
 * to the parent window.
 */
#include "discuss/participantwnd.h"

#include "discuss/dorvelresources.h"
#include "discuss/gotomark.h"
#include "discuss/hypertextpane.h"
#include "internet/url.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "webdoc/webdialogs.h"
#include "shell/mdichild.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"

namespace {

// Null while there are no UI resources; the users of both fonts then keep whatever font the
// context or control already has.
CFont* labelFont() { return currentUiResources ? currentUiResources->dialogFont() : nullptr; }
CFont* namesFont() { return currentUiResources ? currentUiResources->smallFont() : nullptr; }

// A missing font, or one without a handle, falls back to the average character size for a null
// font, so the layout still gets a line height.
int lineHeightOf(CFont* font) {
  if (!font || !font->GetSafeHandle()) return getAverageCharSize(nullptr).cy;
  return getAverageCharSize(static_cast<HFONT>(font->GetSafeHandle())).cy;
}

// The previous font is not kept, so this suits contexts the caller creates and drops itself.
// paintLabel and DrawItem borrow their context and therefore restore the font on their own.
void selectIf(CDC& dc, CFont* font) {
  if (font && font->GetSafeHandle()) dc.SelectObject(font);
}

}  // namespace

// --- the participants pane ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CParticipantsPane, CListBox)
  ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CParticipantsPane::create(CWnd* parent, int top) {
  addDorvelResources();
  parent_ = parent;
  shown_ = FALSE;
  top_ = top;
  label_.LoadString(kStrParticipants);
  buttonText_.LoadString(kStrAdd);
  emptyText_.LoadString(kStrNoDiscussion);
  // Room for two rows of names plus 7 pixels: a line height of 13 gives 33. participantsBottom
  // repeats this sum, so the two must change together.
  listHeight_ = 2 * lineHeightOf(namesFont()) + 7;
  CClientDC dc(parent);
  selectIf(dc, labelFont());
  labelWidth_ = dc.GetTextExtent(label_).cx;
  const CSize button = dc.GetTextExtent(buttonText_);
  // The button is right-aligned 14 pixels past the label's width and ends 8 pixels below top plus
  // the list height. It is one and a half text lines high in whole pixels: 13 gives 13 * 12 / 8 =
  // 19.
  const int right = labelWidth_ + 14;
  const int bottomEdge = top + listHeight_ + 8;
  const int height = button.cy * 12 / 8;
  const CRect buttonRect(right - (button.cx + 26), bottomEdge - height, right, bottomEdge);
  // The button is a child of the parent, not of the list box, so its command arrives at the parent
  // window. Like the list, it is created hidden and stays so until show().
  if (!button_.Create(buttonText_, WS_CHILD | BS_PUSHBUTTON, buttonRect, parent, kCmdAddParticipantsId)) return FALSE;
  if (CFont* font = labelFont(); font && font->GetSafeHandle()) button_.SetFont(font);
  button_.EnableWindow(FALSE);
  return Create(WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                CRect(0, 0, 0, 0), parent, kListId);
}

// Also called on each resize while the strip is shown. The list starts 23 pixels past the label's
// width and ends 11 short of the window's: width 400 and label 60 give left 83 and width 306.
// fill() has to follow the move, because it wraps the names to the new client width.
void CParticipantsPane::show(int width) {
  shown_ = TRUE;
  if (!m_hWnd) return;
  MoveWindow(labelWidth_ + 23, top_ + 7, (width - 11) - (labelWidth_ + 23), listHeight_);
  fill();
  ShowWindow(SW_SHOW);
  button_.ShowWindow(SW_SHOW);
}

// Forgets the participants too, through setItem, so a later show() starts with an empty list until
// a subject is set again.
void CParticipantsPane::hide() {
  shown_ = FALSE;
  if (m_hWnd) ShowWindow(SW_HIDE);
  if (button_.m_hWnd) button_.ShowWindow(SW_HIDE);
  setItem(nullptr);
}

// The label is grey while nobody is listed, so a change between none and some has to invalidate it
// in the parent. Font and colour are put back because the context belongs to the caller.
void CParticipantsPane::paintLabel(CDC* dc) {
  CFont* font = labelFont();
  CFont* old = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  const COLORREF colour = hasParticipants() ? ::GetSysColor(COLOR_BTNTEXT) : kGreyText;
  const COLORREF oldColour = dc->SetTextColor(colour);
  dc->TextOut(15, top_ + 6, label_);
  dc->SetTextColor(oldColour);
  if (old) dc->SelectObject(old);
}

int CParticipantsPane::nameWidth(CDC& dc, const CString& text) { return dc.GetTextExtent(text).cx; }

// Rebuilds the rows from names_, which holds one name per line feed, packing as many names into a
// row as fit. Nothing is added when names_ is empty.
void CParticipantsPane::fill() {
  if (!m_hWnd) return;
  ResetContent();
  CRect client;
  GetClientRect(&client);
  const int room = client.Width();
  // Width for a vertical scroll bar is kept free even when none shows, so that its appearance does
  // not cut off the ends of rows.
  const int margin = ::GetSystemMetrics(SM_CXVSCROLL) + 2;
  CClientDC dc(this);
  selectIf(dc, namesFont());
  CString line;
  int start = 0;
  while (start < names_.GetLength()) {
    int end = names_.Find('\n', start);
    if (end < 0) end = names_.GetLength();
    const CString name = names_.Mid(start, end - start);
    start = end + 1;
    // The separator goes on before the fit is tested, so a row that breaks here keeps its trailing
    // comma: if Bob does not fit after Ann, the rows are "Ann,  " and "Bob". A name wider than the
    // list still gets a row, since an empty line takes it unmeasured.
    if (!line.IsEmpty()) line += ",  ";
    if (line.IsEmpty() || nameWidth(dc, line + name) + margin < room) {
      line += name;
    } else {
      AddString(line);
      line = name;
    }
  }
  if (!line.IsEmpty()) AddString(line);
}

void CParticipantsPane::DrawItem(LPDRAWITEMSTRUCT dis) {
  // Changes of selection or focus alone are ignored, so rows never look selected. An id of -1
  // stands for an empty list box.
  if (!(dis->itemAction & ODA_DRAWENTIRE) || dis->itemID == UINT(-1)) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  CString text;
  GetText(int(dis->itemID), text);
  CFont* font = namesFont();
  CFont* old = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  dc->TextOut(dis->rcItem.left + 2, dis->rcItem.top, text);
  if (old) dc->SelectObject(old);
}

void CParticipantsPane::OnPaint() {
  // The control paints itself here and asks for its rows through DrawItem. This must come before
  // any CPaintDC is made, as that would validate the update region and leave the control nothing
  // to paint.
  if (hasParticipants()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CBrush window;
  window.CreateSysColorBrush(COLOR_WINDOW);
  dc.FillRect(&client, &window);
  // An item without participants leaves the list blank; the grey text appears only when there is
  // no item at all.
  if (discussion_) return;
  selectIf(dc, labelFont());
  dc.SetBkColor(::GetSysColor(COLOR_WINDOW));
  dc.SetTextColor(kGreyText);
  dc.TextOut(2, 2, emptyText_);
}

// Lists count as equal when their ids match in number and order; the names are not compared. An
// equal list returns before anything is repainted or refilled.
void CParticipantsPane::setParticipants(const CString& names, const CDWordArray& ids) {
  BOOL same = ids.GetSize() == ids_.GetSize();
  for (INT_PTR i = 0; same && i < ids.GetSize(); ++i) same = ids[i] == ids_[i];
  if (same) return;
  const BOOL hadNone = !hasParticipants();
  names_ = names;
  ids_.Copy(ids);
  if (button_.m_hWnd) button_.EnableWindow(hasParticipants());
  if (m_hWnd) {
    Invalidate();
    fill();
  }
  if (hadNone && parent_ && parent_->m_hWnd) {
    // Covers the label in the parent's coordinates, starting where paintLabel writes it, over half
    // the list height rounded up: 33 gives 17.
    CRect r(15, top_ + 6, labelWidth_ + 22, top_ + 6 + (listHeight_ + 1) / 2);
    parent_->InvalidateRect(&r, FALSE);
  }
}

// Drops the old participants whatever the item is; new ones come afterwards through
// setParticipants. The item itself is not kept, only whether there is one.
void CParticipantsPane::setItem(CItem* item) {
  discussion_ = item != nullptr;
  if (!hasParticipants()) {
    if (m_hWnd) Invalidate();
    return;
  }
  if (parent_ && parent_->m_hWnd) {
    CRect r(15, top_ + 6, labelWidth_ + 22, top_ + 6 + (listHeight_ + 1) / 2);
    parent_->InvalidateRect(&r, FALSE);
  }
  names_.Empty();
  ids_.RemoveAll();
  if (button_.m_hWnd) button_.EnableWindow(FALSE);
  if (m_hWnd) {
    ResetContent();
    Invalidate();
  }
}

// --- the participant window ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CParticipantWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_SETFOCUS()
  ON_COMMAND(CParticipantsPane::kCmdAddParticipantsId, OnAddParticipant)
  ON_COMMAND(305, OnGoToUrl)
  ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
END_MESSAGE_MAP()

CParticipantWnd::~CParticipantWnd() {
  // The slots own the panes. webPane_ and rememberedPane_ merely point at panes held there, so
  // they are cleared and not deleted.
  for (CAlternativePane*& pane : panes_) {
    delete pane;
    pane = nullptr;
  }
  webPane_ = nullptr;
  rememberedPane_ = nullptr;
}

int CParticipantWnd::participantsBottom(int top) { return top + 2 * lineHeightOf(namesFont()) + 7 + 14; }

int CParticipantWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  pane_.create(this, paneTop());
  return 0;
}

void CParticipantWnd::OnSize(UINT type, int cx, int cy) {
  // Minimizing and zero widths are passed over, so the last real layout stays. The strip is
  // resized before relayout puts the main child below it.
  if (mainChild_ && (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) && cx != 0) {
    if (pane_.isShown()) pane_.show(cx);
    relayout(cx, cy, 0);
  }
  Default();
}

void CParticipantWnd::paintParticipants(CDC* dc) {
  if (!pane_.isShown()) return;
  dc->SetBkMode(TRANSPARENT);
  pane_.paintLabel(dc);
  const int y = pane_.bottom() - 1;
  dc->MoveTo(0, y);
  dc->LineTo(width_ + 1, y);
}

void CParticipantWnd::OnPaint() {
  CPaintDC dc(this);
  paintParticipants(&dc);
}

// A height of -1 means the current client height with the last width. A top of -1 leaves the main
// child where it is, unless the strip is shown, whose bottom then replaces any top given.
void CParticipantWnd::relayout(int width, int height, int top) {
  if (height == -1) {
    CRect client;
    GetClientRect(&client);
    width = width_;
    height = client.Height();
  }
  if (pane_.isShown()) top = pane_.bottom();
  if (mainChild_ && mainChild_->m_hWnd && top != -1) mainChild_->MoveWindow(0, top, width + 1, height - top);
  CWnd* repaint = mainChild_;
  // Panes start one pixel below the strip's top, not below its bottom, so a shown pane covers the
  // strip as well as the main child.
  const int paneTopEdge = paneTop() + 1;
  if (paneShown_) {
    for (CAlternativePane* pane : panes_) {
      if (!pane) continue;
      CWnd* w = pane->window();
      if (w && w->m_hWnd) {
        w->MoveWindow(0, paneTopEdge, width + 1, height - paneTopEdge);
        if (w->IsWindowVisible()) repaint = w;
      }
      pane->layout(width, paneTopEdge);
    }
  } else if (panes_[0]) {
    panes_[0]->layout(width, paneTopEdge);
  }
  // width_ is updated last because the comparison needs the previous width. The visible pane is
  // repainted if there is one, otherwise the main child.
  if (width != width_) {
    if (repaint && repaint->m_hWnd) repaint->Invalidate();
    width_ = width;
  }
}

// Takes the first free slot and with it ownership. With no slot free the pane is neither attached
// nor owned, and the caller has to notice that, as openInWebView does.
void CParticipantWnd::addPane(CAlternativePane* pane) {
  if (!pane) return;
  for (CAlternativePane*& slot : panes_) {
    if (!slot) {
      slot = pane;
      pane->attach(this);
      return;
    }
  }
}

// Null brings back the remembered pane, or else the first slot's. paneShown_ has to be set before
// relayout, which otherwise does not move the pane windows, and the pane gets its size before it
// appears.
void CParticipantWnd::showPane(CAlternativePane* pane) {
  if (!pane) pane = rememberedPane_ ? rememberedPane_ : panes_[0];
  if (!pane) return;
  paneShown_ = TRUE;
  relayout(-1, -1, -1);
  if (CWnd* w = pane->window(); w && w->m_hWnd) w->ShowWindow(SW_SHOW);
  if (mainChild_ && mainChild_->m_hWnd) mainChild_->ShowWindow(SW_HIDE);
  if (auto* frame = dynamic_cast<CQWMDIChild*>(GetParent())) frame->setMenuKind(CQWMDIChild::kWebMenu);
}

void CParticipantWnd::hidePanes() {
  rememberedPane_ = panes_[0];
  if (!paneShown_) return;
  paneShown_ = FALSE;
  setPaneState(0);
  for (CAlternativePane* pane : panes_) {
    if (!pane) continue;
    CWnd* w = pane->window();
    if (w && w->m_hWnd && w->IsWindowVisible()) {
      w->ShowWindow(SW_HIDE);
      // The pane found visible is remembered, so that showPane(nullptr) returns to it.
      rememberedPane_ = pane;
      pane->hidden();
    }
  }
  if (auto* frame = dynamic_cast<CQWMDIChild*>(GetParent())) frame->setMenuKind(CQWMDIChild::kNormalMenu);
  if (mainChild_ && mainChild_->m_hWnd) mainChild_->ShowWindow(SW_SHOW);
}

void CParticipantWnd::openItemInWebView(CItem* section) {
  CClientSession* session = nullptr;
  if (auto* list = dynamic_cast<CMessageList*>(mainChild_)) session = list->session();
  if (!openInWebView(section, session, nullptr, TRUE)) hidePanes();
}

// An item takes precedence over url and must be a web section: its web text is the address with
// state 1, otherwise an embedded document's address is built with state 0. These checks come
// before any pane is made or shown, so a refusal leaves the display as it was.
BOOL CParticipantWnd::openInWebView(CItem* item, CClientSession* session, const char* url, BOOL record) {
  CString address = url ? url : "";
  int state = 1;
  if (item) {
    if (session && !session->fetchItem(item, 2)) return FALSE;
    auto* section = dynamic_cast<CSectionItem*>(item);
    if (!section || !(section->sectionFlags & CSectionItem::kFlagWeb)) return FALSE;
    if (section->sectionFlags & CSectionItem::kFlagWebText) {
      address = section->webText;
      if (address.IsEmpty()) return FALSE;
    } else {
      address = embeddedDocUrl(section->webNumber, section->name);
      state = 0;
    }
  }
  if (address.IsEmpty()) return FALSE;
  webUrl_ = address;
  // The page of the previous item is taken down first, so it does not stand under the new item
  // while that loads.
  if (item) clearWebPage();
  if (!webPane_) {
    auto* pane = new HypertextPane(this, session);
    addPane(pane);
    if (!pane->viewWindow() || (panes_[0] != pane && panes_[1] != pane)) {
      // No view, or both slots taken: the pane cannot show.
      for (CAlternativePane*& slot : panes_)
        if (slot == pane) slot = nullptr;
      delete pane;
      return FALSE;
    }
    webPane_ = pane;
  }
  showPane(webPane_);
  webPane_->setPaneState(state);
  setPaneState(state);
  webPane_->document()->followLink(address, record);
  return TRUE;
}

void CParticipantWnd::clearWebPage() {
  if (webPane_) webPane_->document()->setPage(nullptr, nullptr, TRUE);
}

void CParticipantWnd::setOutsideContent(BOOL flag) {}

void CParticipantWnd::openSectionById(DWORD id) {
  auto* list = dynamic_cast<CMessageList*>(mainChild_);
  CClientSession* session = list ? list->session() : nullptr;
  if (!session || !id) return;
  // The Dorvel window goes to the section, which is fetched first when it
  // is not loaded; the wait may outlive this window.
  const HWND self = m_hWnd, listWindow = list->m_hWnd;
  showSectionById(session, id);
  // A handle can be reused once its window is destroyed, so IsWindow alone proves little. The
  // permanent map must still lead to this very object before a member is touched; the list is
  // checked likewise.
  if (!self || !::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return;
  if (!listWindow || !::IsWindow(listWindow) || CWnd::FromHandlePermanent(listWindow) != list) return;
  // This window's list went there: the page steps aside for it.
  CItem* shown = list->rootItem();
  if (shown && shown->getId() == id) hidePanes();
}

void CParticipantWnd::OnGoToUrl() {
  CString url;
  if (!showGoToUrlDialog(this, url) || url.IsEmpty()) return;
  CClientSession* session = nullptr;
  if (auto* list = dynamic_cast<CMessageList*>(mainChild_)) session = list->session();
  openInWebView(nullptr, session, url, TRUE);
}

void CParticipantWnd::setParticipants(CItem* subject) {
  auto* s = dynamic_cast<CParticipantSubjectItem*>(subject);
  if (!s) {
    pane_.setItem(subject);
    return;
  }
  // setItem has to come first, because it empties the ids and names that setParticipants then
  // fills. In the other order the new list would be wiped at once.
  pane_.setItem(subject);
  pane_.setParticipants(s->participantNames, s->participants);
}

// Offers the command to the visible pane, or to the main child when no pane is shown, and only
// then to this window's own handlers.
BOOL CParticipantWnd::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  CWnd* first = mainChild_;
  if (paneShown_) {
    first = nullptr;
    for (CAlternativePane* pane : panes_) {
      if (!pane) continue;
      CWnd* w = pane->window();
      first = w;
      if (w && w->m_hWnd && w->IsWindowVisible()) break;
    }
  }
  if (first && first->m_hWnd && first->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CWnd::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

void CParticipantWnd::OnSetFocus(CWnd* old) {
  if (!mainChild_ || !mainChild_->m_hWnd) return;
  // Focus coming from the main child is not sent straight back to it.
  if (old && old->m_hWnd == mainChild_->m_hWnd) return;
  if (::GetFocus() == mainChild_->m_hWnd) return;
  mainChild_->SetFocus();
}

void CParticipantWnd::OnAddParticipant() {
  // Reached when the child asked first in OnCmdMsg did not take the command. With a page in front,
  // this is how the button still gets to the hidden main child.
  if (mainChild_ && mainChild_->m_hWnd) mainChild_->SendMessage(WM_COMMAND, CParticipantsPane::kCmdAddParticipantsId);
}

LRESULT CParticipantWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  CWnd* parent = GetParent();
  return parent ? parent->SendMessage(WM_SETMESSAGESTRING, wParam, lParam) : 0;
}

BOOL CParticipantWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  CWnd* parent = GetParent();
  if (!parent) return CWnd::OnNotify(wParam, lParam, result);
  *result = parent->SendMessage(WM_NOTIFY, wParam, lParam);
  return TRUE;
}
