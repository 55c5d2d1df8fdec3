/*
 * Takes a pane from an address to a shown page. followLink passes the address by the terminal
 * programs and the TCP start, then asks the document cache: a finished page goes straight to
 * setPage, otherwise a LinkLoadRequest is started and reports back through the LoadOwner methods.
 * The page shown is held by its useCount, and the views are told of a change before the old page
 * is released. The hooks and the TCP state are shared by all documents. While a socket call blocks
 * or a load runs, stop and cancelRequests only mark the requests and leave their deletion for
 * later.
 */
#include "webdoc/internetdoc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "internet/browserstatus.h"
#include "internet/datasink.h"
#include "internet/documentcache.h"
#include "internet/ftpclient.h"
#include "internet/internetconfig.h"
#include "internet/linkloadrequest.h"
#include "internet/url.h"
#include "internet/winsockiface.h"
#include "items/appearance.h"
#include "platform/base/kernel.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/file.h"
#include "platform/mfc/view.h"
#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "platform/ui/clipboard.h"
#include "webdoc/htmldocument.h"
#include "webdoc/navigationhistory.h"
#include "webdoc/webdialogs.h"
#include "internet/webstop.h"

namespace {

WebDocHooks hooks;

// Previous, Next and Save As come with the section and item commands.
const ResString kWebCommandStrings[] = {
    {57634, "Copy the selection and put it on the Clipboard"},
    {6016, "View document source"},
    {57636, "Find the specified text"},
    {6018, "Reload the current document"},
    {6024, "Cancel the request in progress\nCancel request"},
    {305, "Access Internet resources"},
};
std::once_flag webStringsAdded;

// Nothing resets tcpFailed, so it holds until the program ends. tcpUnknown also covers a failed
// start with the tunnel preference on, which is why a later link tries again.
enum TcpState { tcpUnknown, tcpReady, tcpFailed };
TcpState tcpState = tcpUnknown;

// A socket call blocks or a load runs inside its handler: requests may
// only be marked then, never deleted under the code that runs them.
bool blockingNow() { return BlockingLoadScope::active() || (tcpState == tcpReady && wsIsBlocking()); }

bool startsWithNoCase(const char* text, const char* head) {
  size_t n = strlen(head);
  return text && strncasecmp(text, head, n) == 0;
}

bool isRemoteScheme(const CString& scheme) {
  return scheme.CompareNoCase("http") == 0 || scheme.CompareNoCase("ftp") == 0 || scheme.CompareNoCase("gopher") == 0;
}

void putTextOnClipboard(CWnd* owner, const CString& text) {
  if (!OpenClipboard(owner ? owner->GetSafeHwnd() : nullptr)) return;
  EmptyClipboard();
  const std::string& s = text.str();
  // CF_TEXT data ends with a null character, hence the extra byte.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
  if (mem) {
    char* p = static_cast<char*>(GlobalLock(mem));
    memcpy(p, s.c_str(), s.size() + 1);
    GlobalUnlock(mem);
    // Once SetClipboardData succeeds the system owns the memory, so it is freed here only on
    // failure.
    if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
  }
  CloseClipboard();
}

// Lets a page go; one that never reached the cache (a load cut short)
// belongs to nobody else.
void releasePage(DataSink* page) {
  if (!page) return;
  // A listed page stays with the cache even at a count of zero.
  if (--page->useCount <= 0 && !page->listed) delete page;
}

}  // namespace

void setWebDocHooks(const WebDocHooks& h) { hooks = h; }

const char* const localRefusedText = "A page from the network cannot open local addresses";

bool isLocalFromRemote(const Link* page, const char* url) {
  // With no page shown, or a page from another scheme, nothing is refused.
  return isLocalAddress(url) && page && isRemoteScheme(urlScheme(*page));
}

bool isLocalAddress(const char* url) { return startsWithNoCase(url, "tesmarin:") || startsWithNoCase(url, "file:"); }

// The leading '-' is refused because the terminal program could read such a host as an option.
// Blanks, quotes, colons and slashes fail the character test, and so does an empty host.
bool isSafeHostName(const CString& host) {
  const std::string& s = host.str();
  if (s.empty() || s[0] == '-') return false;
  // As unsigned char, bytes above 127 stay in the range isalnum accepts; a plain char could be
  // negative.
  for (unsigned char c : s)
    if (!isalnum(c) && c != '.' && c != '-') return false;
  return true;
}

// TRUE means the address was a terminal address and is dealt with, even when no program is
// configured or the host is refused. followLink then stops instead of trying to load it.
BOOL launchTerminal(const char* url) {
  // The scheme is compared as written: "Telnet:" is not a terminal address.
  bool telnet = url && url[0] == 't' && strncmp(url + 1, "elnet:", 6) == 0;
  bool tn3270 = url && url[0] == 't' && strncmp(url + 1, "n3270:", 6) == 0;
  if (!telnet && !tn3270) return FALSE;
  const CString& program = telnet ? internetConfig.telnetApp : internetConfig.tn3270App;
  if (program.IsEmpty()) {
    AfxMessageBox(telnet ? "Please configure a telnet application in File Preferences"
                         : "Please configure a TN3270 application in File Preferences");
    return TRUE;
  }
  // The host is one argument of its own, and only a plain host name: an
  // address cannot add options or words to the program's command.
  CString host = urlHost(Url(url));
  if (!isSafeHostName(host)) {
    setBrowserStatus("URL for link is invalid.");
    return TRUE;
  }
  launchProgram(program, host);
  return TRUE;
}

IMPLEMENT_DYNCREATE(InternetDoc, CDocument)

BEGIN_MESSAGE_MAP(InternetDoc, CDocument)
ON_COMMAND(57634, OnEditCopy)
ON_COMMAND(6016, OnViewSource)
ON_UPDATE_COMMAND_UI(6016, OnUpdateViewSource)
ON_COMMAND(57636, OnEditFind)
ON_COMMAND(6031, OnPrevious)
ON_UPDATE_COMMAND_UI(6031, OnUpdateNavigate)
ON_COMMAND(6032, OnNext)
ON_UPDATE_COMMAND_UI(6032, OnUpdateNavigate)
ON_COMMAND(6018, OnReload)
ON_UPDATE_COMMAND_UI(6018, OnUpdateNavigate)
ON_COMMAND(6024, OnStop)
ON_UPDATE_COMMAND_UI(6024, OnUpdateStop)
ON_COMMAND(61266, OnSaveAs)
ON_UPDATE_COMMAND_UI(61266, OnUpdateSaveAs)
ON_COMMAND(305, OnGoToUrl)
END_MESSAGE_MAP()

void addWebCommandStrings() {
  // Each document's constructor comes through here, and the flag lets only the first one add the
  // strings.
  std::call_once(webStringsAdded, [] { platformAddStrings(kWebCommandStrings); });
}

InternetDoc::InternetDoc() { addWebCommandStrings(); }

InternetDoc::~InternetDoc() {
  if (blockingNow()) {
    // A load runs below this call: it ends at its next step and finds its
    // request gone.
    requestWebStop();
    if (hooks.cancelBlockingCall) hooks.cancelBlockingCall();
  }
  // The FTP session the loads kept open ends with the pane.
  delete ftpConnection;
  deleteRequests();
  releasePage(page_);
  page_ = nullptr;
}

int InternetDoc::pageKind() const { return page_ ? page_->kind() : 0; }

void InternetDoc::addRequest(LoadRequest* request) { requests_.push_back(request); }

void InternetDoc::removeRequest(LoadRequest* request) {
  requests_.erase(std::remove(requests_.begin(), requests_.end(), request), requests_.end());
}

void InternetDoc::deleteRequests() {
  // Each request leaves the list as it is deleted.
  while (!requests_.empty()) {
    LoadRequest* r = requests_.back();
    r->detach();
    // The entry is popped here only if detach left it in the list. Without this the loop would
    // meet the same request again and never end.
    if (!requests_.empty() && requests_.back() == r) requests_.pop_back();
  }
}

void InternetDoc::updateIfLoaded(int hint) {
  // Image loads pass Hint values as plain numbers: 4 (hintRelayoutRepaint) when a picture first
  // leaves the loading state, 3 (hintRepaint) for later progress and 6 (hintFragment) at the end.
  // Before the page itself is loaded they are dropped.
  if (page_ && page_->isLoaded()) UpdateAllViews(nullptr, hint);
}

BOOL InternetDoc::pageMayReach(const char* url) const {
  return !isLocalFromRemote(page_ ? page_->link() : nullptr, url);
}

void InternetDoc::followPageLink(const char* url, BOOL record) {
  if (!pageMayReach(url)) {
    setBrowserStatus(localRefusedText);
    return;
  }
  followLink(url, record);
}

void InternetDoc::followLink(const char* url, BOOL record) {
  if (!url) return;
  if (launchTerminal(url)) return;
  // Local addresses need no sockets, so they skip the TCP start and still open after it has
  // failed.
  if (!isLocalAddress(url)) {
    if (tcpState == tcpFailed) {
      AfxMessageBox("Cannot follow link; TCP could not be initialized.");
      return;
    }
    if (tcpState == tcpUnknown) {
      if (wsStartup()) {
        // The hook can only be set after a successful start, and this branch runs once because
        // tcpReady is never left.
        if (hooks.blockingHook) wsSetBlockingHook(hooks.blockingHook);
        tcpState = tcpReady;
      } else if (!appearancePrefs.tunnel) {
        tcpState = tcpFailed;
        AfxMessageBox("Cannot follow link; TCP could not be initialized.");
        return;
      } else {
        // Through the server the next link tries again.
        return;
      }
    }
  }
  if (blockingNow()) return;
  if (hooks.restartIdle) hooks.restartIdle();
  record_ = record;
  // The form mark is good for one link: it moves to the page now being fetched and is cleared, so
  // that a plain link after it counts as no form.
  pageFromFormGet_ = nextFromFormGet_;
  nextFromFormGet_ = FALSE;
  Url target(url);
  BOOL loading = FALSE;
  DataSink* cached = documentCache.find(target, &loading, this);
  // A page that is still being loaded is not shown from the cache; the address gets a request of
  // its own.
  if (cached && !loading) {
    // A null fragment lets setPage fall back to the one in the resource's own link.
    setPage(cached, target.second.IsEmpty() ? nullptr : (const char*)target.second, TRUE);
    return;
  }
  deleteRequests();
  // Set after the old requests are gone, because endRequest clears busy_ and one of them reporting
  // its end would otherwise switch off the new load's state.
  busy_ = TRUE;
  UpdateAllViews(nullptr, hintFetching);
  // The request files itself with this document.
  auto* request = new LinkLoadRequest(this, url);
  webLoadStarting();
  request->start();  // may end the request at once
}

// Unlike followLink, this never asks the cache, since the answer depends on the body and not on
// the address alone.
void InternetDoc::post(const char* url, const CString& body, BOOL record) {
  if (blockingNow()) return;
  if (!pageMayReach(url)) {
    setBrowserStatus(localRefusedText);
    return;
  }
  if (hooks.restartIdle) hooks.restartIdle();
  record_ = record;
  pageFromFormGet_ = FALSE;
  deleteRequests();
  busy_ = TRUE;
  UpdateAllViews(nullptr, hintFetching);
  CString referer = page_ ? page_->link()->text : CString();
  auto* request = new LinkLoadRequest(this, url);
  webLoadStarting();
  request->startWith(referer, body);
}

// With complete FALSE the resource and the fragment are ignored: the busy state ends and the old
// page stays. The LoadOwner overload passes its show argument as complete.
void InternetDoc::setPage(DataSink* resource, const char* fragment, BOOL complete) {
  if (complete) {
    if (fragment) {
      fragment_ = fragment;
    } else {
      fragment_ = resource ? resource->link()->second : CString();
    }
  }
  busy_ = FALSE;
  if (!complete) {
    UpdateAllViews(nullptr, hintFragment);
    return;
  }
  DataSink* old = page_;
  // The new page is counted before the old one is released. If both are the same unlisted page
  // with a count of 1, it goes to 2 and back to 1; releasing first would delete the page about to
  // be shown.
  if (resource) ++resource->useCount;
  page_ = resource;
  // A jump to another fragment of the page already shown adds no history entry.
  if (record_ && resource && resource != old) navigationHistory.add(*resource->link());
  UpdateAllViews(nullptr, hintFragment);
  UpdateAllViews(nullptr, hintRelayout);
  // Only now that no view holds its lines any more.
  releasePage(old);
}

void InternetDoc::endRequest() {
  busy_ = FALSE;
  UpdateAllViews(nullptr, hintFragment);
}

void InternetDoc::cancelRequests() {
  busy_ = FALSE;
  if (blockingNow()) {
    if (hooks.cancelBlockingCall) hooks.cancelBlockingCall();
    // The marked requests stay in the list and are left for the running code to end.
    for (LoadRequest* r : requests_) r->cancelled = TRUE;
  } else {
    deleteRequests();
  }
  setBrowserStatus("");
}

void InternetDoc::stop() {
  busy_ = FALSE;
  if (blockingNow()) {
    requestWebStop();
    if (hooks.cancelBlockingCall) hooks.cancelBlockingCall();
    for (LoadRequest* r : requests_) r->cancelled = TRUE;
  } else {
    deleteRequests();
    UpdateAllViews(nullptr, hintRelayout);
  }
  setBrowserStatus("request canceled");
}

void InternetDoc::reload() {
  if (!page_) return;
  // A copy, because the link belongs to the page and releasePage may delete that page before the
  // address is used.
  Link link = *page_->link();
  DataSink* old = page_;
  page_ = nullptr;
  UpdateAllViews(nullptr, hintRelayout);
  releasePage(old);
  // Without this, followLink could find the old copy in the cache and show it again.
  documentCache.remove(link.text);
  followLink(link.text, FALSE);
}

BOOL InternetDoc::goBack() {
  // The history moves first, and the link is followed without recording, so that stepping back
  // does not add a new entry. TRUE says that the history moved, not that a page was loaded.
  if (!navigationHistory.back()) return FALSE;
  Link link;
  if (navigationHistory.current(link)) followLink(link.text, FALSE);
  return TRUE;
}

BOOL InternetDoc::goForward() {
  if (!navigationHistory.forward()) return FALSE;
  Link link;
  if (navigationHistory.current(link)) followLink(link.text, FALSE);
  return TRUE;
}

CString InternetDoc::addressWithoutQuery(const char* url) {
  std::string s = url ? url : "";
  size_t q = s.find('?');
  // Everything from the first '?' goes, a fragment behind it included: "a/b?c=d#e" becomes "a/b".
  // A null address gives an empty string.
  if (q != std::string::npos) s.erase(q);
  return CString(s.c_str());
}

void InternetDoc::copyPage() {
  auto* doc = dynamic_cast<HtmlDocument*>(page_);
  if (!doc) return;
  CString text;
  doc->renderText(text, nullptr, FALSE);
  putTextOnClipboard(AfxGetMainWnd(), text);
}

BOOL InternetDoc::saveAsText(const char* path) {
  auto* doc = dynamic_cast<HtmlDocument*>(page_);
  if (!doc) {
    AfxMessageBox("Cannot save this type of object.");
    return FALSE;
  }
  CFile file;
  // modeCreate empties an existing file without asking; the question comes from the file dialog in
  // OnSaveAs, so other callers must ask for themselves.
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
    CString text = "Error creating file ";
    text += path;
    AfxMessageBox(text);
    return FALSE;
  }
  CString empty;
  // Here the text goes to the file and the string is only a placeholder; copyPage passes no file
  // and collects the string.
  doc->renderText(empty, &file, TRUE);
  file.Close();
  return TRUE;
}

void InternetDoc::viewSource() {
  const char* source = page_ ? page_->viewSourceText() : nullptr;
  if (!source) return;
  ViewSourceDlg dlg(source);
  dlg.DoModal();
}

void InternetDoc::openFind() {
  POSITION pos = GetFirstViewPosition();
  CView* view = pos ? GetNextView(pos) : nullptr;
  // A non-null findDialog means the dialog is open. Whoever handles its closing must set the
  // pointer back to null, or Find will not open again.
  if (!view || findDialog) return;
  // MFC's find dialog is modeless and deletes itself when its window is destroyed, so it must come
  // from the heap.
  findDialog = new CFindReplaceDialog;
  // The direction and whole-word options take no part in the search.
  findDialog->Create(TRUE, lastSearch, nullptr, FR_DOWN | FR_HIDEUPDOWN | FR_HIDEWHOLEWORD, view);
}

void InternetDoc::OnEditCopy() { copyPage(); }
void InternetDoc::OnViewSource() { viewSource(); }
void InternetDoc::OnUpdateViewSource(CCmdUI* ui) { ui->Enable(page_ && page_->viewSourceText() != nullptr); }
void InternetDoc::OnEditFind() { openFind(); }
void InternetDoc::OnPrevious() { goBack(); }
void InternetDoc::OnNext() { goForward(); }
// followLink starts nothing while blocked, and reload would already have cleared the page by then,
// so the commands are greyed for that time.
void InternetDoc::OnUpdateNavigate(CCmdUI* ui) { ui->Enable(!(blockingNow())); }
void InternetDoc::OnReload() { reload(); }
void InternetDoc::OnStop() { stop(); }
void InternetDoc::OnUpdateStop(CCmdUI* ui) { ui->Enable(!requests_.empty()); }

void InternetDoc::OnSaveAs() {
  // Checked before the dialog, so that nobody is asked for a file name in vain.
  if (pageKind() != DataSink::kindPage) {
    AfxMessageBox("Cannot save this type of object.");
    return;
  }
  CFileDialog dlg(FALSE, nullptr, nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                  "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
  if (dlg.DoModal() != IDOK) return;
  saveAsText(dlg.GetPathName());
}

void InternetDoc::OnUpdateSaveAs(CCmdUI* ui) { ui->Enable(page_ != nullptr); }

void InternetDoc::OnGoToUrl() {
  CString url;
  if (showGoToUrlDialog(AfxGetMainWnd(), url) && !url.IsEmpty()) followLink(url, TRUE);
}
