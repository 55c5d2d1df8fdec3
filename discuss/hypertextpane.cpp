/*
 * Runs the Web pane of a participant window and answers addresses of the program's own scheme. A
 * clicked link reaches HypertextDoc::followLink, which carries out section, help and command links
 * itself and passes the rest to InternetDoc. Loads of own-scheme addresses come to
 * makeOwnSchemeHandler once installOwnSchemeHandlers has run; its EmbeddedDocHandler finds the
 * item through the pane's session and opens the fetched file like a local one. Document and view
 * both point back to the pane, so the pane's destructor takes them apart in a fixed order.
 */
#include "discuss/hypertextpane.h"

#include <cctype>
#include <cstring>

#include "discuss/participantwnd.h"
#include "discuss/pickerdlg.h"
#include "internet/browserstatus.h"
#include "internet/datasink.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/protocolhandler.h"
#include "internet/url.h"
#include "internet/webstop.h"
#include "items/appearance.h"
#include "items/fileitems.h"
#include "items/itemurl.h"
#include "platform/help/winhelp.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/clipboard.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "shell/webmarks.h"
#include "webdoc/webdialogs.h"

CToolBar *webToolBar = nullptr;

namespace {

// The wait cursor while a server lookup runs.
struct WaitCursor {
  // SetCursor returns the cursor it replaces; the destructor puts that one back on every way out
  // of the scope.
  WaitCursor() : previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous); }
  HCURSOR previous;
};

// The pane whose document asked for a stored document; the handlers find
// the session through it.
HypertextPane *paneOf(LoadOwner *owner) {
  // Gives null for an owner that is no HypertextDoc; load() then has no session and fails the
  // request.
  auto *doc = dynamic_cast<HypertextDoc *>(owner);
  return doc ? doc->pane : nullptr;
}

// The window a load of the owner's waits on behalf of: the pane's view, or
// the first view of the owner's document.
HWND loadWindow(LoadOwner *owner, HypertextPane *pane) {
  if (CWnd *view = pane ? pane->window() : nullptr)
    if (view->GetSafeHwnd())
      return view->GetSafeHwnd();
  if (auto *doc = dynamic_cast<CDocument *>(owner)) {
    POSITION at = doc->GetFirstViewPosition();
    if (CView *view = at ? doc->GetNextView(at) : nullptr)
      return view->GetSafeHwnd();
  }
  return nullptr;
}

void putOnClipboard(const CString &text) {
  CWnd *main = AfxGetMainWnd();
  if (!OpenClipboard(main ? main->GetSafeHwnd() : nullptr))
    return;
  // EmptyClipboard makes the window passed to OpenClipboard the clipboard's owner and must come
  // before SetClipboardData.
  EmptyClipboard();
  const std::string &s = text.str();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1)) {
    memcpy(GlobalLock(mem), s.c_str(), s.size() + 1);
    GlobalUnlock(mem);
    // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
    // failure.
    if (!SetClipboardData(CF_TEXT, mem))
      GlobalFree(mem);
  }
  CloseClipboard();
}

// A stored HTML document: its number (or a pair the server turns into it),
// the document item, then the file's content from the cache or the server.
class EmbeddedDocHandler : public ProtocolHandler {
public:
  // The request may end while the file is still on its way. Clearing the shared cell tells
  // fetched() that this handler is gone; the cell itself is left for fetched() to delete.
  ~EmbeddedDocHandler() override {
    if (cell_)
      *cell_ = nullptr;
    if (item_)
      CItem::release(item_);
  }

  void load(LoadRequest *r, const Link &link, LoadOwner *owner) override {
    request = r;
    link_ = link;
    owner_ = owner;
    HypertextPane *pane = paneOf(owner);
    CClientSession *session = pane ? pane->session() : nullptr;
    CString host = urlHost(link);
    CString path = urlPath(link);
    DWORD a = readHex(host),
          b = path.GetLength() > 5 ? readHex(path.str().c_str() + 5) : 0;
    if (!session || !session->connection()) {
      r->fail(0);
      return;
    }
    WaitCursor busy;
    // The server is asked in nested loops on the pane's behalf: a stop ends
    // those waits at once and marks the request, which may still go with
    // its pane.
    const HWND waitsFor = loadWindow(owner, pane);
    BlockingLoadScope blocking(waitsFor);
    LoadRequest::Watch watch(r);
    // After each: false when the load ends (the request failed, or gone).
    auto goesOn = [&] {
      // The order matters: when the request is gone the pane may be gone with it, so nothing else
      // is touched. Only then is the session read anew, since it may have changed during the wait.
      if (watch.gone())
        return false;
      session = pane->session();
      if (watch.ended() || blocking.stopped() || !session ||
          !session->connection()) {
        // The caller must return without using a member after this, because failing the request
        // deletes the handler.
        r->fail(0); // this handler is gone
        return false;
      }
      return true;
    };
    DWORD number = b;
    // With a host the two numbers are a pair that lookupPair turns into a document number; without
    // one, b already is that number.
    if (a != 0) {
      const int found =
          session->connection()->lookupPair(a, b, number, waitsFor);
      if (!goesOn())
        return;
      if (found == 0) {
        r->fail(0);
        return;
      }
    }
    CItem *item =
        session->itemStore() ? session->itemStore()->findById(number) : nullptr;
    // Both branches leave exactly one reference on the item for item_, which the destructor
    // releases.
    if (item) {
      CItem::addRef(item);
    } else {
      auto *document = new CDocumentItem;
      document->setId(number);
      CItem::addRef(document);
      const BOOL fetched = session->fetchItem(document, 3, waitsFor);
      const bool on = goesOn();
      // When goesOn() returned false the request has already been failed or is gone, so only a
      // fetch that failed by itself is reported here. item_ is not set yet, so the new document's
      // reference is dropped by hand.
      if (!on || !fetched) {
        CItem::release(document);
        if (on)
          r->fail(0);
        return;
      }
      item = document;
    }
    item_ = item;
    if (item->getKind() != kKindDocument) {
      r->fail(0);
      return;
    }
    // The callback gets this small heap cell instead of the handler itself, because the handler
    // may be deleted before the file arrives.
    cell_ = new EmbeddedDocHandler *(this);
    if (session->connection()->fetchFile(item, kFetchPath, nullptr, 0,
                                         &EmbeddedDocHandler::fetched, cell_,
                                         FALSE) > 1) {
      // A result above 1 means that the callback will not take over the cell. It is deleted and
      // cell_ cleared before the request is failed, since the destructor would otherwise write
      // into freed memory.
      delete cell_;
      cell_ = nullptr;
      r->fail(0);
    }
  }

private:
  static void fetched(BYTE result, LPCSTR path, void *arg) {
    auto **cell = static_cast<EmbeddedDocHandler **>(arg);
    EmbeddedDocHandler *self = *cell;
    // The cell belongs to this call and is deleted even when the handler is gone.
    delete cell;
    if (!self)
      return;
    self->cell_ = nullptr;
    if (result != 0 || !path) {
      self->request->fail(0);
      return;
    }
    // The received file opens like a local file, its sink chosen by its
    // ending. The request may end (and this handler with it) inside.
    LocalFileHandler local;
    local.request = self->request;
    // Link and owner are copied out first, because self may be deleted while open() runs; nothing
    // of self is used after that.
    Link link = self->link_;
    LoadOwner *owner = self->owner_;
    local.open(link, owner, path);
    // The handler on the stack only borrows the request, so it lets go of it before it is
    // destroyed.
    local.request = nullptr;
  }

  Link link_;
  LoadOwner *owner_ = nullptr;
  EmbeddedDocHandler **cell_ = nullptr;
  CItem *item_ = nullptr;
};

// Other own-scheme addresses load nothing.
class InternalUrlHandler : public ProtocolHandler {
public:
  void load(LoadRequest *r, const Link &, LoadOwner *) override {
    request = r;
    r->fail(0);
  }
};

ProtocolHandler *makeOwnSchemeHandler(const Link &url) {
  CString path = urlPath(url);
  if (path.Left(5) == "/emb/" || path.Left(5) == "/doc/")
    return new EmbeddedDocHandler;
  return new InternalUrlHandler;
}

} // namespace

void installOwnSchemeHandlers() {
  setOwnSchemeHandlerFactory(makeOwnSchemeHandler);
}

// A null or empty text gives 0, as does one that starts with another character. Upper and lower
// case count alike: "1F/" gives 1 * 16 + 15 = 31. Beyond eight digits only the low 32 bits remain.
DWORD readHex(const char *text) {
  DWORD v = 0;
  for (const char *p = text; p && isxdigit((unsigned char)*p); ++p)
    v = v * 16 + (DWORD)(isdigit((unsigned char)*p)
                             ? *p - '0'
                             : (tolower((unsigned char)*p) - 'a' + 10));
  return v;
}

CString embeddedDocUrl(DWORD documentNumber, const CString &name) {
  if (documentNumber == 0)
    return "tesmarin:///error";
  char buffer[32];
  snprintf(buffer, sizeof buffer, "tesmarin:///emb/%lx/",
           (unsigned long)documentNumber);
  CString url = buffer;
  url += escapeItemUrlText(name);
  return url;
}

BEGIN_MESSAGE_MAP(HypertextDoc, InternetDoc)
ON_COMMAND(6028, OnHistory)
ON_COMMAND(32819, OnMark)
ON_UPDATE_COMMAND_UI(32819, OnUpdateMark)
ON_COMMAND(32839, OnMark)
ON_UPDATE_COMMAND_UI(32839, OnUpdateMark)
END_MESSAGE_MAP()

void HypertextDoc::followLink(const char *url, BOOL record) {
  // Links to sections, help topics and the two commands are finished here and return. Stored
  // documents and foreign addresses fall through to the ordinary load at the end.
  if (!url)
    return;
  // Own addresses are written in lower case; "TESMARIN:" goes the ordinary way.
  if (strncmp(url, "tesmarin:", 9) == 0) {
    Url parsed(url);
    CString path = urlPath(parsed);
    const std::string &p = path.str();
    CWnd *main = AfxGetMainWnd();
    if (p.compare(0, 6, "/sect/") == 0) {
      CClientSession *session = pane ? pane->session() : nullptr;
      if (!session || !session->connection())
        return;
      DWORD a = readHex(url + (strncmp(url, "tesmarin://", 11) == 0 ? 11 : 9)),
            b = readHex(p.c_str() + 6);
      DWORD id = 0;
      WaitCursor busy;
      int found = session->connection()->lookupPair(a, b, id);
      if (found && pane && pane->owner())
        pane->owner()->openSectionById(id);
      return;
    }
    if (p.compare(0, 6, "/help/") == 0) {
      CWinApp *app = AfxGetApp();
      WinHelpA(main ? main->GetSafeHwnd() : nullptr,
               app ? app->m_pszHelpFilePath : nullptr, HELP_KEY,
               reinterpret_cast<ULONG_PTR>(p.c_str() + 6));
      return;
    }
    if (p == "/hypertextoff") {
      if (main)
        main->PostMessage(WM_COMMAND, 6026);
      return;
    }
    if (p == "/newsubj") {
      if (main) {
        // Posted messages keep their order, so 6026 is handled before 61218, and both after this
        // call has returned.
        main->PostMessage(WM_COMMAND, 6026);
        main->PostMessage(WM_COMMAND, 61218);
      }
      return;
    }
    // Only stored documents may go on from here; every other own address still left is refused
    // with a message.
    if (p.compare(0, 5, "/emb/") != 0 && p.compare(0, 5, "/doc/") != 0) {
      ::MessageBoxA(main ? main->GetSafeHwnd() : nullptr,
                    "URL for link is invalid.", AfxGetAppName(),
                    MB_OK | MB_ICONSTOP);
      return;
    }
  }
  if (pane && pane->owner()) {
    pane->owner()->setWebUrl(url);
    pane->owner()->setOutsideContent(TRUE);
  }
  InternetDoc::followLink(url, record);
}

void HypertextDoc::addMark() {
  if (!page())
    return;
  CString title = page()->titleText();
  {
    WaitCursor busy;
    // The query of a form sent by GET holds what was typed into the form, so it is kept out of the
    // stored mark.
    CString url = pageFromFormGet() ? addressWithoutQuery(page()->link()->text)
                                    : page()->link()->text;
    addWebMark(title, url);
  }
  CString text = "Mark added for \"";
  text += title;
  text += "\"";
  setBrowserStatus(text);
}

void HypertextDoc::OnHistory() {
  if (pane && pane->history() && pane->history()->GetSafeHwnd())
    pane->history()->ShowWindow(SW_SHOW);
}
void HypertextDoc::OnMark() { addMark(); }
void HypertextDoc::OnUpdateMark(CCmdUI *ui) {
  // State 0 means a stored HTML document, for which no mark is offered.
  ui->Enable(pane && pane->paneState() != 0 && page() != nullptr);
}

BEGIN_MESSAGE_MAP(HypertextView, HTMLView)
ON_COMMAND(61246, OnCopyUrl)
ON_UPDATE_COMMAND_UI(61246, OnUpdateHasPage)
ON_COMMAND(61226, OnFyi)
ON_UPDATE_COMMAND_UI(61226, OnUpdateFyi)
ON_COMMAND(6026, OnViewHypertext)
ON_UPDATE_COMMAND_UI(6026, OnUpdateViewHypertext)
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

HypertextView::~HypertextView() {
  // The pane's destructor clears this pointer before it destroys the window, so a pane being torn
  // down is not called back.
  if (pane)
    pane->viewGone();
}

void HypertextView::OnUpdate(CView *sender, LPARAM hint, CObject *hintObject) {
  HTMLView::OnUpdate(sender, hint, hintObject);
  if (!pane || !pane->owner())
    return;
  InternetDoc *doc = document();
  CString title = doc && doc->page() ? doc->page()->titleText() : CString();
  if (title.IsEmpty())
    title = "Web";
  // A page is shown from its first bytes on, when its title may still be its
  // address: the title that comes with later bytes names it then.
  const bool arrived =
      hint == InternetDoc::hintData || hint == InternetDoc::hintDone;
  // A fragment hint sets the title in any case. Arriving data sets it only while the pane is shown
  // and only when it differs from the last one given, so that each batch of bytes does not set the
  // same title again.
  if (hint == InternetDoc::hintFragment ||
      (arrived && pane->owner()->isPaneShown() && title != shownTitle_)) {
    shownTitle_ = title;
    pane->owner()->setTitle(title);
  }
}

CString HypertextView::shareableUrl() {
  InternetDoc *doc = document();
  if (!doc || !doc->page())
    return CString();
  const CString &url = doc->page()->link()->text;
  return doc->pageFromFormGet() ? InternetDoc::addressWithoutQuery(url) : url;
}

void HypertextView::copyUrl() {
  InternetDoc *doc = document();
  if (!doc || !doc->page())
    return;
  putOnClipboard(shareableUrl());
}

void HypertextView::OnCopyUrl() { copyUrl(); }

void HypertextView::sendFyi() {
  InternetDoc *doc = document();
  CClientSession *session = pane ? pane->session() : nullptr;
  if (!doc || !doc->page() || !session)
    return;
  // The dialog gets the address without a GET form's query, as the page may be sent to other
  // people.
  CPickerDlg dlg(CPickerDlg::kFyiTemplateId, this, session, nullptr);
  dlg.pageAddress = shareableUrl();
  dlg.pageTitle = doc->page()->titleText();
  dlg.DoModal();
}

void HypertextView::OnFyi() { sendFyi(); }
void HypertextView::OnUpdateFyi(CCmdUI *ui) {
  ui->Enable(document() && document()->page() && pane && pane->session());
}
void HypertextView::OnUpdateHasPage(CCmdUI *ui) {
  ui->Enable(document() && document()->page());
}

void HypertextView::OnViewHypertext() {
  if (pane && pane->owner()) {
    pane->owner()->hidePanes();
    pane->owner()->setOutsideContent(FALSE);
  }
}

void HypertextView::OnUpdateViewHypertext(CCmdUI *ui) {
  // The command is both enabled and checked just while a stored document is shown.
  bool on = pane && pane->paneState() == 0;
  ui->Enable(on);
  ui->SetCheck(on);
}

void HypertextView::OnRButtonDown(UINT flags, CPoint point) {
  InternetDoc *doc = document();
  bool hasPage = doc && doc->page();
  CMenu menu;
  if (!menu.CreatePopupMenu())
    return;
  // The states are worked out once, when the menu is built. The view owns the menu, so the chosen
  // command arrives here as WM_COMMAND and runs through the message maps.
  auto add = [&](UINT id, const char *text, bool enabled) {
    menu.AppendMenu(MF_STRING | (enabled ? 0 : MF_GRAYED), id, text);
  };
  add(165, "Go to Mark...", true);
  add(32819, "Mark", hasPage && pane && pane->paneState() != 0);
  add(61226, "FYI...", hasPage);
  menu.AppendMenu(MF_SEPARATOR);
  add(6028, "History...", !wsIsBlocking());
  add(6024, "Stop Request", doc && doc->isBusy());
  menu.AppendMenu(MF_SEPARATOR);
  add(6018, "Reload", hasPage);
  add(6016, "View Source...", hasPage && doc->page()->viewSourceText());
  add(61246, "Copy URL", hasPage);
  // The click comes in client coordinates, but TrackPopupMenu wants screen coordinates.
  ClientToScreen(&point);
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

HypertextPane::HypertextPane(CParticipantWnd *owner, CClientSession *session)
    : owner_(owner), session_(session),
      doc_(std::make_unique<HypertextDoc>(this)) {
  // doc_ belongs to the unique_ptr. Without this, MFC would delete the document when its last view
  // is removed, and the pointer would delete it a second time.
  doc_->m_bAutoDelete = FALSE;
}

HypertextPane::~HypertextPane() {
  // The global may point to another pane's bar by now, so it is cleared only when it is this
  // one's.
  if (toolBar_ && webToolBar == toolBar_.get())
    webToolBar = nullptr;
  if (toolBar_ && toolBar_->GetSafeHwnd())
    toolBar_->DestroyWindow();
  if (history_ && history_->GetSafeHwnd())
    history_->DestroyWindow();
  history_.reset();
  // Loads are cancelled while the view still stands. The view is then taken from the document and
  // loses its pane pointer before its window goes, because destroying the window deletes the view.
  doc_->cancelRequests();
  if (view_) {
    doc_->RemoveView(view_);
    view_->pane = nullptr;
    if (view_->GetSafeHwnd())
      view_->DestroyWindow();
  }
}

void HypertextPane::attach(CParticipantWnd *owner) {
  owner_ = owner;
  if (!view_)
    createView(owner);
}

BOOL HypertextPane::createView(CWnd *parent) {
  view_ = new HypertextView(this);
  doc_->AddView(view_);
  if (!view_->Create(nullptr, "", WS_CHILD | WS_VSCROLL, CRect(0, 0, 0, 0),
                     parent, viewId)) {
    doc_->RemoveView(view_);
    delete view_;
    view_ = nullptr;
    return FALSE;
  }
  // Making the history dialog can move the focus, so the window that had it gets it back.
  HWND focus = ::GetFocus();
  history_ = std::make_unique<HistoryDlg>(doc_.get());
  history_->createModeless(parent);
  if (focus)
    ::SetFocus(focus);
  if (owner_ && owner_->hasToolBarBand()) {
    toolBar_ = std::make_unique<CToolBar>();
    static const UINT buttons[] = {6031, 6032,         ID_SEPARATOR,
                                   6024, ID_SEPARATOR, 165};
    DWORD style = 0x4000A020;
    if (appearancePrefs.toolTips)
      style |= 0x10;
    // The bar is optional: if it or its bitmap cannot be made, the pane works without one and
    // createView still succeeds.
    if (toolBar_->Create(parent, style, toolBarId) &&
        toolBar_->LoadBitmap(1089)) {
      toolBar_->SetButtons(buttons, 6);
      webToolBar = toolBar_.get();
    } else {
      toolBar_.reset();
    }
  }
  return TRUE;
}

void HypertextPane::placeToolBar(int x, int y) {
  if (!toolBar_ || !toolBar_->GetSafeHwnd())
    return;
  CRect r;
  toolBar_->GetWindowRect(&r);
  // x and y are the pane's right edge and top; the bar ends 2 pixels beyond x and 5 above y. With
  // x = 600, y = 40 and a bar of 120 by 25 it stands at 482, 10. An empty size falls back to 120
  // by 25.
  int w = r.Width() > 0 ? r.Width() : 120, h = r.Height() > 0 ? r.Height() : 25;
  toolBar_->MoveWindow(x + 2 - w, y - 5 - h, w, h);
  toolBar_->ShowWindow(SW_SHOW);
}
